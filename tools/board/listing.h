// The listing of each board's current message on standard error.
//
// On a terminal the listing is redrawn in place (at most ten times a second);
// otherwise a line is written each time a board's message changes. At the end
// the final listing is written once more as plain text:
//   Board 00 (all): TO EVERYONE
//   Board 01: WELCOME TO THE STATION
//   Board 02: (nothing received)
// Output waits in a bounded buffer and is written only when the descriptor
// takes it, so a stalled standard error never holds up the boards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/board/boards.h"

namespace qb::board {

class Listing {
public:
    // enabled: show the listing at all; live: redraw in place (a terminal).
    Listing(int fd, bool enabled, bool live);

    bool enabled() const { return enabled_; }
    bool live() const { return live_; }

    // A board's message changed.
    void Changed(const Board& board);
    // Anything shown in the live header changed (counters, program state).
    void Touch() { dirty_ = enabled_ && live_; }

    // When Redraw is next due; kNever when nothing needs drawing.
    int64_t NextRedrawNs() const;
    void Redraw(int64_t nowNs, const BoardLine& boards, const std::string& header);

    // A message of the tool itself; shown even when the listing is off.
    void Note(const std::string& text);

    // Erases the live area and writes the final listing, waiting a bounded
    // time for the descriptor to take it.
    void Final(const BoardLine& boards);

    // Output is waiting for the descriptor to become writable.
    bool WantsWrite() const { return fd_ >= 0 && pos_ < pending_.size(); }
    int fd() const { return fd_; }
    // Writes what the descriptor takes without blocking.
    void Pump();

    // "Board 01: TEXT" for one board, text escaped.
    static std::string Entry(const Board& board);

private:
    void Append(const std::string& text);
    void EraseLiveArea();

    int fd_;
    bool enabled_;
    bool live_;
    bool dirty_ = false;
    int64_t lastDrawNs_ = 0;
    int drawnLines_ = 0;
    std::string pending_;
    size_t pos_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace qb::board

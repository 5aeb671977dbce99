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
//
// In the background of the terminal it writes to (its process group is not
// the terminal's foreground group: `quillbeam-board &`, then the program in
// the same terminal), the listing holds everything back, notes included, so
// that the program's screen stays whole; what was held back is written when
// a listing is asked for (Show), when the tool comes to the foreground
// again, or at the end.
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

    // Looks again whether the tool is in the background of its terminal
    // (at the start, and whenever it is continued: fg and bg send SIGCONT).
    void FollowForeground();
    bool held() const { return held_ && !asked_; }
    // Writes the listing now as plain text, in the background too, with
    // whatever was held back before it.
    void Show(const BoardLine& boards);

    // Erases the live area and writes the final listing, waiting a bounded
    // time for the descriptor to take it.
    void Final(const BoardLine& boards);

    // Output is waiting for the descriptor to become writable.
    bool WantsWrite() const { return fd_ >= 0 && pos_ < pending_.size() && !held(); }
    int fd() const { return fd_; }
    // Writes what the descriptor takes without blocking.
    void Pump();

    // "Board 01: TEXT" for one board, text escaped.
    static std::string Entry(const Board& board);

private:
    void Append(const std::string& text);
    void EraseLiveArea();
    std::string Plain(const char* heading, const BoardLine& boards) const;

    int fd_;
    bool enabled_;
    bool live_;
    bool dirty_ = false;
    int64_t lastDrawNs_ = 0;
    int drawnLines_ = 0;
    std::string pending_;
    size_t pos_ = 0;
    uint64_t dropped_ = 0;
    bool held_ = false;   // in the background of the terminal: nothing is written
    bool asked_ = false;  // a listing was asked for: written until all is out
};

}  // namespace qb::board

// The boards on the line: line assembly, addressing and answer behaviours.
//
// Pure logic over byte chunks and nanosecond times, without descriptors: the
// caller feeds what arrived from the program and collects the bytes the boards
// send in an output string.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/board/options.h"

namespace qb::board {

struct Board {
    BoardId id{};
    bool broadcast = false;   // the "00" entry: what all boards were sent
    Behaviour behaviour;
    int64_t failLeft = 0;     // lines still to ignore
    bool received = false;    // a message has been taken
    std::string message;      // the text after the id of the last line taken
    uint64_t lines = 0;       // complete lines addressed to it
    uint64_t answers = 0;
    std::deque<int64_t> dues;     // due times of pending (late) answers, oldest first
    int64_t nextChatterNs = 0;    // valid while dues is not empty
};

class BoardLine {
public:
    // Longest line kept; the program sends at most 1024 characters before the
    // CR LF, anything beyond this is dropped up to the CR LF.
    static constexpr size_t kMaxLine = 8192;

    explicit BoardLine(const Options& options);

    // Bytes the program sent, fully arrived at nowNs. Answers due at once are
    // appended to out.
    void Feed(std::string_view bytes, int64_t nowNs, std::string& out);

    // Appends the late answers and chatter due at or before nowNs, in order.
    void RunDue(int64_t nowNs, std::string& out);

    // When RunDue next has something to send; kNever when nothing is pending.
    int64_t NextDueNs() const;
    bool HasPending() const;

    // Called whenever a board's message changes (the broadcast entry too).
    void SetOnChange(std::function<void(const Board&)> onChange) { onChange_ = std::move(onChange); }

    // Every known board by id, the broadcast entry first when anything was
    // broadcast.
    std::vector<const Board*> Sorted() const;

    uint64_t lines() const { return lines_; }
    uint64_t answers() const { return answers_; }
    const std::string& lastClock() const { return lastClock_; }

private:
    void OnLine(std::string_view line, int64_t nowNs, std::string& out);
    void Take(Board& board, std::string_view message);
    void Answer(Board& board, std::string& out);
    Board* Find(BoardId id);

    bool onlyListed_ = false;
    std::vector<Board> boards_;
    std::vector<int32_t> index_;       // board index by the two id bytes, -1 none
    std::vector<size_t> lateBoards_;   // boards with late answers
    Board broadcast_;
    std::function<void(const Board&)> onChange_;

    std::string partial_;        // a line not yet ended by CR LF
    bool lastWasCr_ = false;     // last byte fed was CR
    bool truncated_ = false;     // bytes of the partial line were dropped

    uint64_t lines_ = 0;
    uint64_t answers_ = 0;
    std::string lastClock_;
};

}  // namespace qb::board

// A scripted serial port on the manual clock, for what a pseudo-terminal
// cannot do: line errors, overflows, boards that answer late or chatter, and
// long sequences of time-outs that run instantly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial.h"

namespace qb::testing {

// Bytes the fake board sends, `afterMs` after the line that caused them has
// left the transmit queue (or after the previous delivery of the same answer;
// a negative value delivers while the line is still draining).
struct Delivery {
    int64_t afterMs = 0;
    std::string bytes;
    int errorBefore = 0;  // 57 or 69: raised at the first read once delivered
};

struct FakeLine {
    std::string options;                   // port and speed of the last open, "COM1:2400"
    std::string wire;                      // every byte written, in order
    std::vector<std::string> lines;        // complete lines written (CR LF included)
    std::vector<int64_t> lineTimesMs;      // manual-clock time each line was written
    std::string preloaded;                 // bytes waiting before anything is written
    // Called for every complete line written; returns what the board sends.
    std::function<std::vector<Delivery>(const std::string& line, int index)> respond;
    int openError = 0;                     // raised by the open (68, 55, 57...)
    std::string openErrorDetail;           // ... with what the system said ("" none)
    int writeError = 0;                    // raised by the next write, once
    int drainMs = 0;                       // how long each write takes to leave
    // A device that keeps sending faster than the queue is emptied: the queue
    // is full again, behind an overflow, whenever a read has emptied it. It
    // gives up after a mebibyte, so that a reader that never stops reading
    // fails its test instead of holding it.
    bool floods = false;
    int64_t flooded = 0;                   // bytes the flood has put in the queue
    int opens = 0;
    int closes = 0;
    int discardsBeforeClose = 0;           // output discards while open (a run stopped at once)
    bool open = false;
};

// Installs the fake as the serial transport and the manual clock's wake
// source, with a fresh FakeLine; Remove restores the tty transport.
FakeLine& InstallFakePort();
void RemoveFakePort();
FakeLine& Fake();

// The usual board: answers every addressed line but 00 with its id line.
std::vector<Delivery> EchoIdLine(const std::string& line, int index);

}  // namespace qb::testing

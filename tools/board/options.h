// Command line of the board tool.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qb::board {

// A board id: the two characters between "<ID" and ">".
using BoardId = std::array<char, 2>;

// How one board deviates from a perfect board (the defaults answer every
// line at once).
struct Behaviour {
    int64_t failCount = 0;   // complete lines to ignore before answering
    bool never = false;      // takes lines but never answers
    int64_t lateMs = 0;      // answer delay after the line has arrived
    bool noCrLf = false;     // answer without the CR LF
    int64_t chatterMs = 0;   // "*" every chatterMs while an answer is pending
    bool garbage = false;    // other bytes around the answer
};

struct BoardOption {
    BoardId id{};
    Behaviour behaviour;
};

struct Options {
    std::string device;            // empty: a new pseudo-terminal
    int baud = 9600;               // speed set on --device
    int wireBaud = 0;              // pacing speed; 0 none
    bool wireFromLine = false;     // pace at the speed set on the line
    std::string recordPath;        // empty: no record
    std::string linkPath;          // empty: no link to the pseudo-terminal
    std::vector<BoardOption> boards;
    std::vector<BoardId> only;     // empty: every id answers
    bool listing = true;
    int64_t exitAfterMs = -1;      // -1: not set
    int64_t exitWhenIdleMs = -1;   // -1: not set
    bool help = false;
};

// Parses argv into options. Returns false with a one-line message in error
// when the command line is wrong.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

const char* HelpText();

// termios speed constant for a baud rate; 0 when there is none.
unsigned BaudToSpeed(int baud);
// Baud rate of a termios speed constant; -1 when unknown.
int SpeedToBaud(unsigned speed);

}  // namespace qb::board

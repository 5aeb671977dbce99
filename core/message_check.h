// --check: a message file read as a transfer would read it, with what a
// transfer would make of it, and nothing sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/transfer_types.h"

namespace qb {

struct CheckRequest {
    std::string path;       // as it is opened
    std::string shownName;  // the file name as typed: the FILE of every finding
    TextEncoding encoding = TextEncoding::Cp437;
    int speed = 2400;             // baud, for the time the transfer needs
    float broadcastPause = 2.0f;  // seconds after each broadcast line
    std::size_t maxLineLength = 1024;
};

// One finding, at a line of the file (and a column, counted in characters
// from 1, where one place of the line is meant; 0 for none).
struct CheckFinding {
    int64_t line = 0;
    int64_t column = 0;
    std::string text;  // UTF-8; bytes of the file shown as the glyphs a board shows
};

struct BoardLines {
    std::string id;  // the two id characters as UTF-8 glyphs ("01")
    int64_t lines = 0;
};

struct CheckReport {
    std::string file;        // shownName
    std::string lineEnds;    // "CR LF" or "LF"
    TextEncoding encoding = TextEncoding::Cp437;
    int speed = 0;
    float broadcastPause = 0.0f;
    int64_t lines = 0;           // lines in the file
    int64_t linesToSend = 0;
    int64_t broadcastLines = 0;  // of them for id 00
    std::vector<BoardLines> boards;  // per board id, in the order of their first line, 00 included
    double wireSeconds = 0;      // the clock line, the lines and the boards' answers at `speed`
    double pauseSeconds = 0;     // the wait after the clock line and the broadcast pauses
    std::vector<CheckFinding> findings;
};

// Reads the whole file (streamed, on its own channel) and says what a
// transfer would do with it. Raises the file service's errors for a file
// that cannot be read.
CheckReport CheckMessageFile(const CheckRequest& request);

// The findings, one a line as "FILE:LINE: warning: ..." (FILE:LINE:COLUMN
// where a column is meant), then the summary lines; each line ends with a
// line feed. Control bytes never reach it raw.
std::string CheckText(const CheckReport& report);

// The same as one JSON object on one line.
std::string CheckJson(const CheckReport& report, int status);

}  // namespace qb

// What goes into a transfer, what comes out of it, and the report of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// The counters of one transfer.
struct TransferCounters {
    int32_t LineCount = 0;     // sendable lines begun
    int32_t LineRetries = 0;   // failed attempts of the current line in a row
    int32_t TotalRetries = 0;  // failed attempts of the whole transfer
    int32_t PeakRetries = 0;   // largest value LineRetries reached
};

// How the text of a message file is taken: its bytes as they are (code page
// 437, as the boards show them), or UTF-8 converted to code page 437.
enum class TextEncoding { Cp437, Utf8 };

// "cp437" or "utf-8", as the reports and --encoding name it.
inline const char* EncodingName(TextEncoding e) { return e == TextEncoding::Utf8 ? "utf-8" : "cp437"; }

// What a transfer sends: the message file, and the pause after each
// broadcast line. The port is already open on ComChannel.
struct TransferRequest {
    std::string file;
    float broadcastPause = 2.0f;  // seconds
    TextEncoding encoding = TextEncoding::Cp437;
    // The whole file has been found to convert already: the transfer does
    // not read it through again first (a line that no longer converts still
    // ends the transfer).
    bool encodingChecked = false;
};

// What a front end may show when a transfer begins.
struct TransferStart {
    std::string file;
    std::string port;    // "COM1"
    std::string device;  // the path or network address the port stands for
    std::string speed;   // "2400"
    std::string agreed;  // what the port agreed to, for a network port; may be empty
    float broadcastPause = 0.0f;
    int64_t fileLength = 0;
    std::string lineEnds = "CR LF";  // the reading of the file: "CR LF" or "LF"
    TextEncoding encoding = TextEncoding::Cp437;
};

// An error as a trap showed it.
struct ErrorNotice {
    int number = 0;
    std::string title;     // "Error #68"
    std::string text;      // the trap's text ("COM1 is unavailable on this computer.")
    std::string standard;  // the standard text of the number ("Device unavailable")
    std::string reason;    // what the system said ("/dev/ttyS0: No such file or directory"), may be empty
};

// A line that did not arrive.
struct GivenUpLine {
    int64_t line = 0;  // its line number in the message file
    std::string id;    // the two board id characters
    int attempts = 0;
};

struct TransferResult {
    // The end of the file was reached and no attempt failed ("File transfer completed").
    bool completed = false;
    TransferCounters counters;
    int64_t acknowledged = 0;           // lines taken: their echo came (broadcast lines: their pause passed)
    int64_t acknowledgedAtFirst = 0;    // ... at their first attempt
    int64_t retriedLines = 0;           // lines that needed more than one attempt
    int32_t mostAttempts = 0;           // the most attempts one line had, across rounds of six
    std::vector<GivenUpLine> givenUp;
    std::optional<ErrorNotice> error;   // the error that ended the transfer
    bool stopped = false;               // Stop (or a stop signal), or the operator's Abort
    // --encoding=utf-8 found text the boards cannot be given: nothing was
    // sent, the clock line included, and the run ends with status 255.
    bool refused = false;
    std::string lineEnds;               // "CR LF" or "LF"; empty when the file was not read
    int64_t linesRead = 0;              // lines of the file read up to where the transfer ended
    int64_t linesSkipped = 0;           // ... of them not addressed (not sent)
};

// One run of the program, from its start to its end: what --json writes and
// what the text front end sums up.
struct RunReport {
    std::string file;
    std::string port;
    std::string device;
    std::string speed;
    std::string agreed;
    int64_t startedMs = 0;          // on qb::clock
    std::string started, ended;     // ISO 8601 local time with the UTC offset
    double durationSeconds = 0;
    std::optional<TransferResult> transfer;  // none when no transfer ran
    std::optional<ErrorNotice> error;        // the error that ended the run or its transfer
    TextEncoding encoding = TextEncoding::Cp437;
    bool completed = false;
    // How the run ended, in the words the report documents: "completed",
    // "not completed", "stopped", "signal", "error", "window closed".
    // Whoever ends the run a way the state cannot tell (a stop at once) sets
    // it before ExitProgram; CompleteReport fills in the rest.
    std::string endedBy;
    int signal = 0;                 // the signal that ended the program, 0 for none
    std::vector<std::string> warnings;  // what went wrong without changing the outcome (a trace that failed)
    int status = 0;                 // the exit status
};

}  // namespace qb

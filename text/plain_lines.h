// Plain lines for people reading a log: "2027-01-05 06:00:01 text", or under
// systemd's journal "<4>text", the line's syslog priority instead of a stamp.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qb::text {

// Data from outside the program (file names, board ids, device paths, what
// the system said) made safe for a terminal or a log: bytes outside
// printable ASCII become escapes (\r, \n, \033) and a backslash is doubled,
// so that an escape in the log always stands for one byte of the data.
// The one place where data is escaped.
std::string Data(std::string_view bytes);

// The syslog priority of a line (sd-daemon's prefixes).
enum class Priority {
    Error = 3,    // an error ended the run or its transfer
    Warning = 4,  // a failed attempt, a line given up, a transfer not completed
    Info = 6,     // everything else
};

// How each line begins.
enum class LineStart {
    Stamp,     // the local date and time: "2027-01-05 06:00:01 "
    Priority,  // "<3>", "<4>", "<6>": the journal stamps the line itself
};

// Priority when the journal reads descriptor `fd`: JOURNAL_STREAM (from
// `journalStream`, normally the environment's) names the device and inode of
// the stream systemd connected, "DEV:INODE" in decimal, and they are fd's.
LineStart LineStartFor(int fd, const char* journalStream);

// Writes the line's start and `text`, then a line feed, at once. `text` is
// the program's own words with its data passed through Data(); as a guard,
// any byte outside printable ASCII that still reaches it is written as an
// escape, so no control byte ever reaches the output.
void WriteLine(std::FILE* out, LineStart start, Priority priority, std::string_view text);

}  // namespace qb::text

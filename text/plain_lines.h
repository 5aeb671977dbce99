// Plain time-stamped lines for people reading a log: "08:30:05 text".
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

// Writes "HH:MM:SS " (local time) and `text`, then a line feed, at once.
// `text` is the program's own words with its data passed through Data(); as
// a guard, any byte outside printable ASCII that still reaches it is written
// as an escape, so no control byte ever reaches the output.
void WriteLine(std::FILE* out, std::string_view text);

}  // namespace qb::text

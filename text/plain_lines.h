// Plain time-stamped lines for people reading a log: "08:30:05 text".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qb::text {

// Writes "HH:MM:SS " (local time) and the text, then a line feed, at once.
// Bytes outside printable ASCII are written as escapes (\r, \n, \033) and
// a backslash doubled: the one place where data (file names, board ids,
// what the system said) is made safe for a terminal or a log.
void WriteLine(std::FILE* out, std::string_view text);

}  // namespace qb::text

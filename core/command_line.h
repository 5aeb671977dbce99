// The command tail: normalising it, the usage text, and cutting the file name
// off its front.
#pragma once

#include <string>
#include <string_view>

#include "core/app_state.h"

namespace qb {

// argv[1..] joined by single blanks.
std::string JoinArguments(int argc, const char* const* argv);

// CommandTail := rawTail without leading and trailing blanks, a-z turned into
// A-Z. Returns true when the result holds "/?" anywhere.
bool NormaliseTail(AppState& app, std::string_view rawTail);

// Writes the usage text to standard output, line by line.
void PrintUsage(const AppState& app);

// FileNamePart := the file name at the front of CommandTail (trailing blanks
// removed); CommandTail := the switch part that follows ("" when none).
void SplitCommandTail(AppState& app);
// The file name SplitCommandTail would cut off CommandTail, left in place.
std::string MessageFileNameInTail(const AppState& app);

// Where the switch part of `tail` begins (0-based), or npos when it holds
// none. A "/" starts it when it begins a blank-separated word other than the
// first, or when the text after it up to the next "/", blank or end is a
// switch word; any other "/" belongs to the file name (it is the path
// separator here).
std::size_t FindSwitchStart(std::string_view tail);

// COM1, COM2, 300, 600, 1200, 2400, 4800, 9600, ?, or GD followed by a number.
bool IsSwitchWord(std::string_view word);

// The numeric value at the front of a text (the /GD switch): blanks, tabs and
// line feeds are skipped, then sign, digits, decimal point and exponent are
// read up to the first character that cannot continue the number; 0 when
// there is none.
double NumericValue(std::string_view text);

}  // namespace qb

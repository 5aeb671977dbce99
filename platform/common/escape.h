// Showing wire bytes as text.
#pragma once

#include <string>
#include <string_view>

namespace qb {

// Appends bytes with every byte outside printable ASCII written as a C escape
// (\r, \n, \t, or three octal digits, which never swallow a following digit
// the way \x does) and the backslash doubled. With quoted, a double quote is
// escaped too, so the result can stand between double quotes as a C string.
void AppendEscaped(std::string& out, std::string_view bytes, bool quoted);

// Appends bytes with only the control bytes (below 0x20, and DEL) written as
// escapes the way AppendEscaped writes them: for a line to a person, where a
// backslash or a letter of another alphabet may stand as it is, but no byte
// may reach a terminal as a command. Text already escaped stays the same.
void AppendControlsEscaped(std::string& out, std::string_view bytes);
std::string ControlsEscaped(std::string_view bytes);

// Length of the UTF-8 sequence starting at s[i]; 0 when none begins there
// (a stray continuation byte, an overlong form, a surrogate, a code past
// U+10FFFF, a sequence cut short by the end).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

}  // namespace qb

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

}  // namespace qb

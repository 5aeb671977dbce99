// ASCII letter case, the one rule for every layer.
//
// Switches, port names, option words, file names and access keys fold only
// a-z and A-Z: every other byte (the code page 437 letters above 127
// included) stays as it is, whatever the locale says.
#pragma once

#include <string>
#include <string_view>

namespace qb::ascii {

constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsLetter(char c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// A key code or byte value (0..255 and beyond) with a-z turned into A-Z.
constexpr int Upper(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

inline std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

inline std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

// Equal when folded: "com1" and "COM1".
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace qb::ascii

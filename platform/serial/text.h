// Small text helpers of the serial service's parsers.
#pragma once

#include <string>
#include <string_view>

namespace qb::serial::text {

// Without blanks and tabs at both ends.
inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// a-z turned into A-Z; other bytes as they are.
inline std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace qb::serial::text

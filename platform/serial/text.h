// Small text helpers of the serial service's parsers.
#pragma once

#include <string>
#include <string_view>

#include "platform/common/ascii.h"

namespace qb::serial::text {

// Without blanks and tabs at both ends.
inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// a-z turned into A-Z; other bytes as they are.
inline std::string Upper(std::string_view s) { return ascii::Upper(s); }

}  // namespace qb::serial::text

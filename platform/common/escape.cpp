#include "platform/common/escape.h"

namespace qb {

void AppendEscaped(std::string& out, std::string_view bytes, bool quoted) {
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes in
        // the range tests.
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case '\t': out += "\\t"; continue;
        case '\\': out += "\\\\"; continue;
        case '"':
            if (quoted) {
                out += "\\\"";
                continue;
            }
            break;
        default: break;
        }
        if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            out += '\\';
            // Always three digits, two bits then three and three: 0x1B becomes \033 and 0xE9
            // becomes \351.
            out += static_cast<char>('0' + ((b >> 6) & 7));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
        }
    }
}

void AppendControlsEscaped(std::string& out, std::string_view bytes) {
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            AppendEscaped(out, std::string_view(&c, 1), false);
        } else {
            out += c;
        }
    }
}

std::string ControlsEscaped(std::string_view bytes) {
    std::string out;
    AppendControlsEscaped(out, bytes);
    return out;
}

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    // Lead bytes F5-FF begin no sequence at all.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    if (n == 3 && c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
    if (n == 3 && c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
    if (n == 4 && c == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
    if (n == 4 && c == 0xF4 && b(i + 1) >= 0x90) return 0;  // past U+10FFFF
    return n;
}

}  // namespace qb

/*
 * Turns bytes into readable text by appending to the caller's string; the controls-only functions
 * pass single bytes to the full escaper, so both write the same escapes.
 */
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

}  // namespace qb

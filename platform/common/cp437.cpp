#include "platform/common/cp437.h"

#include <array>
#include <cstdio>

namespace qb::cp437 {
namespace {

// Pictures of 0..31 and 127: 0 is shown blank, the rest as the symbols a PC
// screen shows for them.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t kDelGlyph = U'\u2302';

// Characters of 128..255.
constexpr std::array<char32_t, 128> kHigh = {
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

int HighByte(char32_t ch) {
    for (int i = 0; i < 128; ++i) {
        if (kHigh[i] == ch) return 128 + i;
    }
    return -1;
}

// Characters that a terminal acts on instead of showing.
bool TakenAsCommand(char32_t ch) {
    return ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == 0x2028 || ch == 0x2029 ||
           (ch >= 0x200E && ch <= 0x200F) || (ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069);
}

}  // namespace

char32_t TextChar(uint8_t byte) { return byte < 128 ? char32_t(byte) : kHigh[byte - 128]; }

int TextByte(char32_t ch) { return ch < 128 ? int(ch) : HighByte(ch); }

char32_t Glyph(uint8_t byte) {
    if (byte < 32) return kLowGlyphs[byte];
    if (byte == 127) return kDelGlyph;
    return TextChar(byte);
}

int GlyphByte(char32_t ch) {
    if (ch >= 32 && ch < 127) return int(ch);
    if (ch < 128) return -1;
    return HighByte(ch);
}

void AppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += char(ch);
    } else if (ch < 0x800) {
        out += char(0xC0 | (ch >> 6));
        out += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += char(0xE0 | (ch >> 12));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    } else {
        out += char(0xF0 | (ch >> 18));
        out += char(0x80 | ((ch >> 12) & 0x3F));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    }
}

Utf8Char DecodeUtf8(std::string_view s) {
    Utf8Char bad{0, 1, false};
    if (s.empty()) return Utf8Char{};
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(0);
    if (c < 0x80) return Utf8Char{c, 1, true};
    // Lead bytes C0, C1 and F5-FF begin no sequence at all.
    const std::size_t n = c >= 0xF0 && c <= 0xF4   ? 4
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xC2 && c <= 0xDF ? 2
                                                   : 0;
    if (n == 0 || n > s.size()) return bad;
    for (std::size_t k = 1; k < n; ++k)
        if ((b(k) & 0xC0) != 0x80) return bad;
    if (n == 3 && c == 0xE0 && b(1) < 0xA0) return bad;   // overlong
    if (n == 3 && c == 0xED && b(1) >= 0xA0) return bad;  // surrogate
    if (n == 4 && c == 0xF0 && b(1) < 0x90) return bad;   // overlong
    if (n == 4 && c == 0xF4 && b(1) >= 0x90) return bad;  // past U+10FFFF
    char32_t ch = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) ch = (ch << 6) | (b(k) & 0x3F);
    return Utf8Char{ch, n, true};
}

bool FindUtf8Problem(std::string_view line, std::size_t from, std::size_t columnAtFrom,
                     Utf8Problem& problem) {
    std::size_t column = columnAtFrom;
    for (std::size_t i = from; i < line.size(); ++column) {
        Utf8Char u = DecodeUtf8(line.substr(i));
        if (!u.valid || TextByte(u.ch) < 0) {
            problem = Utf8Problem{column, i, !u.valid, u.ch, static_cast<uint8_t>(line[i])};
            return true;
        }
        i += u.length;
    }
    return false;
}

bool Utf8ToCp437(std::string_view line, std::string& out, Utf8Problem& problem, std::size_t maxChars) {
    out.clear();
    std::size_t column = 1;
    for (std::size_t i = 0; i < line.size() && out.size() < maxChars; ++column) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {  // the usual case: ASCII passes as it is
            out += char(c);
            ++i;
            continue;
        }
        Utf8Char u = DecodeUtf8(line.substr(i));
        int byte = u.valid ? TextByte(u.ch) : -1;
        if (byte < 0) {
            problem = Utf8Problem{column, i, !u.valid, u.ch, c};
            return false;
        }
        out += char(byte);
        i += u.length;
    }
    return true;
}

std::string CodePointName(char32_t ch) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(ch));
    return text;
}

std::string Describe(const Utf8Problem& p) {
    if (p.invalid) {
        char text[64];
        std::snprintf(text, sizeof text, "byte 0x%02X is not UTF-8", p.byte);
        return text;
    }
    std::string shown;
    if (TakenAsCommand(p.ch)) return "\"" + CodePointName(p.ch) + "\" has no code page 437 form";
    AppendUtf8(shown, p.ch);
    return "\"" + shown + "\" (" + CodePointName(p.ch) + ") has no code page 437 form";
}

}  // namespace qb::cp437

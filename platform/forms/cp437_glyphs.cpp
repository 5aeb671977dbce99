#include "platform/forms/cp437_glyphs.h"

#include <array>

namespace qb::forms::cp437 {
namespace {

// Glyphs of 0..31 and 127: 0 is shown blank, the rest as the symbols a PC
// screen shows for them.
constexpr std::array<char32_t, 32> kLow = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t kDel = U'\u2302';

// Glyphs of 128..255.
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

// ASCII stand-ins, indexed like the glyphs: 0..31, then 128..255.
constexpr char kLowAscii[] = " oO*****#o#**dd*><|!PS_|^v><L-^v";
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--%%!<>"   // 0xA0
    ".:#|++++++|+++++"   // 0xB0
    "++++-++++++++-++"   // 0xC0 (C4 and CD are the horizontal lines)
    "+++++++++++#####"   // 0xD0
    "aBGpSsutFOOd8fen"   // 0xE0
    "=+><()/~o..vn2# ";  // 0xF0
static_assert(sizeof(kLowAscii) == 33 && sizeof(kHighAscii) == 129);

// Keys of the line-drawing set, indexed like the stand-ins; ' ' for none.
constexpr char kLowAcs[] = "    `  ~        +,      -.+,  -.";
constexpr char kHighAcs[] =
    "                "   // 0x80
    "            }   "   // 0x90 (9C pound sign)
    "                "   // 0xA0
    "haaxuuukkuxkjjjk"   // 0xB0
    "mvwtqnttmlvwtqnv"   // 0xC0
    "vwwmmllnnjl00000"   // 0xD0
    "   {            "   // 0xE0 (E3 pi)
    " gzy    f~~     ";  // 0xF0
static_assert(sizeof(kLowAcs) == 33 && sizeof(kHighAcs) == 129);

}  // namespace

char32_t ToUnicode(uint8_t byte) {
    if (byte < 32) return kLow[byte];
    if (byte == 127) return kDel;
    if (byte < 128) return byte;
    return kHigh[byte - 128];
}

int FromUnicode(char32_t ch) {
    if (ch >= 32 && ch < 127) return int(ch);
    if (ch < 128) return -1;
    for (int i = 0; i < 128; ++i) {
        if (kHigh[i] == ch) return 128 + i;
    }
    return -1;
}

char ToAscii(uint8_t byte) {
    if (byte < 32) return kLowAscii[byte];
    if (byte == 127) return '^';
    if (byte < 128) return char(byte);
    return kHighAscii[byte - 128];
}

char AcsKey(uint8_t byte) {
    char key = ' ';
    if (byte < 32) {
        key = kLowAcs[byte];
    } else if (byte >= 128) {
        key = kHighAcs[byte - 128];
    }
    return key == ' ' ? '\0' : key;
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

std::string ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) AppendUtf8(out, ToUnicode(uint8_t(c)));
    return out;
}

}  // namespace qb::forms::cp437

#include "platform/forms/cp437_glyphs.h"

#include <array>

#include "platform/common/cp437.h"

namespace qb::forms::cp437 {
namespace {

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

char32_t ToUnicode(uint8_t byte) { return qb::cp437::Glyph(byte); }

int FromUnicode(char32_t ch) { return qb::cp437::GlyphByte(ch); }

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

void AppendUtf8(std::string& out, char32_t ch) { qb::cp437::AppendUtf8(out, ch); }

std::string ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) AppendUtf8(out, ToUnicode(uint8_t(c)));
    return out;
}

}  // namespace qb::forms::cp437

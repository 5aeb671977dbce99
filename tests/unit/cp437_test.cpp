// The CP437 glyph table: every byte shows as one printable character, in
// Unicode and in the fallbacks for terminals without it.
#include "platform/forms/cp437_glyphs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

using namespace qb::forms;

std::string Hex(int b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

TEST(Cp437Glyphs, EveryByteIsOnePrintableGlyph) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        char32_t u = cp437::ToUnicode(uint8_t(b));
        SCOPED_TRACE("byte " + Hex(b));
        EXPECT_GE(u, U' ') << "C0 control";
        EXPECT_NE(u, U'\x7F') << "DEL";
        EXPECT_FALSE(u >= 0x80 && u < 0xA0) << "C1 control";
        EXPECT_FALSE(u >= 0xD800 && u < 0xE000) << "surrogate";
        EXPECT_LT(u, 0x10000u) << "outside the basic plane (wide or emoji)";
        if (b != 0 && b != 32) seen.insert(u);
    }
    // 0 and 32 are both the blank; every other byte has a glyph of its own.
    EXPECT_EQ(seen.size(), 254u);
    EXPECT_EQ(cp437::ToUnicode(0), U' ');
}

struct GlyphCase {
    uint8_t byte;
    char32_t glyph;
};

TEST(Cp437Glyphs, MapsTheCharactersTheScreenUses) {
    const GlyphCase cases[] = {
        // Single and double box lines and their corners, tees and crosses.
        {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xDA, U'\u250C'}, {0xBF, U'\u2510'},
        {0xC0, U'\u2514'}, {0xD9, U'\u2518'}, {0xC3, U'\u251C'}, {0xB4, U'\u2524'},
        {0xC2, U'\u252C'}, {0xC1, U'\u2534'}, {0xC5, U'\u253C'}, {0xBA, U'\u2551'},
        {0xCD, U'\u2550'}, {0xC9, U'\u2554'}, {0xBB, U'\u2557'}, {0xC8, U'\u255A'},
        {0xBC, U'\u255D'}, {0xCC, U'\u2560'}, {0xB9, U'\u2563'}, {0xCB, U'\u2566'},
        {0xCA, U'\u2569'}, {0xCE, U'\u256C'}, {0xD5, U'\u2552'}, {0xB8, U'\u2555'},
        {0xD6, U'\u2553'}, {0xB7, U'\u2556'}, {0xD4, U'\u2558'}, {0xBE, U'\u255B'},
        // Shades and blocks: 177 fills the desktop and the progress bar, 219
        // draws the splash logo.
        {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB2, U'\u2593'}, {0xDB, U'\u2588'},
        {0xDC, U'\u2584'}, {0xDD, U'\u258C'}, {0xDE, U'\u2590'}, {0xDF, U'\u2580'},
        {0xFE, U'\u25A0'},
        // 255, the marker before the caption's time, is a no-break space.
        {0xFF, U'\u00A0'},
        // Control codes as their symbols; DEL as the house.
        {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
        {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
        // Letters and signs of the upper half.
        {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x82, U'\u00E9'}, {0x8E, U'\u00C4'},
        {0x99, U'\u00D6'}, {0x9A, U'\u00DC'}, {0x9C, U'\u00A3'}, {0x9E, U'\u20A7'},
        {0xA8, U'\u00BF'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xE6, U'\u00B5'},
        {0xF8, U'\u00B0'}, {0xFA, U'\u00B7'}, {0xFD, U'\u00B2'},
        // ASCII is itself.
        {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'},
    };
    for (const GlyphCase& c : cases) {
        EXPECT_EQ(uint32_t(cp437::ToUnicode(c.byte)), uint32_t(c.glyph)) << "byte " << Hex(c.byte);
    }
}

TEST(Cp437Glyphs, TypedCharactersMapBack) {
    for (int b = 32; b < 256; ++b) {
        if (b == 127) continue;
        EXPECT_EQ(cp437::FromUnicode(cp437::ToUnicode(uint8_t(b))), b) << "byte " << Hex(b);
    }
    // Characters the code page lacks, and the control symbols (they would be
    // taken for control keys), give nothing.
    for (char32_t u : {U'\u20AC', U'\u0100', U'\u263A', U'\u2302', U'\t', U'\x7F', U'\x9B'}) {
        EXPECT_EQ(cp437::FromUnicode(u), -1) << "U+" << std::hex << uint32_t(u);
    }
}

TEST(Cp437Glyphs, AsciiStandInsArePrintable) {
    for (int b = 0; b < 256; ++b) {
        char a = cp437::ToAscii(uint8_t(b));
        EXPECT_TRUE(a >= 32 && a < 127) << "byte " << Hex(b) << " gives " << int(a);
        if (b >= 32 && b < 127) {
            EXPECT_EQ(a, char(b)) << "byte " << Hex(b);
        }
    }
    const std::pair<uint8_t, char> cases[] = {
        {0xC4, '-'}, {0xCD, '-'}, {0xB3, '|'}, {0xBA, '|'}, {0xDA, '+'}, {0xCE, '+'},
        {0xDB, '#'}, {0xB1, ':'}, {0xFF, ' '}, {0x00, ' '}, {0x82, 'e'}, {0x9A, 'U'},
    };
    for (auto [b, a] : cases) EXPECT_EQ(cp437::ToAscii(b), a) << "byte " << Hex(b);
}

TEST(Cp437Glyphs, LineDrawingKeysForBoxesAndBlocks) {
    const std::pair<uint8_t, char> cases[] = {
        {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'}, {0xDA, 'l'}, {0xC9, 'l'},
        {0xBF, 'k'}, {0xBB, 'k'}, {0xC0, 'm'}, {0xC8, 'm'}, {0xD9, 'j'}, {0xBC, 'j'},
        {0xC3, 't'}, {0xCC, 't'}, {0xB4, 'u'}, {0xB9, 'u'}, {0xC2, 'w'}, {0xCB, 'w'},
        {0xC1, 'v'}, {0xCA, 'v'}, {0xC5, 'n'}, {0xCE, 'n'}, {0xB0, 'h'}, {0xB1, 'a'},
        {0xB2, 'a'}, {0xDB, '0'}, {0xF8, 'f'}, {0xF1, 'g'}, {0x1A, '+'}, {0x1B, ','},
        {0x18, '-'}, {0x19, '.'},
    };
    for (auto [b, k] : cases) EXPECT_EQ(cp437::AcsKey(b), k) << "byte " << Hex(b);
    // Letters and ASCII have no line-drawing stand-in.
    for (uint8_t b : {uint8_t('A'), uint8_t(' '), uint8_t(0x82), uint8_t(0xFF), uint8_t(0x00)}) {
        EXPECT_EQ(cp437::AcsKey(b), '\0') << "byte " << Hex(b);
    }
    // Every key is one the line-drawing set defines.
    const std::string keys = "`afghjklmnqtuvwxyz{|}~+,-.0";
    for (int b = 0; b < 256; ++b) {
        char k = cp437::AcsKey(uint8_t(b));
        if (k != '\0') {
            EXPECT_NE(keys.find(k), std::string::npos) << "byte " << Hex(b);
        }
    }
}

TEST(Cp437Glyphs, Utf8Encoding) {
    EXPECT_EQ(cp437::ToUtf8("A\xC4\xDB\xFF"), "A\u2500\u2588\u00A0");
    EXPECT_EQ(cp437::ToUtf8(std::string("\0\x01", 2)), " \u263A");
    std::string s;
    cp437::AppendUtf8(s, U'\U0001F600');
    EXPECT_EQ(s, "\xF0\x9F\x98\x80");
}

}  // namespace

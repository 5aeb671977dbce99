// Code page 437 as text: the one table both ways for every byte, and UTF-8
// message text converted to it or refused with the place of the refusal.
#include "platform/common/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/forms/cp437_glyphs.h"

namespace {

namespace cp = qb::cp437;
using namespace std::string_literals;

std::string Hex(int b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

// Bytes 128..255 as the published code page has them, written out as text
// here rather than taken from the table under test.
const char* const kHighHalf[8] = {
    "ÇüéâäàåçêëèïîìÄÅ",  // 0x80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 0x90
    "áíóúñÑªº¿⌐¬½¼¡«»",  // 0xA0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // 0xB0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // 0xC0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // 0xD0
    "αßΓπΣσµτΦΘΩδ∞φε∩",  // 0xE0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",  // 0xF0 (the last a no-break space)
};

// The UTF-8 text of every byte: itself below 128, the list above.
std::string ExpectedUtf8(int b) {
    if (b < 128) return std::string(1, static_cast<char>(b));
    std::string row = kHighHalf[(b - 128) / 16];
    std::size_t at = 0;
    for (int k = 0; k < (b - 128) % 16; ++k) at += cp::DecodeUtf8(std::string_view(row).substr(at)).length;
    return row.substr(at, cp::DecodeUtf8(std::string_view(row).substr(at)).length);
}

TEST(Cp437Text, EveryByteBothWays) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE("byte " + Hex(b));
        const std::string utf8 = ExpectedUtf8(b);
        std::string encoded;
        cp::AppendUtf8(encoded, cp::TextChar(static_cast<uint8_t>(b)));
        EXPECT_EQ(encoded, utf8) << "byte to Unicode";
        EXPECT_EQ(cp::TextByte(cp::TextChar(static_cast<uint8_t>(b))), b) << "Unicode to byte";
        std::string converted;
        cp::Utf8Problem problem;
        ASSERT_TRUE(cp::Utf8ToCp437(utf8, converted, problem)) << "the UTF-8 text converts";
        EXPECT_EQ(converted, std::string(1, static_cast<char>(b)));
    }
}

// The toolkit draws with the same table: the glyphs of 32..255 are the text
// characters (0..31 and 127 are pictures of their own).
TEST(Cp437Text, TheToolkitsGlyphsAreTheSameTable) {
    for (int b = 32; b < 256; ++b) {
        if (b == 127) continue;
        EXPECT_EQ(uint32_t(qb::forms::cp437::ToUnicode(uint8_t(b))), uint32_t(cp::TextChar(uint8_t(b))))
            << "byte " << Hex(b);
    }
}

struct ConversionCase {
    const char* what;
    std::string utf8;
    std::string cp437;  // empty with a problem
    std::size_t column = 0;
    std::string problem;
};

TEST(Cp437Text, ConvertsOrSaysWhereAndWhy) {
    const ConversionCase cases[] = {
        {"letters and signs", "é ü £ °", "\x82 \x81 \x9c \xf8", 0, ""},
        {"box and block characters", "╔═╗│█▒", "\xc9\xcd\xbb\xb3\xdb\xb1", 0, ""},
        {"ASCII and its control bytes as they are", "<ID01>A\tB\x1b", "<ID01>A\tB\x1b", 0, ""},
        {"the euro sign, column in characters", "<ID01>café €", "", 12,
         "\"€\" (U+20AC) has no code page 437 form"},
        {"a smiling face: a picture on screen, a control code as text", "☺", "", 1,
         "\"☺\" (U+263A) has no code page 437 form"},
        {"a Latin-1 byte", "caf\xe9", "", 4, "byte 0xE9 is not UTF-8"},
        {"a stray continuation byte", "a\x80", "", 2, "byte 0x80 is not UTF-8"},
        {"an overlong form", "\xc0\xaf", "", 1, "byte 0xC0 is not UTF-8"},
        {"a surrogate", "\xed\xa0\x80", "", 1, "byte 0xED is not UTF-8"},
        {"a sequence cut short", "ab\xe2\x82", "", 3, "byte 0xE2 is not UTF-8"},
        {"a direction mark is named, not shown", "x\u202e", "", 2, "\"U+202E\" has no code page 437 form"},
        {"four bytes", "\xf0\x9f\x98\x80", "", 1, "\"\xf0\x9f\x98\x80\" (U+1F600) has no code page 437 form"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        cp::Utf8Problem p;
        const bool ok = cp::Utf8ToCp437(c.utf8, out, p);
        EXPECT_EQ(ok, c.problem.empty());
        if (ok) {
            EXPECT_EQ(out, c.cp437);
            EXPECT_FALSE(cp::FindUtf8Problem(c.utf8, 0, 1, p));
            continue;
        }
        EXPECT_EQ(p.column, c.column);
        EXPECT_EQ(cp::Describe(p), c.problem);
        cp::Utf8Problem found;
        ASSERT_TRUE(cp::FindUtf8Problem(c.utf8, 0, 1, found));
        EXPECT_EQ(found.column, p.column);
        EXPECT_EQ(found.offset, p.offset);
    }
}

// Only what is sent is converted: the rest of an overlong line does not
// refuse it.
TEST(Cp437Text, ConvertsNoMoreThanAsked) {
    std::string out;
    cp::Utf8Problem p;
    EXPECT_TRUE(cp::Utf8ToCp437("ééé€"s, out, p, 3));
    EXPECT_EQ(out, "\x82\x82\x82");
    EXPECT_FALSE(cp::Utf8ToCp437("ééé€"s, out, p, 4));
}

}  // namespace

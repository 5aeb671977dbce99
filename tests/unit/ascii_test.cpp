// ASCII letter case: only a-z and A-Z fold, every other byte (code page 437
// letters above 127 included) stays, whatever the locale.
#include "platform/common/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ascii = qb::ascii;

TEST(Ascii, OnlyTheAsciiLettersChangeCase) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE("byte " + std::to_string(b));
        const char c = static_cast<char>(b);
        const bool lower = b >= 'a' && b <= 'z';
        const bool upper = b >= 'A' && b <= 'Z';
        EXPECT_EQ(ascii::Upper(c), lower ? static_cast<char>(b - 32) : c);
        EXPECT_EQ(ascii::Lower(c), upper ? static_cast<char>(b + 32) : c);
        EXPECT_EQ(ascii::Upper(b), lower ? b - 32 : b);  // key codes
    }
    EXPECT_EQ(ascii::Upper(256 + 'a'), 256 + 'a');  // a key code beyond the bytes is no letter
}

TEST(Ascii, TextsAndComparisons) {
    EXPECT_EQ(ascii::Upper(std::string_view("hello.txt /com2 \x82t\xE9")), "HELLO.TXT /COM2 \x82T\xE9");
    EXPECT_EQ(ascii::Lower(std::string_view("RFC2217\x90")), "rfc2217\x90");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"com1", "COM1", true}, {"Caption", "cAPTION", true}, {"", "", true},
        {"COM1", "COM1 ", false}, {"\x82", "\x90", false},  // é and É of code page 437 stay apart
        {"@", "`", false},  // the neighbours of the letters do not fold
    };
    for (const Case& c : cases) EXPECT_EQ(ascii::EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace

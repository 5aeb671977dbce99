// Code page 437 and Unicode: the one table, and UTF-8 text turned into CP437.
//
// The boards and the screen both speak code page 437. The table here is
// shared by the toolkit (which draws every byte of a cell as a glyph) and by
// the message files (whose UTF-8 text is converted before it is sent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::cp437 {

// The character a byte of text stands for: 0..127 as ASCII (control codes
// included), 128..255 the letters, box lines, blocks and signs of the code page.
char32_t TextChar(uint8_t byte);

// The byte that stands for `ch` in text, the reverse of TextChar for all 256
// bytes, or -1 when code page 437 has no form for it.
int TextByte(char32_t ch);

// The picture a screen shows for a byte: as TextChar, except that 0 is a
// blank and 1..31 and 127 are the classic symbols (a smiling face, a heart,
// arrows, a house), so that every byte is one printable glyph.
char32_t Glyph(uint8_t byte);

// The byte whose glyph is `ch` for 32..255 (the reverse of Glyph there), or
// -1. The symbols of 1..31 and 127 are not mapped back: as text they would be
// control codes.
int GlyphByte(char32_t ch);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t ch);

// One character of UTF-8 text at the front of `text`: its code point and its
// length in bytes, or `valid` false with length 1 for a byte that begins no
// valid sequence (a stray continuation byte, an overlong form, a surrogate,
// a code point past U+10FFFF, a sequence cut short).
struct Utf8Char {
    char32_t ch = 0;
    std::size_t length = 0;
    bool valid = false;
};
Utf8Char DecodeUtf8(std::string_view text);

// Why a line of UTF-8 text cannot be converted, and where.
struct Utf8Problem {
    std::size_t column = 0;  // 1-based, counted in characters (a bad byte counts as one)
    std::size_t offset = 0;  // 0-based byte offset in the line
    bool invalid = false;    // not UTF-8 at all; otherwise `ch` has no CP437 form
    char32_t ch = 0;
    uint8_t byte = 0;        // the first bad byte, when invalid
};

// Converts one line of UTF-8 text to CP437 bytes into `out` (cleared first),
// at most `maxChars` of them: the rest of the line is not looked at. Stops at
// the first problem and returns false with it in `problem`.
bool Utf8ToCp437(std::string_view line, std::string& out, Utf8Problem& problem,
                 std::size_t maxChars = std::string_view::npos);

// The first problem at or after byte `from` of the line (its column counted
// from the start of the line, `columnAtFrom` being the column of byte
// `from`); false when there is none.
bool FindUtf8Problem(std::string_view line, std::size_t from, std::size_t columnAtFrom, Utf8Problem& problem);

// How a problem reads to a person: "\"€\" (U+20AC) has no code page 437
// form", or "byte 0xE9 is not UTF-8". The code point is named too, so that
// the place can be found where the character itself cannot be shown (in the
// window, or escaped in plain lines). A character that a terminal would take
// as a command (C1 controls, line and paragraph separators, the direction
// marks and isolates) is shown by its code point alone.
std::string Describe(const Utf8Problem& problem);

// "U+20AC".
std::string CodePointName(char32_t ch);

}  // namespace qb::cp437

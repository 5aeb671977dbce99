// Code page 437 glyphs: every byte of a cell shown as a printable character.
//
// The screen stores CP437 bytes. A terminal never receives them raw: each byte
// is drawn as its Unicode glyph (control codes as the classic symbols, 0 as a
// blank), or, where the terminal cannot show Unicode, as a character of its
// line-drawing set or a plain printable ASCII stand-in. The glyphs are the
// code page's one table (platform/common/cp437.h), which the message files
// share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qb::forms::cp437 {

// The Unicode glyph of a byte. Always printable and one column wide:
// 0 is a blank, 1..31 and 127 the classic symbols, 255 a no-break space.
char32_t ToUnicode(uint8_t byte);

// The byte whose glyph is `ch` (the reverse of ToUnicode for 32..255, plus
// the plain blank), or -1 when code page 437 has no such character. The
// symbols of 1..31 and 127 are not mapped back: as typed input they would be
// taken for control keys.
int FromUnicode(char32_t ch);

// A printable ASCII stand-in (32..126) for terminals without Unicode:
// accented letters lose their accents, box lines become + - |, blocks #.
char ToAscii(uint8_t byte);

// The key of the terminal's line-drawing set (the VT100 alternate character
// set: 'q' horizontal line, 'l' upper-left corner, 'a' checker board, ...)
// that stands for the byte, or 0 when the ASCII stand-in is to be used.
// Double lines map to single ones: the set has no double lines.
char AcsKey(uint8_t byte);

// Append the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t ch);

// CP437 text as UTF-8 glyphs.
std::string ToUtf8(std::string_view bytes);

}  // namespace qb::forms::cp437

// The terminal input parser on its own: bytes as a terminal sends them, in
// one piece and cut at every byte, to keys and mouse presses.
#include "platform/forms/terminal_input.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/common/escape.h"

namespace {

using namespace qb::forms;

std::string Printable(const std::string& s) {
    std::string out;
    qb::AppendEscaped(out, s, true);
    return out;
}

// One input as text, so that a whole list compares and prints at once.
std::string Name(const Input& in) {
    std::string shift;
    if (in.shift & kCtrlMask) shift += "C-";
    if (in.shift & kAltMask) shift += "A-";
    if (in.shift & kShiftMask) shift += "S-";
    switch (in.type) {
    case Input::Type::Key: return "key " + shift + std::to_string(in.code);
    case Input::Type::Mouse: return "press " + shift + std::to_string(in.row) + "," + std::to_string(in.col);
    default: return "other";
    }
}

std::string Key(int code, int shift = 0) {
    Input in;
    in.type = Input::Type::Key;
    in.code = code;
    in.shift = shift;
    return Name(in);
}

std::string PressAt(int row, int col, int shift = 0) {
    Input in;
    in.type = Input::Type::Mouse;
    in.row = row;
    in.col = col;
    in.shift = shift;
    return Name(in);
}

// A table as a terminal description gives it: sequences that differ from the
// common forms (rxvt's shifted arrows, a home key of its own).
KeyTable Description() {
    return {
        {"\033[a", {kKeyUp, kShiftMask}},
        {"\033[1~", {kKeyHome, 0}},
        {"\033[7$", {kKeyHome, kShiftMask}},
        {"\033OA", {kKeyUp, 0}},
    };
}

// Everything `bytes` give, fed in pieces of `piece` bytes (0: all at once),
// then whatever a wait for more lets go.
std::vector<std::string> Parse(const std::string& bytes, size_t piece, bool utf8 = true) {
    TerminalInputParser parser(Description(), utf8);
    std::vector<Input> out;
    if (piece == 0) {
        parser.Feed(bytes, out);
    } else {
        for (size_t i = 0; i < bytes.size(); i += piece)
            parser.Feed(std::string_view(bytes).substr(i, piece), out);
    }
    parser.Expire(out);
    EXPECT_FALSE(parser.Pending());
    std::vector<std::string> names;
    for (const Input& in : out) names.push_back(Name(in));
    return names;
}

// X10 / normal mouse report of button byte b at 0-based (row, col).
std::string X10(int b, int row, int col) {
    return std::string("\033[M") + char(32 + b) + char(33 + col) + char(33 + row);
}

struct ParseCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> inputs;
};

TEST(TerminalInput, SequencesToKeysAndPresses) {
    const ParseCase cases[] = {
        // Cursor and editing keys, both introducers.
        {"csi arrows",
         "\033[A\033[B\033[C\033[D",
         {Key(kKeyUp), Key(kKeyDown), Key(kKeyRight), Key(kKeyLeft)}},
        {"ss3 arrows", "\033OB\033OD", {Key(kKeyDown), Key(kKeyLeft)}},
        {"home end both ways",
         "\033[H\033OF\033[4~\033[7~",
         {Key(kKeyHome), Key(kKeyEnd), Key(kKeyEnd), Key(kKeyHome)}},
        {"vt220 keys",
         "\033[2~\033[3~\033[5~\033[6~",
         {Key(kKeyInsert), Key(kKeyDelete), Key(kKeyPageUp), Key(kKeyPageDown)}},
        {"function keys",
         "\033OP\033OS\033[15~\033[17~\033[21~\033[23~\033[24~",
         {Key(kKeyF1), Key(kKeyF1 + 3), Key(kKeyF1 + 4), Key(kKeyF1 + 5), Key(kKeyF1 + 9), Key(kKeyF1 + 10),
          Key(kKeyF12)}},
        {"linux console function keys", "\033[[A\033[[E", {Key(kKeyF1), Key(kKeyF1 + 4)}},
        {"keypad enter", "\033OM", {Key(kKeyEnter)}},
        // The xterm modifier parameter.
        {"modifiers",
         "\033[1;2A\033[1;5D\033[1;3H\033[3;5~\033[1;6P\033[1;9B",
         {Key(kKeyUp, kShiftMask), Key(kKeyLeft, kCtrlMask), Key(kKeyHome, kAltMask),
          Key(kKeyDelete, kCtrlMask), Key(kKeyF1, kCtrlMask | kShiftMask), Key(kKeyDown, kAltMask)}},
        {"old xterm ss3 modifier", "\033O5A", {Key(kKeyUp, kCtrlMask)}},
        {"back tab", "\033[Z", {Key(kKeyTab, kShiftMask)}},
        // The description's own sequences win over the common forms.
        {"description",
         "\033[a\033[1~\033[7$",
         {Key(kKeyUp, kShiftMask), Key(kKeyHome), Key(kKeyHome, kShiftMask)}},
        // Alt: Esc before a character or a key.
        {"alt letters", "\033x\033X\0339", {Key('X', kAltMask), Key('X', kAltMask), Key('9', kAltMask)}},
        {"alt before a key", "\033\033[A\033\033OP", {Key(kKeyUp, kAltMask), Key(kKeyF1, kAltMask)}},
        {"escape then enter", "\033\r", {Key(kKeyEscape), Key(kKeyEnter)}},
        {"escape alone", "\033", {Key(kKeyEscape)}},
        {"two escapes", "\033\033", {Key(kKeyEscape), Key(kKeyEscape)}},
        {"escape then alt letter", "\033\033x", {Key(kKeyEscape), Key('X', kAltMask)}},
        {"alt bracket after the wait", "\033[", {Key('[', kAltMask)}},
        {"alt O after the wait", "\033O", {Key('O', kAltMask)}},
        // Characters and control bytes.
        {"controls",
         "\t\r\x7f\b\x01\x1a",
         {Key(kKeyTab), Key(kKeyEnter), Key(kKeyBackspace), Key(kKeyBackspace), Key(1, kCtrlMask),
          Key(26, kCtrlMask)}},
        {"no key for other controls", std::string("\0\x1c\x1d\x1f", 4), {}},
        {"letters", "aZ ", {Key('a'), Key('Z', kShiftMask), Key(' ')}},
        {"utf-8 to the code page", "\u00e9\u2591\u00a3", {Key(0x82), Key(0xB0), Key(0x9C)}},
        {"characters outside the code page", "\u20ac\U0001F600!", {Key('!')}},
        // Mouse, SGR 1006.
        {"sgr press", "\033[<0;11;4M", {PressAt(3, 10)}},
        {"sgr release, right button, wheel, motion",
         "\033[<0;11;4m\033[<2;1;1M\033[<64;1;1M\033[<32;5;5M",
         {}},
        {"sgr modifiers",
         "\033[<4;1;1M\033[<8;1;1M\033[<16;2;2M",
         {PressAt(0, 0, kShiftMask), PressAt(0, 0, kAltMask), PressAt(1, 1, kCtrlMask)}},
        {"sgr beyond column 223", "\033[<0;300;40M", {PressAt(39, 299)}},
        // Mouse, X10 / normal.
        {"x10 press", X10(0, 3, 10), {PressAt(3, 10)}},
        {"x10 release and wheel", X10(3, 3, 10) + X10(64, 0, 0) + X10(32, 1, 1), {}},
        {"x10 modifiers",
         X10(4, 0, 0) + X10(16, 2, 3),
         {PressAt(0, 0, kShiftMask), PressAt(2, 3, kCtrlMask)}},
        {"x10 then a key", X10(0, 0, 0) + "q", {PressAt(0, 0), Key('q')}},
        // Garbage: unknown sequences go whole, what follows is read.
        {"unknown csi", "\033[99zq\033[?1;2cw\033[1;2;3;4;5Xe", {Key('q'), Key('w'), Key('e')}},
        {"unknown ss3", "\033Ozq", {Key('q')}},
        {"broken csi", "\033[12\x01x", {Key(1, kCtrlMask), Key('x')}},
        {"sgr mouse with too few fields", "\033[<0;5Mq", {Key('q')}},
        {"overlong number", "\033[99999999999999~q", {Key('q')}},
        {"bad utf-8", "\xC3(\xE2\x82q\x80\xFF", {Key('('), Key('q')}},
        {"overlong utf-8", "\xC0\xAF\xE0\x80\xAFq", {Key('q')}},
    };
    for (const ParseCase& c : cases) {
        for (size_t piece : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
            SCOPED_TRACE(std::string(c.name) + " \"" + Printable(c.bytes) + "\" in pieces of " +
                         std::to_string(piece));
            EXPECT_EQ(Parse(c.bytes, piece), c.inputs);
        }
    }
}

// A sequence cut by a read is held, not taken for Esc and characters.
TEST(TerminalInput, CutSequencesWaitForTheirRest) {
    TerminalInputParser parser({}, true);
    std::vector<Input> out;
    for (const char* start : {"\033", "\033[", "\033[1;", "\033[<0;5", "\033[M ", "\033O", "\xE2\x96"}) {
        SCOPED_TRACE(Printable(start));
        parser.Feed(start, out);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(parser.Pending());
        parser.Reset();
    }
    parser.Feed("\033[1;", out);
    parser.Feed("5C", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Name(out[0]), Key(kKeyRight, kCtrlMask));
    EXPECT_FALSE(parser.Pending());
}

// A flood of parameter bytes never grows what is held without end.
TEST(TerminalInput, LongGarbageIsNotHeld) {
    TerminalInputParser parser({}, true);
    std::vector<Input> out;
    parser.Feed("\033[", out);
    for (int i = 0; i < 1000; ++i) parser.Feed("1;", out);
    parser.Feed("x", out);
    EXPECT_FALSE(parser.Pending());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(Name(out.back()), Key('x'));
}

// Outside a UTF-8 locale bytes are the locale's characters; a byte with no
// character there is a key with the meta bit (Alt).
TEST(TerminalInput, SingleByteLocale) {
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = before != nullptr ? before : "C";
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(Parse("a\xE1\xF8", 0, false),
              (std::vector<std::string>{Key('a'), Key('A', kAltMask), Key('X', kAltMask)}));
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace

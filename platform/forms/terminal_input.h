// Terminal input: the bytes a terminal sends turned into toolkit keys and
// mouse presses. Fed with whatever read() gave, in any pieces: a sequence cut
// between two reads is held until the rest comes.
//
// What it understands:
// - Characters: UTF-8 in a UTF-8 locale, otherwise the locale's single bytes;
//   both to their code page 437 byte (characters outside it are dropped). A
//   byte without a character of the locale is a key with the meta bit: Alt
//   and its low seven bits.
// - Control bytes: CR Enter, HT Tab, BS and DEL Backspace, the others of
//   1..26 Ctrl+letter; the rest of 0..31 are no key.
// - Escape sequences: those of the terminal's description (the key table),
//   then the common forms of ECMA-48 terminals: CSI and SS3 cursor and
//   function keys with the xterm modifier parameter, the VT220 numbered
//   keys, the Linux console's function keys. A complete CSI sequence that
//   names no key is dropped whole.
// - Alt: Esc followed at once by a key is that key with Alt (letters as
//   upper case).
// - Mouse reports of the left button's presses, in both encodings a
//   terminal may send: X10/normal (CSI M and three bytes) and SGR 1006
//   (CSI < b ; x ; y M). Releases, motion, wheel and other buttons are
//   dropped. Rows and columns are the terminal's, 0-based.
//
// An Esc at the end of what came may start a sequence whose rest is on its
// way: Pending() says so, and Expire() takes what is held as typed (a lone
// Esc is the Escape key) once the caller has waited long enough for more.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// forms.h first: its Kind::Frame would otherwise shadow the Frame type of
// backend.h.
#include "platform/forms.h"
#include "platform/forms/backend.h"

namespace qb::forms {

struct KeyName {
    int code = 0;   // toolkit key code
    int shift = 0;  // shift-state bits
};

// Escape sequences of a terminal description and the keys they stand for.
using KeyTable = std::map<std::string, KeyName, std::less<>>;

class TerminalInputParser {
public:
    TerminalInputParser(KeyTable keys, bool utf8) : keys_(std::move(keys)), utf8_(utf8) {}

    // Appends the inputs that `bytes` complete to `out`.
    void Feed(std::string_view bytes, std::vector<Input>& out);
    // Whether bytes are held for the rest of a sequence.
    bool Pending() const { return !held_.empty(); }
    // Takes what is held as typed: no more of it is coming.
    void Expire(std::vector<Input>& out);
    // Forgets what is held.
    void Reset() { held_.clear(); }

private:
    enum class Step : uint8_t { Done, NeedMore };

    void Parse(std::vector<Input>& out, bool final);
    Step One(std::string_view s, size_t& used, std::vector<Input>& out, bool final);
    Step Escape(std::string_view s, size_t& used, std::vector<Input>& out, bool final);
    Step Sequence(std::string_view s, size_t& used, KeyName& key, bool& isKey, std::vector<Input>& out);
    Step Character(std::string_view s, size_t& used, std::vector<Input>& out, bool final);

    KeyTable keys_;
    bool utf8_;
    std::string held_;
};

}  // namespace qb::forms

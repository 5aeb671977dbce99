#include "platform/forms/terminal_input.h"

#include <algorithm>
#include <cctype>
#include <cwchar>

#include "platform/common/ascii.h"
#include "platform/forms.h"
#include "platform/forms/cp437_glyphs.h"

namespace qb::forms {
namespace {

constexpr char kEsc = '\033';
// Longest CSI sequence taken as one; a longer run of parameter bytes is
// garbage and is dropped, so a flood of them cannot grow the held bytes.
constexpr size_t kMaxSequence = 64;

Input KeyInput(int code, int shift) {
    Input in;
    in.type = Input::Type::Key;
    in.code = code;
    in.shift = shift;
    return in;
}

// The xterm modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
int Modifiers(int parameter) {
    int bits = parameter > 1 ? parameter - 1 : 0;
    return ((bits & 1) ? kShiftMask : 0) | ((bits & (2 | 8)) ? kAltMask : 0) | ((bits & 4) ? kCtrlMask : 0);
}

// The modifier bits of a mouse report's button byte.
int MouseModifiers(int button) {
    return ((button & 4) ? kShiftMask : 0) | ((button & 8) ? kAltMask : 0) | ((button & 16) ? kCtrlMask : 0);
}

// A press of the left button: no release (3), no other button, no motion
// (32), no wheel (64).
bool LeftPress(int button) { return (button & (3 | 32 | 64)) == 0; }

void AddPress(std::vector<Input>& out, int row, int col, int button) {
    if (!LeftPress(button) || row < 0 || col < 0) return;
    Input in;
    in.type = Input::Type::Mouse;
    in.code = 1;
    in.row = row;
    in.col = col;
    in.shift = MouseModifiers(button);
    out.push_back(in);
}

// Final byte of CSI or SS3 to a cursor or F1..F4 key; 0 when none.
int LetterKey(char f) {
    switch (f) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return kKeyF1;
    case 'Q': return kKeyF1 + 1;
    case 'R': return kKeyF1 + 2;
    case 'S': return kKeyF1 + 3;
    default: return 0;
    }
}

// The VT220 numbered keys (CSI n ~); 0 when none.
int NumberedKey(int n) {
    switch (n) {
    case 1:
    case 7: return kKeyHome;
    case 2: return kKeyInsert;
    case 3: return kKeyDelete;
    case 4:
    case 8: return kKeyEnd;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    default: break;
    }
    if (n >= 11 && n <= 15) return kKeyF1 + (n - 11);
    if (n >= 17 && n <= 21) return kKeyF1 + 5 + (n - 17);
    if (n == 23 || n == 24) return kKeyF1 + 10 + (n - 23);
    return 0;
}

// Semicolon-separated decimal parameters; false when anything else is in
// them (private markers, sub-parameters) or a number runs too long.
bool Numbers(std::string_view text, std::vector<int>& out) {
    out.assign(1, -1);
    for (char c : text) {
        if (c == ';') {
            out.push_back(-1);
        } else if (c >= '0' && c <= '9') {
            int& n = out.back();
            if (n > 99999) return false;
            n = (n < 0 ? 0 : n * 10) + (c - '0');
        } else {
            return false;
        }
    }
    return true;
}

int Param(const std::vector<int>& p, size_t i, int fallback) {
    return i < p.size() && p[i] >= 0 ? p[i] : fallback;
}

// A typed character below 128 as its key.
void AddCharacter(std::vector<Input>& out, int c) {
    if (c == '\r') {
        out.push_back(KeyInput(kKeyEnter, 0));
    } else if (c == '\t') {
        out.push_back(KeyInput(kKeyTab, 0));
    } else if (c == 8 || c == 127) {
        out.push_back(KeyInput(kKeyBackspace, 0));
    } else if (c >= 1 && c <= 26) {
        out.push_back(KeyInput(c, kCtrlMask));  // Ctrl+I, M, H are Tab, Enter, Backspace
    } else if (c < 32) {
        // Ctrl+@, Ctrl+\ and the like: no key of the toolkit.
    } else {
        out.push_back(KeyInput(c, std::isupper(c) ? kShiftMask : 0));
    }
}

void AddUnicode(std::vector<Input>& out, char32_t u) {
    if (u < 128) {
        AddCharacter(out, int(u));
        return;
    }
    int b = cp437::FromUnicode(u);
    if (b >= 0) out.push_back(KeyInput(b, 0));
}

}  // namespace

void TerminalInputParser::Feed(std::string_view bytes, std::vector<Input>& out) {
    held_.append(bytes);
    Parse(out, false);
}

void TerminalInputParser::Expire(std::vector<Input>& out) { Parse(out, true); }

void TerminalInputParser::Parse(std::vector<Input>& out, bool final) {
    std::string_view s = held_;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t used = 0;
        if (One(s.substr(pos), used, out, final) == Step::NeedMore) break;
        pos += used;
    }
    held_.erase(0, pos);
}

TerminalInputParser::Step TerminalInputParser::One(std::string_view s, size_t& used, std::vector<Input>& out,
                                                   bool final) {
    if (s[0] == kEsc) return Escape(s, used, out, final);
    return Character(s, used, out, final);
}

TerminalInputParser::Step TerminalInputParser::Escape(std::string_view s, size_t& used,
                                                      std::vector<Input>& out, bool final) {
    used = 1;
    if (s.size() == 1) {
        if (!final) return Step::NeedMore;
        out.push_back(KeyInput(kKeyEscape, 0));
        return Step::Done;
    }
    KeyName key;
    bool isKey = false;
    size_t n = 0;
    Step step = Sequence(s, n, key, isKey, out);
    if (step == Step::NeedMore && !final) return Step::NeedMore;
    if (step == Step::Done && n > 0) {
        used = n;
        if (isKey) out.push_back(KeyInput(key.code, key.shift));
        return Step::Done;
    }
    if (s[1] == kEsc) {
        // Esc before a key's sequence: the key with Alt.
        step = Sequence(s.substr(1), n, key, isKey, out);
        if (step == Step::NeedMore && !final) return Step::NeedMore;
        if (step == Step::Done && n > 0 && isKey) {
            used = 1 + n;
            out.push_back(KeyInput(key.code, key.shift | kAltMask));
            return Step::Done;
        }
        if (step == Step::Done && n > 0) {
            used = 1 + n;  // a mouse report or a dropped sequence: the Esc goes with it
            return Step::Done;
        }
    }
    unsigned char next = uint8_t(s[1]);
    if (next > 32 && next < 127) {
        used = 2;
        out.push_back(KeyInput(ascii::Upper(next), kAltMask));
        return Step::Done;
    }
    out.push_back(KeyInput(kKeyEscape, 0));
    return Step::Done;
}

// One escape sequence at the start of `s` (which starts with Esc). Done with `used` 0: no sequence starts
// here. Done with `isKey` false: a mouse report (its press, if any, added to `out`) or a sequence that names
// no key, both taken whole.
TerminalInputParser::Step TerminalInputParser::Sequence(std::string_view s, size_t& used, KeyName& key,
                                                        bool& isKey, std::vector<Input>& out) {
    used = 0;
    isKey = false;
    if (s.size() < 2) return Step::NeedMore;
    // The terminal's own sequences first, the longest that matches.
    size_t best = 0;
    bool longer = false;
    for (const auto& [seq, name] : keys_) {
        if (s.size() >= seq.size()) {
            if (seq.size() > best && s.compare(0, seq.size(), seq) == 0) {
                best = seq.size();
                key = name;
            }
        } else if (seq.compare(0, s.size(), s) == 0) {
            longer = true;
        }
    }
    if (best > 0) {
        used = best;
        isKey = true;
        return Step::Done;
    }
    const char kind = s[1];
    if (kind != '[' && kind != 'O') return longer ? Step::NeedMore : Step::Done;
    if (s.size() < 3) return Step::NeedMore;

    if (kind == 'O') {
        // SS3, with an old xterm's modifier digit before the final byte.
        size_t f = 2;
        int mods = 0;
        if (s[2] >= '1' && s[2] <= '9') {
            if (s.size() < 4) return Step::NeedMore;
            mods = Modifiers(s[2] - '0');
            f = 3;
        }
        used = f + 1;
        int code = s[f] == 'M' ? kKeyEnter : LetterKey(s[f]);
        if (code != 0) {
            key = {code, mods};
            isKey = true;
        }
        return Step::Done;
    }

    if (s[2] == 'M') {
        // X10 / normal mouse report: button, column and row, each + 32.
        if (s.size() < 6) return Step::NeedMore;
        used = 6;
        AddPress(out, int(uint8_t(s[5])) - 33, int(uint8_t(s[4])) - 33, int(uint8_t(s[3])) - 32);
        return Step::Done;
    }
    if (s[2] == '[') {
        // The Linux console's F1..F5: CSI [ A .. E.
        if (s.size() < 4) return Step::NeedMore;
        used = 4;
        if (s[3] >= 'A' && s[3] <= 'E') {
            key = {kKeyF1 + (s[3] - 'A'), 0};
            isKey = true;
        }
        return Step::Done;
    }

    // CSI: parameter bytes, intermediate bytes, one final byte.
    // Cut at the same length however the bytes came in pieces.
    size_t i = 2;
    const size_t end = std::min(s.size(), kMaxSequence);
    while (i < end && uint8_t(s[i]) >= 0x30 && uint8_t(s[i]) <= 0x3F) ++i;
    while (i < end && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) <= 0x2F) ++i;
    if (i >= kMaxSequence) {
        used = i;  // garbage: dropped
        return Step::Done;
    }
    if (i == s.size()) return Step::NeedMore;
    const unsigned char f = uint8_t(s[i]);
    if (f < 0x40 || f > 0x7E) {
        used = i;  // not a sequence after all: the introducer is dropped, the byte read as itself
        return Step::Done;
    }
    used = i + 1;
    std::string_view params = s.substr(2, i - 2);
    std::vector<int> p;
    if (!params.empty() && params[0] == '<') {
        // SGR mouse report: button ; column ; row, then M (press) or m (release).
        if (f == 'M' && Numbers(params.substr(1), p) && p.size() == 3) {
            AddPress(out, Param(p, 2, 0) - 1, Param(p, 1, 0) - 1, Param(p, 0, 3));
        }
        return Step::Done;
    }
    if (!Numbers(params, p)) return Step::Done;
    int code = 0;
    int mods = Modifiers(Param(p, 1, 1));
    if (f == '~') {
        code = NumberedKey(Param(p, 0, 0));
    } else if (f == 'Z') {
        code = kKeyTab;
        mods |= kShiftMask;
    } else {
        code = LetterKey(char(f));
    }
    if (code != 0) {
        key = {code, mods};
        isKey = true;
    }
    return Step::Done;
}

TerminalInputParser::Step TerminalInputParser::Character(std::string_view s, size_t& used,
                                                         std::vector<Input>& out, bool final) {
    used = 1;
    const unsigned char c = uint8_t(s[0]);
    if (c < 0x80) {
        AddCharacter(out, c);
        return Step::Done;
    }
    if (!utf8_) {
        wint_t w = btowc(c);
        if (w != WEOF) {
            AddUnicode(out, char32_t(w));
        } else {
            // No character of the locale: a key with the meta bit set.
            int low = c & 0x7F;
            if (low > 32 && low < 127) out.push_back(KeyInput(ascii::Upper(low), kAltMask));
        }
        return Step::Done;
    }
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0) return Step::Done;  // not a lead byte: dropped
    char32_t u = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if (k >= s.size()) return final ? Step::Done : Step::NeedMore;
        const unsigned char d = uint8_t(s[k]);
        if ((d & 0xC0) != 0x80) return Step::Done;  // cut short: the lead byte is dropped
        u = (u << 6) | (d & 0x3F);
    }
    used = len;
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < kLeast[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return Step::Done;
    AddUnicode(out, u);
    return Step::Done;
}

}  // namespace qb::forms

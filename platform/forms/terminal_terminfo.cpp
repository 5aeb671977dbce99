#include "platform/forms/terminal_terminfo.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/common/escape.h"
#include "platform/forms.h"

// Alone in this file: term.h defines a macro for every capability name.
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

namespace qb::forms::terminfo {
namespace {

// Padding ("$<5>") is for real serial terminals, which nothing here drives.
std::string WithoutPadding(const char* s) {
    std::string out;
    if (s == nullptr) return out;
    for (const char* p = s; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end != '\0' && *end != '>') ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string String(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return WithoutPadding(s);
}

// A parameterised capability filled in ("" when the terminal has none).
std::string Filled(const char* name, int a, int b = 0) {
    char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return {};
    return WithoutPadding(tiparm(cap, a, b));
}

void AddKey(KeyTable& keys, const std::string& seq, int code, int shift) {
    // Single bytes (Backspace as DEL or BS, Enter as CR) are read as the
    // characters they are; only escape sequences need the table.
    if (seq.size() < 2 || seq[0] != '\033') return;
    keys.emplace(seq, KeyName{code, shift});
}

KeyTable Keys() {
    KeyTable keys;
    static const struct {
        const char* cap;
        int code;
        int shift;
    } kNamed[] = {
        {"kcuu1", kKeyUp, 0},        {"kcud1", kKeyDown, 0},         {"kcub1", kKeyLeft, 0},
        {"kcuf1", kKeyRight, 0},     {"khome", kKeyHome, 0},         {"kend", kKeyEnd, 0},
        {"kpp", kKeyPageUp, 0},      {"knp", kKeyPageDown, 0},       {"kich1", kKeyInsert, 0},
        {"kdch1", kKeyDelete, 0},    {"kbs", kKeyBackspace, 0},      {"kent", kKeyEnter, 0},
        {"ka1", kKeyHome, 0},        {"kc1", kKeyEnd, 0},            {"ka3", kKeyPageUp, 0},
        {"kc3", kKeyPageDown, 0},    {"kfnd", kKeyHome, 0},          {"kslt", kKeyEnd, 0},
        {"kcbt", kKeyTab, kShiftMask}, {"kri", kKeyUp, kShiftMask},  {"kind", kKeyDown, kShiftMask},
        {"kLFT", kKeyLeft, kShiftMask}, {"kRIT", kKeyRight, kShiftMask}, {"kHOM", kKeyHome, kShiftMask},
        {"kEND", kKeyEnd, kShiftMask}, {"kPRV", kKeyPageUp, kShiftMask}, {"kNXT", kKeyPageDown, kShiftMask},
        {"kIC", kKeyInsert, kShiftMask}, {"kDC", kKeyDelete, kShiftMask},
    };
    for (const auto& k : kNamed) AddKey(keys, String(k.cap), k.code, k.shift);

    // F13.. are F1..F12 with Shift, then Ctrl, Ctrl+Shift, Alt (xterm).
    static const int kGroups[5] = {0, kShiftMask, kCtrlMask, kCtrlMask | kShiftMask, kAltMask};
    for (int n = 0; n < 60; ++n) {
        std::string cap = "kf" + std::to_string(n + 1);
        AddKey(keys, String(cap.c_str()), kKeyF1 + n % 12, kGroups[n / 12]);
    }

    // Keys with modifiers that have no standard name (Ctrl+Up, Alt+Home, ...)
    // are named in the description's extensions: kUP5 is Up with Ctrl, the
    // digit the xterm modifier number (1 + Shift 1, Alt 2, Ctrl 4).
    static const std::pair<const char*, int> kBases[] = {
        {"kUP", kKeyUp},    {"kDN", kKeyDown}, {"kLFT", kKeyLeft},   {"kRIT", kKeyRight},
        {"kHOM", kKeyHome}, {"kEND", kKeyEnd}, {"kPRV", kKeyPageUp}, {"kNXT", kKeyPageDown},
        {"kIC", kKeyInsert}, {"kDC", kKeyDelete},
    };
    for (const auto& [base, key] : kBases) {
        for (int n = 2; n <= 7; ++n) {
            int bits = n - 1;
            int shift = ((bits & 1) ? kShiftMask : 0) | ((bits & 2) ? kAltMask : 0) |
                        ((bits & 4) ? kCtrlMask : 0);
            AddKey(keys, String((std::string(base) + char('0' + n)).c_str()), key, shift);
        }
    }
    return keys;
}

// Palette colours in the terminal's numbering: the ANSI order (black, red,
// green, yellow, blue, magenta, cyan, white), +8 the bright ones.
void Colours(Description& d) {
    int colors = tigetnum("colors");
    d.colors = colors >= 16 ? 16 : colors >= 8 ? 8 : 0;
    if (String("setaf").empty() || String("setab").empty()) d.colors = 0;
    for (int n = 0; n < d.colors; ++n) {
        d.foreground[n] = Filled("setaf", n);
        d.background[n] = Filled("setab", n);
    }
}

void Mouse(Description& d) {
    std::string kmous = String("kmous");
    std::string xm = String("XM");
    if (!xm.empty()) {
        d.mouseOn = Filled("XM", 1);
        d.mouseOff = Filled("XM", 0);
    } else if (kmous == "\033[<") {
        // Reports in the SGR encoding: presses beyond column 223 and all
        // releases are told apart.
        d.mouseOn = "\033[?1006;1000h";
        d.mouseOff = "\033[?1006;1000l";
    } else if (!kmous.empty()) {
        d.mouseOn = "\033[?1000h";
        d.mouseOff = "\033[?1000l";
    }
}

// A row or column number (1 and up), without the formatting machinery of
// printf: cursor jumps are written several times a frame.
void AppendDecimal(std::string& out, int n) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) out += digits[--count];
}

}  // namespace

std::string Quoted(std::string_view name) {
    std::string out = "\"";
    AppendEscaped(out, name, true);
    return out + "\"";
}

bool Known(const char* name, int fd) {
    TERMINAL* current = cur_term;
    int status = 0;
    bool known = setupterm(name, fd, &status) == OK;
    if (known) del_curterm(cur_term);
    set_curterm(current);
    return known;
}

bool CanPlaceCursor(const char* name, int fd) {
    TERMINAL* current = cur_term;
    int status = 0;
    if (setupterm(name, fd, &status) != OK) return false;
    char* cup = tigetstr("cup");
    bool can = cup != nullptr && cup != reinterpret_cast<char*>(-1) && tigetflag("hc") <= 0;
    del_curterm(cur_term);
    set_curterm(current);
    return can;
}

bool Load(const char* name, int fd, Description& d) {
    // Looked up first: the library prints to the terminal for an unknown
    // type when asked without a status to fill in, and leaks what it began.
    if (!Known(name, fd)) return false;
    Unload(d);
    int status = 0;
    if (setupterm(name, fd, &status) != OK) return false;

    static const std::pair<std::string Description::*, const char*> kStrings[] = {
        {&Description::clear, "clear"},       {&Description::sgr0, "sgr0"},
        {&Description::bold, "bold"},         {&Description::reverse, "rev"},
        {&Description::underline, "smul"},    {&Description::acsOn, "smacs"},
        {&Description::acsOff, "rmacs"},      {&Description::acsMap, "acsc"},
        {&Description::enterScreen, "smcup"}, {&Description::leaveScreen, "rmcup"},
        {&Description::keypadOn, "smkx"},     {&Description::keypadOff, "rmkx"},
        {&Description::cursorOff, "civis"},   {&Description::cursorOn, "cnorm"},
    };
    d = Description{};
    for (const auto& [field, cap] : kStrings) d.*field = String(cap);
    Colours(d);
    Mouse(d);
    d.cursorAddress = !String("cup").empty() && tigetflag("hc") <= 0;
    d.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    d.keys = Keys();
    d.entry = cur_term;
    d.cup = tigetstr("cup");
    if (d.cup == reinterpret_cast<char*>(-1)) d.cup = nullptr;
    d.cupAnsi = d.cup != nullptr && std::strcmp(d.cup, "\033[%i%p1%d;%p2%dH") == 0;
    return true;
}

void Unload(Description& d) {
    if (d.entry == nullptr) return;
    auto* entry = static_cast<TERMINAL*>(d.entry);
    if (cur_term != entry) set_curterm(entry);
    del_curterm(entry);
    d.entry = nullptr;
    d.cup = nullptr;
    d.cupAnsi = false;
}

std::string Cup(const Description& d, int row, int col) {
    if (d.entry == nullptr || d.cup == nullptr) return {};
    // Nearly every terminal takes the ECMA-48 form: written here directly,
    // since it is asked for at every jump of every frame.
    if (d.cupAnsi) {
        std::string out = "\033[";
        AppendDecimal(out, row + 1);
        out += ';';
        AppendDecimal(out, col + 1);
        out += 'H';
        return out;
    }
    auto* entry = static_cast<TERMINAL*>(d.entry);
    if (cur_term != entry) set_curterm(entry);
    return WithoutPadding(tiparm(d.cup, row, col));
}

}  // namespace qb::forms::terminfo

#include "core/command_line.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "core/app_state.h"
#include "platform/common/ascii.h"
#include "platform/common/ports_and_speeds.h"

namespace qb {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string JoinArguments(int argc, const char* const* argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

bool NormaliseTail(AppState& app, std::string_view rawTail) {
    std::size_t first = rawTail.find_first_not_of(' ');
    std::size_t last = rawTail.find_last_not_of(' ');
    std::string tail;
    if (first != std::string_view::npos) tail = rawTail.substr(first, last - first + 1);
    app.TypedTail = tail;
    tail = ascii::Upper(tail);
    app.CommandTail = tail;
    app.NormalisedTail = tail;
    return tail.find("/?") != std::string::npos;
}

void PrintUsage(const AppState& app) {
    const std::string lines[] = {
        "",
        "",
        "Using the Quillbeam for DOS Version " + app.VersionText,
        "",
        "",
        "Syntex",
        "        QUILLBEAM [drive:][path][filename] [/COMn] [/speed]",
        "",
        "e.g.",
        "        C:\\>QUILLBEAM HELLO.TXT /COM1 /300",
        "",
        "        C:\\>QUILLBEAM D:\\MSG\\WELCOME.TXT /COM2 /2400",
        "",
        "",
        kMakerNotice,
    };
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

namespace {

// How the number reading of the /GD switch went over a text.
struct NumberRead {
    double value = 0.0;     // 0 when no digit was read
    std::size_t end = 0;    // just past the last character of the number (a
                            // dangling exponent or sign is not part of it)
    bool digits = false;    // a digit was read
    bool blanks = false;    // blanks, tabs or line feeds were skipped before `end`
};

// The one grammar of the /GD number: blanks, tabs and line feeds are
// skipped, then sign, digits, decimal point and exponent (E or D, either
// case) are read up to the first character that cannot continue the number.
NumberRead ReadNumber(std::string_view text) {
    NumberRead read;
    std::string number;
    std::string::size_type kept = 0;  // how much of `number` ends at read.end
    bool seenPoint = false, seenExponent = false, skipped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            skipped = true;
            continue;
        }
        char u = ascii::Upper(c);
        bool lastWasExponent = !number.empty() && number.back() == 'E';
        bool dangling = false;  // a sign or exponent that needs more to count
        if (u >= '0' && u <= '9') {
            read.digits = true;
        } else if ((u == '+' || u == '-') && (number.empty() || lastWasExponent)) {
            dangling = true;
        } else if (u == '.' && !seenPoint && !seenExponent) {
            seenPoint = true;
        } else if ((u == 'E' || u == 'D') && read.digits && !seenExponent) {
            seenExponent = true;
            u = 'E';
            dangling = true;
        } else {
            break;
        }
        number += u;
        if (!dangling) {
            kept = number.size();
            read.end = i + 1;
            read.blanks = read.blanks || skipped;
        }
    }
    // A dangling exponent or sign adds nothing.
    number.resize(kept);
    if (read.digits) read.value = std::strtod(number.c_str(), nullptr);
    return read;
}

// The whole of `s` is a number (the text of a /GD switch word): nothing
// skipped, nothing left over, nothing dangling.
bool IsNumberText(std::string_view s) {
    NumberRead read = ReadNumber(s);
    return read.digits && !read.blanks && read.end == s.size();
}

}  // namespace

bool IsSwitchWord(std::string_view word) {
    if (ports::NameIndex(word) >= 0 || ports::SpeedIndex(word) >= 0 || word == "?") return true;
    return word.size() > 2 && word.substr(0, 2) == "GD" && IsNumberText(word.substr(2));
}

std::size_t FindSwitchStart(std::string_view tail) {
    bool firstWord = true;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c == ' ') {
            // A blank ends the first word once something has been seen.
            if (i > 0) firstWord = false;
            continue;
        }
        if (c != '/') continue;
        bool startsWord = i == 0 || tail[i - 1] == ' ';
        if (startsWord && !firstWord) return i;
        std::size_t end = tail.find_first_of("/ ", i + 1);
        std::string_view word =
            tail.substr(i + 1, (end == std::string_view::npos ? tail.size() : end) - (i + 1));
        if (IsSwitchWord(word)) return i;
    }
    return std::string_view::npos;
}

namespace {

// The file name as the user typed it, where it names something that exists:
// with t1.msg and T1.MSG side by side, typing t1.msg means t1.msg. Otherwise
// the upper-cased name stays, and opening it searches without regard to case.
std::string TypedNameIfItExists(const std::string& upperName, const std::string& typed) {
    return typed != upperName && Exists(typed) ? typed : upperName;
}

// The upper-cased name as it was typed, where CommandTail is still the tail
// NormaliseTail made.
std::string AsTypedName(const AppState& app, const std::string& upperName) {
    if (app.NormalisedTail != app.CommandTail) return upperName;
    return app.TypedTail.substr(0, upperName.size());
}

}  // namespace

namespace {

// The file name at the front of CommandTail, upper-cased as the tail is.
std::string UpperNameInTail(const AppState& app) {
    std::string name = app.CommandTail.substr(0, FindSwitchStart(app.CommandTail));
    std::size_t last = name.find_last_not_of(' ');
    name.erase(last == std::string::npos ? 0 : last + 1);
    return name;
}

}  // namespace

std::string MessageFileNameInTail(const AppState& app) {
    std::string name = UpperNameInTail(app);
    return TypedNameIfItExists(name, AsTypedName(app, name));
}

void SplitCommandTail(AppState& app) {
    std::size_t p = FindSwitchStart(app.CommandTail);
    app.TypedFileName = AsTypedName(app, UpperNameInTail(app));
    app.FileNamePart = MessageFileNameInTail(app);
    app.CommandTail.erase(0, p == std::string::npos ? app.CommandTail.size() : p);
}

double NumericValue(std::string_view text) { return ReadNumber(text).value; }
}  // namespace qb

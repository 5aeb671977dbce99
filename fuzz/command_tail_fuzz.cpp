// The command tail (core/command_line.h): normalising it, finding where its
// switches begin, cutting the file name off, and the number of /GD.
//
// NormaliseTail leaves no blank at either end and no small letter and says
// whether "/?" is there; SplitCommandTail cuts at FindSwitchStart, which
// stops at the first "/" that starts a word other than the first or a switch
// word, so the file name part holds no such "/"; NumericValue is never NaN,
// ignores letter case, negates under a leading "-" and agrees with strtod on
// the number of a /GD switch word.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/command_line.h"
#include "fuzz/fuzz_support.h"

namespace {

using qb::fuzz::Show;
using qb::fuzz::WithCase;
constexpr std::size_t npos = std::string_view::npos;

// Same value, -0 and 0 alike.
bool Same(double a, double b) { return a == b; }

void CheckTail(std::string_view raw) {
    qb::AppState app;
    const bool help = qb::NormaliseTail(app, raw);
    const std::string tail = app.CommandTail;
    const std::string got = Show(raw) + " gave " + Show(tail);
    FUZZ_CHECK(tail.empty() || (tail.front() != ' ' && tail.back() != ' '), got);
    FUZZ_CHECK(tail.find_first_of("abcdefghijklmnopqrstuvwxyz") == npos, got);
    FUZZ_CHECK(help == (tail.find("/?") != npos), got);
    // Nothing but the ends removed.
    FUZZ_CHECK(std::string_view(WithCase(raw, true)).find(tail) != npos, got);
    FUZZ_CHECK(qb::NormaliseTail(app, tail) == help && app.CommandTail == tail,
               got + ", normalised again differs");

    const std::size_t start = qb::FindSwitchStart(tail);
    qb::SplitCommandTail(app);
    const std::string& name = app.FileNamePart;
    const std::string& switches = app.CommandTail;
    const std::string split = got + ", split into " + Show(name) + " and " + Show(switches);
    if (start == npos) {
        FUZZ_CHECK(name == tail && switches.empty(), split);
        return;
    }
    FUZZ_CHECK(start < tail.size() && tail[start] == '/', split);
    FUZZ_CHECK(switches == tail.substr(start), split);
    std::string before = tail.substr(0, start);
    before.erase(before.find_last_not_of(' ') + 1);
    FUZZ_CHECK(name == before, split);
    // The "/" starts a word other than the first (the tail begins with no blank) or a switch word.
    const std::size_t end = tail.find_first_of("/ ", start + 1);
    const std::string word = tail.substr(start + 1, (end == npos ? tail.size() : end) - start - 1);
    FUZZ_CHECK((start > 0 && tail[start - 1] == ' ') || qb::IsSwitchWord(word), split);
    FUZZ_CHECK(qb::FindSwitchStart(name) == npos, split + ": the file name holds a switch start");
}

void CheckNumber(std::string_view text) {
    const double value = qb::NumericValue(text);
    const std::string got = Show(text) + " gave " + std::to_string(value);
    FUZZ_CHECK(!std::isnan(value), got);
    FUZZ_CHECK(Same(value, qb::NumericValue(WithCase(text, true))), got + ", upper case differs");
    FUZZ_CHECK(Same(value, qb::NumericValue(WithCase(text, false))), got + ", lower case differs");
    if (text.find_first_of("0123456789") == npos) FUZZ_CHECK(value == 0.0, got);
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first != npos && ((text[first] >= '0' && text[first] <= '9') || text[first] == '.'))
        FUZZ_CHECK(Same(qb::NumericValue("-" + std::string(text)), -value), got + ", negated differs");
    // The number of a /GD switch word is whole: NumericValue reads all of it.
    const std::string upper = WithCase(text, true);
    if (upper.size() > 2 && upper.compare(0, 2, "GD") == 0 && qb::IsSwitchWord(upper)) {
        std::string number = upper.substr(2);
        for (char& c : number)
            if (c == 'D') c = 'E';
        FUZZ_CHECK(Same(qb::NumericValue(upper.substr(2)), std::strtod(number.c_str(), nullptr)),
                   got + ", strtod reads " + number + " otherwise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckTail(text);
    CheckNumber(text);
    return 0;
}

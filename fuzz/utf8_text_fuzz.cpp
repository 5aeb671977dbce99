// UTF-8 message text to code page 437 (platform/common/cp437.h): a line
// converts exactly when no problem is found in it; what converts maps back,
// byte by byte through the one table, to the very text it came from (so no
// overlong form, surrogate or stray byte is ever taken); a problem's place
// is the first one, its column counts characters, and a conversion cut at
// n characters is the first n of the whole one.
//
// Input: byte 0 picks the cut; the rest is one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/common/cp437.h"

namespace {

namespace cp = qb::cp437;
using qb::fuzz::Show;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string about = Show(line.substr(0, 200));

    std::string out;
    cp::Utf8Problem problem;
    const bool converted = cp::Utf8ToCp437(line, out, problem);
    cp::Utf8Problem found;
    const bool any = cp::FindUtf8Problem(line, 0, 1, found);
    FUZZ_CHECK(converted != any, about + ": converted and a problem found disagree");

    if (converted) {
        std::string back;
        for (char c : out) cp::AppendUtf8(back, cp::TextChar(static_cast<uint8_t>(c)));
        FUZZ_CHECK(back == line, about + ": maps back to " + Show(back.substr(0, 200)));
    } else {
        FUZZ_CHECK(found.offset == problem.offset && found.column == problem.column &&
                       found.invalid == problem.invalid,
                   about + ": two places for the first problem");
        FUZZ_CHECK(problem.offset < line.size(), about + ": a place past the line");
        // Everything before it converts, one character a column.
        std::string before;
        cp::Utf8Problem none;
        FUZZ_CHECK(cp::Utf8ToCp437(std::string_view(line).substr(0, problem.offset), before, none),
                   about + ": the text before the problem does not convert");
        FUZZ_CHECK(before.size() + 1 == problem.column, about + ": column " + std::to_string(problem.column));
        FUZZ_CHECK(before == out, about + ": the output stops at the problem");
        if (!problem.invalid) FUZZ_CHECK(cp::TextByte(problem.ch) < 0, about + ": the character has a form");
        const std::string said = cp::Describe(problem);
        for (unsigned char c : said)
            FUZZ_CHECK(c >= 0x20 && c != 0x7F, about + ": a control byte in " + Show(said));
    }

    // A cut conversion is the front of the whole one.
    const std::size_t cut = data[0];
    std::string front;
    cp::Utf8Problem p2;
    const bool frontOk = cp::Utf8ToCp437(line, front, p2, cut);
    FUZZ_CHECK(front.size() <= cut, about + ": more than " + std::to_string(cut) + " characters");
    if (converted) FUZZ_CHECK(frontOk && front == out.substr(0, cut), about + ": the cut is not the front");
    if (frontOk && !converted)
        FUZZ_CHECK(front.size() == cut && problem.column > cut, about + ": cut past a problem");
    return 0;
}

// The program's long options (ParseLongOptions, from users, scripts and
// units): the options end where the command tail begins, at the first
// argument that is no option or after a lone "--", and the tail is left
// as it is; an accepted command line written out again reads back the same;
// a refusal names the first bad argument in one line and reads nothing after
// it, so cutting the arguments there gives the same error.
//
// Input: the arguments, each ended by a NUL byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/long_options.h"
#include "fuzz/fuzz_support.h"

namespace {

using qb::LongOptions;
using qb::fuzz::ArgumentsOf;
using qb::fuzz::Joined;
using qb::fuzz::Show;

constexpr std::size_t kMaxArguments = 64;

struct Parsed {
    bool ok = false;
    LongOptions options;
    std::string error;
};

Parsed Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"quillbeam"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    Parsed p;
    p.ok = qb::ParseLongOptions(static_cast<int>(args.size() + 1), argv.data(), p.options, p.error);
    return p;
}

// Every setting as options, in a fixed order.
std::vector<std::string> Written(const LongOptions& o) {
    std::vector<std::string> args;
    if (o.help) args.push_back("--help");
    if (o.version) args.push_back("--version");
    if (o.plain) args.push_back("--plain");
    if (o.json) args.push_back("--json");
    if (o.text.verbose) args.push_back("--verbose");
    if (o.text.onFailure == qb::text::OnFailure::Abort) args.push_back("--on-failure=abort");
    if (o.text.rounds != 1) args.push_back("--rounds=" + std::to_string(o.text.rounds));
    if (!o.trace.empty()) args.push_back("--trace=" + o.trace);
    if (!o.device.empty()) args.push_back("--device=" + o.device);
    if (!o.metrics.empty()) args.push_back("--metrics=" + o.metrics);
    if (o.file.check) args.push_back("--check");
    if (o.file.encoding == qb::TextEncoding::Utf8) args.push_back("--encoding=utf-8");
    return args;
}

bool IsOption(std::string_view arg) { return arg.substr(0, 2) == "--" || arg == "-h" || arg == "-V"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args = ArgumentsOf(data, size, kMaxArguments);
    const Parsed p = Parse(args);
    const std::string about = Joined(args);
    const int argc = static_cast<int>(args.size() + 1);

    if (!p.ok) {
        std::size_t feeds = 0;
        for (const std::string& a : args) feeds += a.find('\n') != std::string::npos;
        FUZZ_CHECK(!p.error.empty() && (feeds > 0 || p.error.find('\n') == std::string::npos),
                   about + ": " + Show(p.error));
        // Nothing after the refused argument is read: the shortest prefix of
        // the arguments that is refused is refused in the same words.
        for (std::size_t n = 1; n <= args.size(); ++n) {
            const std::vector<std::string> head(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(n));
            const Parsed cut = Parse(head);
            if (cut.ok) continue;
            FUZZ_CHECK(cut.error == p.error, about + ": " + Show(p.error) + ", cut to " + Joined(head) +
                                                 ": " + Show(cut.error));
            break;
        }
        return 0;
    }

    const LongOptions& o = p.options;
    const int tail = o.firstTailArgument;
    FUZZ_CHECK(tail >= 1 && tail <= argc, about + ": the tail begins at " + std::to_string(tail));
    // Before the tail only options, and "--" only as the last of them.
    for (int i = 1; i < tail; ++i) {
        const std::string& arg = args[static_cast<std::size_t>(i - 1)];
        FUZZ_CHECK(IsOption(arg), about + ": " + Show(arg) + " taken as an option");
        FUZZ_CHECK(arg != "--" || i == tail - 1, about + ": options go on after \"--\"");
    }
    // The tail begins at an argument that is no option, unless "--" ended them.
    const bool endedByDashes = tail >= 2 && args[static_cast<std::size_t>(tail - 2)] == "--";
    if (tail < argc && !endedByDashes) {
        const std::string& first = args[static_cast<std::size_t>(tail - 1)];
        FUZZ_CHECK(!IsOption(first), about + ": the tail begins at the option " + Show(first));
    }

    // Written out again, with "--" and the same tail, it reads back the same.
    std::vector<std::string> again = Written(o);
    const int tailAgain = static_cast<int>(again.size()) + 2;
    again.push_back("--");
    again.insert(again.end(), args.begin() + (tail - 1), args.end());
    const Parsed back = Parse(again);
    const std::string written = about + " written as " + Joined(again);
    FUZZ_CHECK(back.ok, written + ": " + back.error);
    FUZZ_CHECK(Written(back.options) == Written(o), written + " reads back as " + Joined(Written(back.options)));
    FUZZ_CHECK(back.options.firstTailArgument == tailAgain, written + ": the tail moved");
    return 0;
}

#include "app/long_options.h"

#include <cstdio>
#include <string_view>

#include "platform/common/long_option.h"

namespace qb {
namespace {

constexpr int kMaxRounds = 1000;

// "--name=value": true with the value when the argument is that option.
bool Valued(const longopt::Argument& arg, std::string_view name, std::string& value) {
    if (arg.name != name || !arg.hasValue) return false;
    value = std::string(arg.value);
    return true;
}

bool RoundsValue(const std::string& text, int& rounds) {
    if (text.empty() || text.size() > 4) return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kMaxRounds) return false;
    rounds = n;
    return true;
}

}  // namespace

bool ParseLongOptions(int argc, const char* const* argv, LongOptions& o, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        // The two short forms people try first.
        if (arg == "-h") arg = "--help";
        else if (arg == "-V") arg = "--version";
        if (arg.substr(0, 2) != "--") break;
        if (arg == "--") {
            ++i;
            break;
        }
        const longopt::Argument split = longopt::Split(arg);
        std::string value;
        if (OptionTaken taken = ParseFileOption(arg, o.file, error); taken != OptionTaken::No) {
            if (taken == OptionTaken::Bad) return false;
            continue;
        }
        if (arg == "--help") o.help = true;
        else if (arg == "--version") o.version = true;
        else if (arg == "--plain") o.plain = true;
        else if (arg == "--json") o.json = true;
        else if (arg == "--verbose") o.text.verbose = true;
        else if (Valued(split, "--trace", value) && !value.empty()) o.trace = value;
        else if (Valued(split, "--device", value) && !value.empty()) o.device = value;
        else if (Valued(split, "--metrics", value) && !value.empty()) o.metrics = value;
        else if (Valued(split, "--on-failure", value) && (value == "ignore" || value == "abort"))
            o.text.onFailure = value == "ignore" ? text::OnFailure::Ignore : text::OnFailure::Abort;
        else if (Valued(split, "--rounds", value) && RoundsValue(value, o.text.rounds)) {
        } else {
            std::string name(split.name);
            // A value that was given is named, so the typo shows.
            std::string given = split.hasValue ? std::string(arg) + ": " : "";
            if (name == "--trace" || name == "--device" || name == "--metrics")
                error = name + " needs a value: " + name + (name == "--device" ? "=PATH|URL" : "=FILE");
            else if (name == "--on-failure")
                error = given + "--on-failure takes ignore or abort";
            else if (name == "--rounds")
                error = given + "--rounds takes a number from 1 to " + std::to_string(kMaxRounds);
            else error = "unknown option " + std::string(arg) + " (see --help)";
            return false;
        }
    }
    o.firstTailArgument = i;
    return true;
}

void PrintLongOptions() {
    // The file options belong to the list; the manual is named last.
    std::fputs(
        "\n"
        "Long options (before the file name; \"--\" ends them):\n"
        "  --help               this text\n"
        "  --version            the program's name and version\n"
        "  --plain              plain lines on standard error instead of the window\n"
        "                       (chosen by itself when there is no usable terminal)\n"
        "  --on-failure=ignore|abort  plain lines: after six failures in a row give\n"
        "                       the line up and go on (ignore, the default) or end\n"
        "  --rounds=N           plain lines: rounds of six attempts before that (1)\n"
        "  --verbose            plain lines: a line for every acknowledged line too\n"
        "  --json               a JSON report on standard output at the end\n"
        "  --trace=FILE         every byte to and from the port, time-stamped\n"
        "  --metrics=FILE       the run in Prometheus's text format, replacing FILE\n"
        "                       at the end (node_exporter's textfile collector)\n"
        "  --device=PATH|URL    the device or network address of the port this run\n"
        "                       uses (rfc2217://HOST:PORT, tcp://HOST:PORT)\n"
        "  -h, -V               the same as --help and --version\n",
        stdout);
    PrintFileOptions();
    std::fputs("\nThe whole manual: man quillbeam (quillbeam(1)).\n", stdout);
    std::fflush(stdout);
}

}  // namespace qb

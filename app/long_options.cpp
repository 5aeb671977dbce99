#include "app/long_options.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/long_option_parser.h"

namespace qb {
namespace {

using longopt::Takes;

constexpr int kMaxRounds = 1000;

bool RoundsValue(std::string_view text, int& rounds) {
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

longopt::Option Flag(std::vector<std::string_view> names, bool& set) {
    return {std::move(names), Takes::Nothing, [&set](std::string_view) {
                set = true;
                return std::string();
            }};
}

// "--name=VALUE" that must not be empty; without one, or with an empty one,
// the error shows the form.
longopt::Option Text(std::string_view name, std::string_view form, std::string& out) {
    std::string needs = std::string(name) + " needs a value: " + std::string(name) + "=" + std::string(form);
    return {{name}, Takes::Joined, [needs, &out](std::string_view value) {
                if (value.empty()) return needs;
                out = std::string(value);
                return std::string();
            }, needs};
}

// A value that is given but wrong is named, so the typo shows.
std::string Given(std::string_view name, std::string_view value, const std::string& takes) {
    return std::string(name) + "=" + std::string(value) + ": " + takes;
}

longopt::Table ProgramOptions(LongOptions& o) {
    const std::string onFailureTakes = "--on-failure takes ignore or abort";
    const std::string roundsTakes = "--rounds takes a number from 1 to " + std::to_string(kMaxRounds);
    longopt::Table table = {
        // Beside the long ones only the two short forms people try first.
        Flag({"--help", "-h"}, o.help),
        Flag({"--version", "-V"}, o.version),
        Flag({"--plain"}, o.plain),
        Flag({"--json"}, o.json),
        Flag({"--verbose"}, o.text.verbose),
        Text("--trace", "FILE", o.trace),
        Text("--device", "PATH|URL", o.device),
        Text("--metrics", "FILE", o.metrics),
        {{"--on-failure"}, Takes::Joined, [&o, onFailureTakes](std::string_view value) {
             if (value == "ignore") o.text.onFailure = text::OnFailure::Ignore;
             else if (value == "abort") o.text.onFailure = text::OnFailure::Abort;
             else return Given("--on-failure", value, onFailureTakes);
             return std::string();
         }, onFailureTakes},
        {{"--rounds"}, Takes::Joined, [&o, roundsTakes](std::string_view value) {
             return RoundsValue(value, o.text.rounds) ? std::string() : Given("--rounds", value, roundsTakes);
         }, roundsTakes},
    };
    AddFileOptions(table, o.file);
    return table;
}

std::string Unknown(std::string_view arg, std::string_view) {
    return "unknown option " + std::string(arg) + " (see --help)";
}

}  // namespace

bool ParseLongOptions(int argc, const char* const* argv, LongOptions& o, std::string& error) {
    // The options come before the file name: they end at the first argument
    // that is not one, or at "--", and what follows is the command tail. They
    // are set as they are read, so that --json and --metrics before an error
    // still say how to report it.
    const longopt::Grammar grammar = {
        .prefix = "--",
        .doubleDashEnds = true,
        .operandEnds = true,
        .unknown = Unknown,
        .unwantedValue = Unknown,  // "--help=yes" is no option of ours
    };
    const longopt::Parsed parsed = longopt::Parse(argc, argv, ProgramOptions(o), grammar);
    if (!parsed.Ok()) {
        error = parsed.error;
        return false;
    }
    o.firstTailArgument = parsed.next;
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

// The long options: every option with its values, the errors, "--" and
// where the command tail begins.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/long_options.h"

namespace qb {
namespace {

using text::OnFailure;

// Everything one call yields, kept together because the options are looked at even when the parse
// fails.
struct Parsed {
    LongOptions options;
    bool ok = false;
    std::string error;
};

// The program name takes index 0, so the first of args is argument 1, and a tail at 1 means that
// no option was taken. The pointers lead into the caller's strings, which have to live until the
// parse is done.
Parsed ParseArgs(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"quillbeam"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p;
    // The count alone tells where the arguments end: no null pointer follows the last one, as it
    // would in main's argv.
    p.ok = ParseLongOptions(static_cast<int>(argv.size()), argv.data(), p.options, p.error);
    return p;
}

std::string Describe(const LongOptions& o) {
    std::string d;
    if (o.help) d += " help";
    if (o.version) d += " version";
    if (o.plain) d += " plain";
    if (o.json) d += " json";
    if (o.text.verbose) d += " verbose";
    if (o.text.onFailure == OnFailure::Abort) d += " abort";
    if (o.text.rounds != 1) d += " rounds=" + std::to_string(o.text.rounds);
    if (!o.trace.empty()) d += " trace=" + o.trace;
    if (!o.device.empty()) d += " device=" + o.device;
    if (!o.metrics.empty()) d += " metrics=" + o.metrics;
    d += " tail@" + std::to_string(o.firstTailArgument);
    return d.substr(1);
}

TEST(LongOptions, TakeEveryOptionAndFindWhereTheTailBegins) {
    const struct {
        std::vector<std::string> args;
        const char* parsed;  // Describe() of the result
    } cases[] = {
        {{}, "tail@1"},
        {{"MSG.TXT", "/COM2"}, "tail@1"},
        {{"--help"}, "help tail@2"},
        {{"--version"}, "version tail@2"},
        {{"-h"}, "help tail@2"},
        {{"-V"}, "version tail@2"},
        {{"--json", "-h", "MSG.TXT"}, "help json tail@3"},
        {{"-v"}, "tail@1"},  // only the two short forms: anything else is the tail
        {{"--plain", "MSG.TXT"}, "plain tail@2"},
        {{"--json", "MSG.TXT"}, "json tail@2"},
        {{"--verbose"}, "verbose tail@2"},
        {{"--on-failure=abort"}, "abort tail@2"},
        {{"--on-failure=abort", "--on-failure=ignore"}, "tail@3"},  // a later one wins
        {{"--rounds=1"}, "tail@2"},
        {{"--rounds=2"}, "rounds=2 tail@2"},
        {{"--rounds=1000"}, "rounds=1000 tail@2"},
        {{"--rounds=0012"}, "rounds=12 tail@2"},
        {{"--trace=wire.log"}, "trace=wire.log tail@2"},
        {{"--trace=a=b"}, "trace=a=b tail@2"},  // only the first "=" separates
        {{"--metrics=/var/lib/x/q.prom", "M"}, "metrics=/var/lib/x/q.prom tail@2"},
        {{"--device=/dev/ttyUSB0"}, "device=/dev/ttyUSB0 tail@2"},
        {{"--device=rfc2217://hall:2001"}, "device=rfc2217://hall:2001 tail@2"},
        {{"--json", "--plain", "--verbose", "--rounds=3", "--trace=t", "MSG.TXT", "/9600"},
         "plain json verbose rounds=3 trace=t tail@6"},
        // Options end at the first argument that is not one: after the file
        // name "--plain" belongs to the tail.
        {{"--json", "MSG.TXT", "--plain"}, "json tail@2"},
        {{"-plain", "MSG.TXT"}, "tail@1"},
        {{"", "--plain"}, "tail@1"},
        // A lone "--" ends them and is not part of the tail.
        {{"--", "--plain"}, "tail@2"},
        {{"--json", "--", "--", "MSG.TXT"}, "json tail@3"},
        {{"--json", "--"}, "json tail@3"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        Parsed p = ParseArgs(c.args);
        EXPECT_TRUE(p.ok) << p.error;
        EXPECT_EQ(Describe(p.options), c.parsed);
    }
}

TEST(LongOptions, RefuseUnknownOptionsAndBadValuesInOneSentence) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"--Plain"}, "unknown option --Plain (see --help)"},
        {{"--help=yes"}, "unknown option --help=yes (see --help)"},
        {{"--jsonx"}, "unknown option --jsonx (see --help)"},
        {{"--tracex=1"}, "unknown option --tracex=1 (see --help)"},
        {{"---"}, "unknown option --- (see --help)"},
        {{"--trace"}, "--trace needs a value: --trace=FILE"},
        {{"--trace="}, "--trace needs a value: --trace=FILE"},
        {{"--metrics"}, "--metrics needs a value: --metrics=FILE"},
        {{"--metrics="}, "--metrics needs a value: --metrics=FILE"},
        {{"--device"}, "--device needs a value: --device=PATH|URL"},
        {{"--device="}, "--device needs a value: --device=PATH|URL"},
        {{"--on-failure"}, "--on-failure takes ignore or abort"},
        // A value given is named, so the typo shows.
        {{"--on-failure=sometimes"}, "--on-failure=sometimes: --on-failure takes ignore or abort"},
        {{"--on-failure=ABORT"}, "--on-failure=ABORT: --on-failure takes ignore or abort"},
        {{"--rounds"}, "--rounds takes a number from 1 to 1000"},
        {{"--rounds="}, "--rounds=: --rounds takes a number from 1 to 1000"},
        {{"--rounds=0"}, "--rounds=0: --rounds takes a number from 1 to 1000"},
        {{"--rounds=1001"}, "--rounds=1001: --rounds takes a number from 1 to 1000"},
        {{"--rounds=10000"}, "--rounds=10000: --rounds takes a number from 1 to 1000"},
        {{"--rounds=-1"}, "--rounds=-1: --rounds takes a number from 1 to 1000"},
        {{"--rounds=+5"}, "--rounds=+5: --rounds takes a number from 1 to 1000"},
        {{"--rounds=2x"}, "--rounds=2x: --rounds takes a number from 1 to 1000"},
        {{"--rounds=99999999999999999999"},
         "--rounds=99999999999999999999: --rounds takes a number from 1 to 1000"},
        // The first bad option is the one named.
        {{"--plain", "--bad", "--worse"}, "unknown option --bad (see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Parsed p = ParseArgs(c.args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.error);
    }
}

// --json is known as soon as it is seen, so that the error after it can be
// reported as JSON; an error before it leaves it off.
TEST(LongOptions, JsonBeforeAnErrorIsStillSet) {
    Parsed after = ParseArgs({"--json", "--bogus"});
    EXPECT_FALSE(after.ok);
    // ParseArgs hands back the options whether or not the parse succeeded, which is what lets a
    // caller choose the form of its error message.
    EXPECT_TRUE(after.options.json);
    Parsed before = ParseArgs({"--bogus", "--json"});
    EXPECT_FALSE(before.ok);
    // The parse stops at --bogus, so the --json behind it is not reached.
    EXPECT_FALSE(before.options.json);
}

}  // namespace
}  // namespace qb

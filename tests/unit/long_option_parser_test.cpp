// The long-option loop both programs share: how values are given, "--",
// unknown options, operands, where it stops and what it says. A small table
// records every handler call, so each case shows what ran, in which order.
#include "platform/common/long_option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qb::longopt {
namespace {

// Options of every kind; each handler writes "name(value)" to the log.
struct Recorder {
    std::string log;

    Handler Record(std::string_view name) {
        return [this, name](std::string_view value) {
            log += std::string(log.empty() ? "" : " ") + std::string(name) + "(" + std::string(value) + ")";
            return std::string();
        };
    }

    Table Options() {
        return {
            {{"--flag", "-f"}, Takes::Nothing, Record("flag")},
            {{"--joined"}, Takes::Joined, Record("joined"), "--joined needs =VALUE"},
            {{"--bare"}, Takes::Joined, Record("bare")},  // the grammar's words when missing
            {{"--either"}, Takes::JoinedOrNext, Record("either")},
            {{"--picky"}, Takes::JoinedOrNext, [this](std::string_view value) {
                 if (value != "yes") return "--picky refuses " + std::string(value);
                 return Record("picky")(value);
             }},
        };
    }
};

std::string Unknown(std::string_view arg, std::string_view name) {
    return "unknown [" + std::string(arg) + "] named [" + std::string(name) + "]";
}
std::string UnwantedValue(std::string_view arg, std::string_view name) {
    return "unwanted value [" + std::string(arg) + "] named [" + std::string(name) + "]";
}
std::string MissingValue(std::string_view name) { return "missing value [" + std::string(name) + "]"; }
std::string UnwantedOperand(std::string_view arg) { return "operand [" + std::string(arg) + "]"; }

// The file name and what follows it come after the options.
constexpr Grammar kTail = {"--", true, true, Unknown, UnwantedValue, MissingValue, UnwantedOperand};
// Nothing but options; any "-word" is one.
constexpr Grammar kStrict = {"-", false, false, Unknown, UnwantedValue, MissingValue, UnwantedOperand};
// The same with no words of its own.
constexpr Grammar kPlain = {"-", false, false};

struct Case {
    const Grammar* grammar;
    std::vector<std::string> args;
    const char* calls;  // the log of handler calls
    int next;
    const char* error;  // "" when taken
};

std::string Shown(const std::vector<std::string>& args) {
    std::string shown;
    for (const std::string& a : args) shown += " [" + a + "]";
    return shown.empty() ? "(none)" : shown;
}

void Check(const Case& c) {
    SCOPED_TRACE(Shown(c.args));
    std::vector<const char*> argv = {"program"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    Recorder recorder;
    const int argc = static_cast<int>(c.args.size() + 1);
    const Parsed parsed = Parse(argc, argv.data(), recorder.Options(), *c.grammar);
    EXPECT_EQ(recorder.log, c.calls);
    EXPECT_EQ(parsed.next, c.next);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.Ok(), std::string_view(c.error).empty());
}

TEST(LongOptionParser, TakesValuesTheWayEachOptionSays) {
    const Case cases[] = {
        {&kTail, {}, "", 1, ""},
        // Every spelling, in argv's order; a repeated option runs again.
        {&kTail, {"--flag", "-f", "--flag"}, "flag() flag() flag()", 4, ""},
        // "=" splits at the first one; an empty value is a value.
        {&kTail, {"--joined=a=b", "--joined="}, "joined(a=b) joined()", 3, ""},
        {&kTail, {"--either=x", "--either", "y"}, "either(x) either(y)", 4, ""},
        // The next argument is the value, whatever it looks like.
        {&kTail, {"--either", "--flag"}, "either(--flag)", 3, ""},
        {&kTail, {"--either", "--"}, "either(--)", 3, ""},
        {&kTail, {"--either", ""}, "either()", 3, ""},
        // "=value" only: the next argument is never taken.
        {&kTail, {"--joined", "x"}, "", 1, "--joined needs =VALUE"},
        {&kTail, {"--bare", "x"}, "", 1, "missing value [--bare]"},
        {&kStrict, {"--either"}, "", 1, "missing value [--either]"},
        {&kStrict, {"--flag", "--either"}, "flag()", 2, "missing value [--either]"},
        // A flag takes nothing, not even an empty "=".
        {&kTail, {"--flag=1"}, "", 1, "unwanted value [--flag=1] named [--flag]"},
        {&kTail, {"--flag="}, "", 1, "unwanted value [--flag=] named [--flag]"},
        // A handler's refusal is the error, in its own words.
        {&kStrict, {"--picky", "yes", "--picky=no", "--flag"}, "picky(yes)", 3, "--picky refuses no"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(LongOptionParser, StopsWhereTheGrammarSays) {
    const Case cases[] = {
        // The first operand ends the options; nothing after it is read.
        {&kTail, {"--flag", "MSG.TXT", "--flag", "--bogus"}, "flag()", 2, ""},
        {&kTail, {"", "--flag"}, "", 1, ""},
        {&kTail, {"-"}, "", 1, ""},
        // Under "--" a single-dash word is an operand unless the table spells
        // it so, and such a spelling is the whole argument.
        {&kTail, {"-x", "--flag"}, "", 1, ""},
        {&kTail, {"-f", "-f=1"}, "flag()", 2, ""},
        // A lone "--" ends them and is no operand; a second one is.
        {&kTail, {"--flag", "--", "--flag"}, "flag()", 3, ""},
        {&kTail, {"--", "--"}, "", 2, ""},
        {&kTail, {"--flag", "--"}, "flag()", 3, ""},
        // Operands refused; "--" is an option like any other there.
        {&kStrict, {"--flag", "MSG.TXT"}, "flag()", 2, "operand [MSG.TXT]"},
        {&kStrict, {""}, "", 1, "operand []"},
        {&kStrict, {"-"}, "", 1, "operand [-]"},
        {&kStrict, {"--"}, "", 1, "unknown [--] named [--]"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(LongOptionParser, KnowsOnlyWholeNamesAndStopsAtTheFirstError) {
    const Case cases[] = {
        // No abbreviations, no other letter case.
        {&kTail, {"--fla"}, "", 1, "unknown [--fla] named [--fla]"},
        {&kTail, {"--Flag"}, "", 1, "unknown [--Flag] named [--Flag]"},
        {&kTail, {"--flags=1"}, "", 1, "unknown [--flags=1] named [--flags]"},
        {&kTail, {"---"}, "", 1, "unknown [---] named [---]"},
        {&kTail, {"--=x"}, "", 1, "unknown [--=x] named [--]"},
        {&kStrict, {"-x=y"}, "", 1, "unknown [-x=y] named [-x=y]"},
        // What ran before the error stays done; nothing after it runs.
        {&kTail, {"--flag", "--either", "v", "--bogus", "--flag"}, "flag() either(v)", 4,
         "unknown [--bogus] named [--bogus]"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(LongOptionParser, PlainWordsWhenTheGrammarHasNone) {
    const Case cases[] = {
        {&kPlain, {"--bogus=1"}, "", 1, "unknown option --bogus=1"},
        {&kPlain, {"-f=1"}, "", 1, "unknown option -f=1"},
        {&kPlain, {"--flag=1"}, "", 1, "--flag takes no value"},
        {&kPlain, {"--either"}, "", 1, "--either needs a value"},
        {&kPlain, {"x"}, "", 1, "unexpected argument x"},
    };
    for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace qb::longopt

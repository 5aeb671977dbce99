// What the command line does not use as typed is said on standard error:
// a warning for each switch text ignored (naming what would have been taken),
// a long option after the file name, and a missing file named as it was
// typed. The run itself goes on as before: ignored switches stay ignored.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

struct WarningCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;     // each once on standard error, in this order
    std::vector<std::string> notSaid;  // none of these
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class ProgramCommandLineWarnings : public UnattendedRun, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(ProgramCommandLineWarnings, SayWhatIsNotUsed) {
    const WarningCase& c = GetParam();
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID00>ALL\r\n");
    StartBoards();
    std::optional<int> status = Run(c.args, 20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status);
    const std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    std::size_t at = 0;
    for (const std::string& text : c.said) {
        EXPECT_EQ(CountOf(err, text), 1u) << "\"" << text << "\" not said once in:\n" << err;
        at = err.find(text, at);
        EXPECT_NE(at, std::string::npos) << "\"" << text << "\" out of order in:\n" << err;
        if (at == std::string::npos) break;
    }
    for (const std::string& text : c.notSaid) {
        EXPECT_EQ(err.find(text), std::string::npos) << text << " in:\n" << err;
    }
    if (c.status == 0) {
        EXPECT_NE(err.find("completed (status 0)"), std::string::npos) << err;
    }
}

const std::string kSpeeds = "the speeds are 300, 600, 1200, 2400, 4800 and 9600";

INSTANTIATE_TEST_SUITE_P(
    Tails, ProgramCommandLineWarnings,
    ::testing::Values(
        WarningCase{"NotASpeed",
                    {"MSG.TXT", "/19200"},
                    0,
                    {"warning: /19200: not a speed, ignored; " + kSpeeds, "at 2400 baud"},
                    {}},
        WarningCase{"NotAPort",
                    {"MSG.TXT", "/com3", "/9600"},
                    0,
                    {"warning: /COM3: not a port, ignored; the ports are COM1 and COM2", "on COM1"},
                    {}},
        WarningCase{
            "NoPauseNumber",
            {"MSG.TXT", "/GDX"},
            0,
            {"warning: /GDX: not a number of seconds after /GD (/GD5, /GD0.5); the broadcast pause is 0 s",
             "broadcast pause 0 s"},
            {}},
        // The first /GD counts; a later one is ignored, and said to be.
        WarningCase{"TwoPauses",
                    {"MSG.TXT", "/GD0.5", "/GD7"},
                    0,
                    {"warning: /GD7: ignored, since the first /GD counts (the broadcast pause is 0.5 s)",
                     "broadcast pause 0.5 s"},
                    {}},
        WarningCase{"UnknownSwitch",
                    {"MSG.TXT", "/fast", "/ COM2"},
                    0,
                    {"warning: /FAST: unknown switch, ignored",
                     "warning: / COM2: ignored, since a blank follows the slash (write /COM2)"},
                    {}},
        WarningCase{"KnownSwitchesSayNothing", {"MSG.TXT", "/COM1", "/9600", "/GD0"}, 0, {}, {"warning"}},
        // A long option after the file name became part of it.
        WarningCase{
            "OptionAfterTheFileName",
            {"MSG.TXT", "--plain"},
            255,
            {"warning: MSG.TXT --plain: long options go before the file name (quillbeam --plain MSG.TXT)",
             "error 53: File not find", "MSG.TXT --plain: no such file"},
            {"MSG.TXT --PLAIN"}},
        // After the switches, a long option ends up inside the last switch's text.
        WarningCase{"OptionAfterASpeed",
                    {"MSG.TXT", "/9600", "--json"},
                    0,
                    {"warning: /9600 --JSON: ignored, since long options go before the file name (quillbeam "
                     "--JSON FILE ...)",
                     "at 2400 baud"},
                    {"not a speed"}},
        WarningCase{"OptionAfterAPause",
                    {"MSG.TXT", "/GD1", "--json"},
                    0,
                    {"warning: /GD1 --JSON: ignored, since long options go before the file name (quillbeam "
                     "--JSON FILE ...); the broadcast pause is 1 s",
                     "broadcast pause 1 s"},
                    {"not a number"}},
        // A missing file is named as typed, not as the upper-cased name searched for.
        WarningCase{"MissingFileAsTyped",
                    {"nosuch.msg"},
                    255,
                    {"error 53: File not find", "nosuch.msg: no such file"},
                    {"NOSUCH.MSG", "warning"}}),
    [](const ::testing::TestParamInfo<WarningCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qb::testing

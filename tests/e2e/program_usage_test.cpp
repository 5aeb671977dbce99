// "/?" anywhere on the command line: the usage text on standard output and
// status 0, before anything touches the terminal. The program runs with its
// output in a pipe, so any drawing (an alternate-screen switch, colours, a
// cleared screen) would show up as escape sequences in what it printed.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_process.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Lines 1 to 14 of the usage text; line 15 is the maker's notice.
const std::vector<std::string> kUsageHead = {
    "",
    "",
    "Using the Quillbeam for DOS Version 1.04",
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
};

struct UsageTail {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageTail& c, std::ostream* os) { *os << c.name; }

class ProgramUsage : public ::testing::TestWithParam<UsageTail> {};

TEST_P(ProgramUsage, PrintsTheUsageTextAndEndsWithStatusZero) {
    ScratchDir dir;
    std::vector<std::string> argv = {QB_BINARY_DIR "/quillbeam"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    // A terminal type is set, as in any session: the program must still not draw.
    std::vector<std::string> env =
        ChildEnvironment({"TERM=xterm-256color", "LANG=C.UTF-8", "QUILLBEAM_COM1=" + dir.File("no-port"),
                          "QUILLBEAM_COM2=" + dir.File("no-port")},
                         {"LC_ALL"});
    CommandResult r = RunCommand(argv, env, 10s, dir.path());
    ASSERT_TRUE(r.started) << r.out;
    ASSERT_FALSE(r.timedOut) << "the program did not end; it printed:\n" << r.out;

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "escape sequences on standard output:\n" << r.out;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 15u) << r.out;
    for (std::size_t i = 0; i < kUsageHead.size(); ++i)
        EXPECT_EQ(lines[i], kUsageHead[i]) << "line " << i + 1;
    EXPECT_NE(lines[14], "") << "line 15 is the maker's notice";
    // Every line ends with a line break, the last one included.
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find("/GD"), std::string::npos) << "the usage text does not mention /GD";
}

INSTANTIATE_TEST_SUITE_P(Tails, ProgramUsage,
                         ::testing::Values(UsageTail{"Alone", {"/?"}},
                                           // After a file name that does not exist: no error box either.
                                           UsageTail{"AfterAMissingFile", {"nosuch.msg", "/?"}},
                                           UsageTail{"AmongSwitches", {"/com2", "/?", "/9600"}},
                                           UsageTail{"GluedToTheFileName", {"HELLO.TXT/?"}}),
                         [](const ::testing::TestParamInfo<UsageTail>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace qb::testing

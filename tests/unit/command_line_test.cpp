// The command tail: normalising, the usage text, cutting off the file name,
// the switches and the exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/app_state.h"
#include "core/command_line.h"
#include "core/exit_program.h"
#include "core/command_line.h"
#include "platform/files.h"

namespace qb {
namespace {

// One raw tail and the two parts expected from it: the file name, and the switches with their
// leading slash. Either part may be empty.
struct TailCase {
    const char* raw;
    const char* fileName;
    const char* switches;
};

// Every tail is normalised first, then split. None of the names exists, so
// each stays upper-cased (TheFileNameAsTypedWins has the names that exist).
const TailCase kTails[] = {
    {"hello.txt /com2 /9600", "HELLO.TXT", "/COM2 /9600"},
    {"HELLO.TXT/COM2", "HELLO.TXT", "/COM2"},
    {"/COM2 /9600", "", "/COM2 /9600"},
    {"HELLO.TXT / COM1", "HELLO.TXT", "/ COM1"},
    {"HELLO.TXT /COM3 /110", "HELLO.TXT", "/COM3 /110"},
    {"HELLO.TXT /COM1/300", "HELLO.TXT", "/COM1/300"},
    {"HELLO.TXT /COM1 /COM2", "HELLO.TXT", "/COM1 /COM2"},
    {"HELLO.TXT /GD5", "HELLO.TXT", "/GD5"},
    {"HELLO.TXT /GD", "HELLO.TXT", "/GD"},
    {"HELLO.TXT/GD0.5", "HELLO.TXT", "/GD0.5"},
    {"HELLO.TXT", "HELLO.TXT", ""},
    {"   HELLO.TXT   ", "HELLO.TXT", ""},
    {"", "", ""},
    {"HELLO.TXT   /COM2", "HELLO.TXT", "/COM2"},
    // "/" is also the path separator: only switches start the switch part.
    {"msgs/hello.msg /com1", "MSGS/HELLO.MSG", "/COM1"},
    {"/srv/msgs/w.msg", "/SRV/MSGS/W.MSG", ""},
    {"/srv/msgs/welcome.msg /COM2", "/SRV/MSGS/WELCOME.MSG", "/COM2"},
    {"/srv/gd/w.msg /9600", "/SRV/GD/W.MSG", "/9600"},
    {"/qb-none/2400/w.msg", "/QB-NONE", "/2400/W.MSG"},
    {"my dir/file.msg /com1", "MY DIR/FILE.MSG", "/COM1"},
    {"D:/MSG/WELCOME.TXT/COM2/2400", "D:/MSG/WELCOME.TXT", "/COM2/2400"},
};

TEST(CommandTail, NormalisesAndSplits) {
    AppState app;
    for (const TailCase& c : kTails) {
        SCOPED_TRACE(std::string("tail: [") + c.raw + "]");
        NormaliseTail(app, c.raw);
        SplitCommandTail(app);
        EXPECT_EQ(app.FileNamePart, c.fileName);
        EXPECT_EQ(app.CommandTail, c.switches);
    }
}

TEST(CommandTail, UpperCasesOnlyAsciiLettersAndTrimsOnlyBlanks) {
    AppState app;
    NormaliseTail(app, " \tcaf\xe9.msg\t ");
    EXPECT_EQ(app.CommandTail, "\tCAF\xe9.MSG\t");
}

// Which file a typed name opens, when files whose names differ only in
// letter case lie side by side: the name as typed, then the upper-cased
// name, then any name equal to it without regard to case.
TEST(CommandTail, TheFileNameAsTypedWins) {
    AppState app;
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-names-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern + "/msgs";
    std::filesystem::create_directory(dir);
    const struct {
        const char* typed;                 // after the folder
        std::vector<const char*> present;  // files in the folder
        const char* opened;
    } cases[] = {
        {"t1.msg", {"t1.msg", "T1.MSG"}, "t1.msg"},
        {"T1.MSG", {"t1.msg", "T1.MSG"}, "T1.MSG"},
        {"T1.msg", {"t1.msg", "T1.MSG"}, "T1.MSG"},  // not there as typed: the upper-cased name
        {"t1.msg", {"T1.msg"}, "T1.msg"},            // neither: the search without regard to case
        {"t1.msg", {"t1.msg"}, "t1.msg"},
    };
    const std::filesystem::path before = std::filesystem::current_path();
    // Typed with its folder, and typed alone from inside the folder: only
    // there does the upper-cased name exist beside the typed one, since the
    // folder's own upper-cased path does not.
    for (bool fromTheFolder : {false, true}) {
        if (fromTheFolder) std::filesystem::current_path(dir);
        const std::string prefix = fromTheFolder ? "" : dir + "/";
        for (const auto& c : cases) {
            std::string trace = std::string("typed ") + prefix + c.typed + " among";
            for (const char* name : c.present) trace += std::string(" ") + name;
            SCOPED_TRACE(trace);
            for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
            for (const char* name : c.present) std::ofstream(dir + "/" + name) << name;

            NormaliseTail(app, prefix + c.typed + " /com2");
            SplitCommandTail(app);
            EXPECT_EQ(app.CommandTail, "/COM2");
            EXPECT_EQ(app.TypedFileName, prefix + c.typed);
            EXPECT_EQ(files::ResolvePath(app.FileNamePart), prefix + c.opened);
        }
    }
    std::filesystem::current_path(before);
    std::filesystem::remove_all(pattern);
}

TEST(CommandTail, FindsTheUsageSwitchAnywhere) {
    AppState app;
    const struct {
        const char* raw;
        bool usage;
    } cases[] = {{"/?", true},          {"hello.txt /?", true}, {"hello.txt/?", true},
                 {"/com1 /? /9600", true}, {"hello.txt /com1", false}, {"?", false},
                 {"/ ?", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(NormaliseTail(app, c.raw), c.usage);
    }
}

TEST(CommandTail, JoinsArgumentsWithSingleBlanks) {
    const char* argv[] = {"quillbeam", "hello.txt", "/com2", "/9600"};
    // The first argument is the program's name and is left out, so a count of 1 gives an empty
    // tail.
    EXPECT_EQ(JoinArguments(4, argv), "hello.txt /com2 /9600");
    EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(UsageText, PrintsTheFifteenLines) {
    AppState app;
    app.VersionText = "1.04";
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    PrintUsage(app);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string expected =
        "\n\nUsing the Quillbeam for DOS Version 1.04\n\n\nSyntex\n"
        "        QUILLBEAM [drive:][path][filename] [/COMn] [/speed]\n\ne.g.\n"
        "        C:\\>QUILLBEAM HELLO.TXT /COM1 /300\n\n"
        "        C:\\>QUILLBEAM D:\\MSG\\WELCOME.TXT /COM2 /2400\n\n\n";
    ASSERT_EQ(out.substr(0, expected.size()), expected);
    std::string notice = out.substr(expected.size());
    std::string expectedNotice = kMakerNotice;
    expectedNotice += '\n';
    EXPECT_EQ(notice, expectedNotice);
}

TEST(ExitStatus, FollowsTheRemainderRule) {
    // The statuses are the remainder by 255, with the sign of the code, taken as a byte. So 300
    // gives 45, 255 gives 0 and 256 gives 1; -300 leaves -45, which as a byte is 211.
    const struct {
        int code;
        int status;
    } cases[] = {{0, 0},     {-1, 255},  {300, 45},  {255, 0},     {254, 254}, {256, 1},
                 {-255, 0},  {-256, 255}, {-300, 211}, {32767, 127}, {-32768, 128}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ExitStatusFor(static_cast<int16_t>(c.code)), c.status);
    }
}

TEST(NumericValue, ReadsTheNumberAtTheFront) {
    // Reading stops at the first character that cannot continue the number, so "3.2.1" is 3.2 and
    // "7X" is 7. Blanks are skipped even between digits, which makes "1 2" twelve. D marks an
    // exponent as E does, and an E with no digits after it is ignored.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"5 /COM1", 5},   {"0.5", 0.5}, {"", 0},      {"  2.5", 2.5},  {"\t\n3", 3},
                 {"1 2", 12},      {"-1.5", -1.5}, {"1E1", 10}, {"2.5e-1", 0.25}, {"ABC", 0},
                 {"7X", 7},        {"1E", 1},   {".5", 0.5},  {"+4", 4},       {"3.2.1", 3.2},
                 {"1D2", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "]");
        EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value);
    }
}

TEST(NumericValue, AGdSwitchWordIsANumberReadWhole) {
    // A /GD word starts the switch part only where the number reading takes
    // all of its text: the grammar of the pause itself, nothing looser.
    const struct {
        const char* word;
        bool isSwitch;
    } cases[] = {{"GD5", true},     {"GD0.5", true},  {"GD.5", true},   {"GD5.", true},
                 {"GD-1.5E+2", true}, {"GD1D2", true}, {"GD", false},     {"GD5E", false},
                 {"GD5E+", false},  {"GD+", false},   {"GD.", false},   {"GD5X", false},
                 {"GD3.2.1", false}, {"GD1 2", false}, {"GD5\t", false}, {"GDE5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.word + "]");
        EXPECT_EQ(IsSwitchWord(c.word), c.isSwitch);
    }
}

}  // namespace
}  // namespace qb

// The command tail: normalising, the usage text, cutting off the file name,
// the switches and the exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/app_state.h"
#include "core/command_line.h"
#include "core/exit_program.h"
#include "core/command_line.h"

namespace qb {
namespace {

struct TailCase {
    const char* raw;
    const char* fileName;
    const char* switches;
};

// Every tail is normalised first, then split.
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
    {"/srv/2400/w.msg", "/SRV", "/2400/W.MSG"},
    {"my dir/file.msg /com1", "MY DIR/FILE.MSG", "/COM1"},
    {"D:/MSG/WELCOME.TXT/COM2/2400", "D:/MSG/WELCOME.TXT", "/COM2/2400"},
};

TEST(CommandTail, NormalisesAndSplits) {
    for (const TailCase& c : kTails) {
        SCOPED_TRACE(std::string("tail: [") + c.raw + "]");
        NormaliseTail(c.raw);
        SplitCommandTail();
        EXPECT_EQ(app.FileNamePart, c.fileName);
        EXPECT_EQ(app.CommandTail, c.switches);
    }
}

TEST(CommandTail, UpperCasesOnlyAsciiLettersAndTrimsOnlyBlanks) {
    NormaliseTail(" \tcaf\xe9.msg\t ");
    EXPECT_EQ(app.CommandTail, "\tCAF\xe9.MSG\t");
}

TEST(CommandTail, FindsTheUsageSwitchAnywhere) {
    const struct {
        const char* raw;
        bool usage;
    } cases[] = {{"/?", true},          {"hello.txt /?", true}, {"hello.txt/?", true},
                 {"/com1 /? /9600", true}, {"hello.txt /com1", false}, {"?", false},
                 {"/ ?", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(NormaliseTail(c.raw), c.usage);
    }
}

TEST(CommandTail, JoinsArgumentsWithSingleBlanks) {
    const char* argv[] = {"quillbeam", "hello.txt", "/com2", "/9600"};
    EXPECT_EQ(JoinArguments(4, argv), "hello.txt /com2 /9600");
    EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(UsageText, PrintsTheFifteenLines) {
    app.VersionText = "1.04";
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    PrintUsage();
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

}  // namespace
}  // namespace qb

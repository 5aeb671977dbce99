// Message files as people write them: --check (the dry run), and
// --encoding=utf-8 against the virtual boards, converting what code page 437
// can show and refusing the rest before anything reaches the wire.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

class MessageFile : public UnattendedRun {};

struct CheckRun {
    const char* what;
    std::vector<std::string> args;
    std::string file;  // written as SIGNS.MSG; empty: none
    int status;
    std::string out;   // a piece of standard output
    std::string err;   // a piece of standard error
};

void PrintTo(const CheckRun& c, std::ostream* os) { *os << c.what; }

// The statuses of --check: 0 nothing found, 1 findings, 255 no file to read
// or a bad option. The switches apply; no port is opened.
const CheckRun kCheckRuns[] = {
        {"a clean file", {"--check", "SIGNS.MSG"}, "<ID01>ONE\r\n<ID02>TWO\r\n", 0, "summary: no findings\n",
         ""},
        {"findings", {"--check", "SIGNS.MSG"}, "<ID01>ONE\r\n  <ID02>TWO\r\n", 1,
         "SIGNS.MSG:2: warning: looks addressed but is skipped", ""},
        {"the speed switch", {"--check", "SIGNS.MSG", "/9600", "/GD1"}, "<ID00>ALL\r\n", 0,
         "summary: at 9600 baud the transfer takes at least 1.53 s", ""},
        {"LF line ends", {"--check", "SIGNS.MSG"}, "<ID01>ONE\n", 1, "SIGNS.MSG:1: warning: LF line ends",
         ""},
        {"UTF-8 places", {"--check", "--encoding=utf-8", "SIGNS.MSG"}, "<ID01>5 \xe2\x82\xac\r\n", 1,
         "SIGNS.MSG:1:9: warning: \"\xe2\x82\xac\" (U+20AC) has no code page 437 form", ""},
        {"JSON", {"--check", "--json", "SIGNS.MSG"}, "<id01>x\r\n", 1, "\"status\": 1}\n", ""},
        {"a missing file", {"--check", "NOPE.MSG"}, "", 255, "",
         "quillbeam: --check: NOPE.MSG: File not found"},
        {"no file", {"--check"}, "", 255, "", "quillbeam: --check: a message file to check is needed"},
        {"a bad encoding", {"--check", "--encoding=latin1", "SIGNS.MSG"}, "<ID01>x\r\n", 255, "",
         "quillbeam: --encoding takes utf-8 or cp437"},
};

class CheckRuns : public MessageFile, public ::testing::WithParamInterface<CheckRun> {};

TEST_P(CheckRuns, SayWhatTheyFindAndSendNothing) {
    const CheckRun& c = GetParam();
    if (!c.file.empty()) dir.Write("SIGNS.MSG", c.file);
    StartBoards();
    std::optional<int> status = Run(c.args, 20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status) << program.Out() << program.Err();
    EXPECT_NE(program.Out().find(c.out), std::string::npos) << program.Out();
    EXPECT_NE(program.Err().find(c.err), std::string::npos) << program.Err();
    EXPECT_EQ(board.Record().Sent(), "") << "a check sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Check, CheckRuns, ::testing::ValuesIn(kCheckRuns));

// A file --encoding=utf-8 cannot convert is refused with its place before
// anything is sent, the clock line included: status 255.
TEST_F(MessageFile, AnUnconvertibleFileIsRefusedBeforeTheClockLine) {
    dir.Write("SIGNS.MSG", "<ID01>ONE\r\nnote\r\n<ID02>5 \xe2\x82\xac\r\n");
    StartBoards();
    std::optional<int> status = Run({"--json", "--encoding=utf-8", "SIGNS.MSG", "/9600"}, 20s);
    ASSERT_EQ(status, std::optional<int>(255)) << program.Err();
    EXPECT_EQ(board.Record().Sent(), "") << "nothing on the wire";
    const std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    EXPECT_NE(err.find("SIGNS.MSG:3:9: \""), std::string::npos) << err;
    EXPECT_NE(err.find("\" (U+20AC) has no code page 437 form"), std::string::npos) << err;
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["status"].AsNumber(), 255);
    EXPECT_FALSE(r["completed"].AsBool());
    EXPECT_EQ(r["ended_by"].AsString(), "error");
    EXPECT_EQ(r["lines_sent"].AsNumber(), 0);
    EXPECT_EQ(r["encoding"].AsString(), "utf-8");
    EXPECT_EQ(r["error"]["message"].AsString(),
              "SIGNS.MSG:3:9: \"\xe2\x82\xac\" (U+20AC) has no code page 437 form");
}

// What it can convert goes out as code page 437; without the option the
// bytes go out as they are.
const std::string kUtf8File = "<ID01>caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 20\xc2\xb0\r\n";

class Encodings : public MessageFile, public ::testing::WithParamInterface<bool> {};

TEST_P(Encodings, Utf8IsSentAsCodePage437AndBytesAsTheyAre) {
    struct Case {
        std::vector<std::string> args;
        std::string sent;
        const char* encoding;
    };
    const Case c = GetParam() ? Case{{"--json", "--encoding=utf-8", "SIGNS.MSG", "/9600"},
                                     "<ID01>caf\x82 \xc9\xcd\xbb 20\xf8\r\n", "utf-8"}
                              : Case{{"--json", "SIGNS.MSG", "/9600"}, kUtf8File, "cp437"};
    {
        dir.Write("SIGNS.MSG", kUtf8File);
        StartBoards();
        std::optional<int> status = Run(c.args, 20s);
        ASSERT_EQ(status, std::optional<int>(0)) << program.Err();
        EXPECT_EQ(SentAfterClockLine(), c.sent);
        json::Value r;
        ASSERT_TRUE(IsJsonReport(program.Out(), r));
        EXPECT_EQ(r["encoding"].AsString(), c.encoding);
        EXPECT_EQ(r["lines_read"].AsNumber(), 1);
        EXPECT_EQ(r["lines_skipped"].AsNumber(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Utf8AndCp437, Encodings, ::testing::Bool());

}  // namespace
}  // namespace qb::testing

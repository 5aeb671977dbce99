// A board that never answers, with no terminal to ask anyone: after six
// failures in a row the policy answers. Here in the real program with
// --on-failure=abort, which must reach the text front end from the command
// line: the transfer ends at the silent board's line. The six attempts wait
// out six real silences of 1.5 s; the other policies (the default, which
// gives the line up and goes on, and --rounds=N) act in the same code and
// are tested on the fake port and the manual clock (text_view_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

class FailurePolicy : public UnattendedRun {};

TEST_F(FailurePolicy, AbortEndsTheTransferAtALineNobodyAnswers) {
    dir.Write("MSG.TXT", "a note\r\n<ID01>ONE\r\n<ID02>TWO\r\n<ID03>THREE\r\n");
    StartBoards({"--board", "02:never"});
    std::optional<int> status = Run({"--json", "--on-failure=abort", "MSG.TXT", "/9600"}, 40s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);

    std::string expected = "<ID01>ONE\r\n";
    for (int i = 0; i < 6; ++i) expected += "<ID02>TWO\r\n";
    EXPECT_EQ(SentAfterClockLine(), expected);
    EXPECT_EQ(board.Record().Answered(), "<ID01>\r\n");

    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    for (int k = 1; k <= 6; ++k) {
        std::string line = "line 3 (board 02): attempt " + std::to_string(k) + " failed\n";
        EXPECT_EQ(CountOf(err, line), 1u) << line << "in:\n" << err;
    }
    EXPECT_EQ(CountOf(err, "failed\n"), 6u) << err;
    EXPECT_NE(err.find("line 3 (board 02): given up after 6 attempts"), std::string::npos) << err;
    EXPECT_NE(err.find("--on-failure=abort)"), std::string::npos) << err;

    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["lines_sent"].AsNumber(), 2);
    EXPECT_EQ(r["acknowledged"].AsNumber(), 1);
    EXPECT_EQ(r["retries"].AsNumber(), 6);
    EXPECT_EQ(r["peak_retries"].AsNumber(), 6);
    EXPECT_EQ(r["most_attempts"].AsNumber(), 6);
    EXPECT_FALSE(r["completed"].AsBool());
    EXPECT_TRUE(r["error"].IsNull());
    EXPECT_EQ(r["status"].AsNumber(), 1);
    const std::vector<json::Value>& given = r["given_up"].Items();
    ASSERT_EQ(given.size(), 1u) << program.Out();
    EXPECT_EQ(given[0]["line"].AsNumber(), 3) << "the line's number in the file";
    EXPECT_EQ(given[0]["id"].AsString(), "02");
    EXPECT_EQ(given[0]["attempts"].AsNumber(), 6);
}

}  // namespace
}  // namespace qb::testing

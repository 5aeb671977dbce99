// A board that never answers, with no terminal to ask anyone: after six
// failures in a row the policy answers. By default the line is given up and
// the other boards still get theirs; --on-failure=abort ends the transfer
// there; --rounds=2 gives the line twelve attempts first. Each case waits
// out 1.5 s of silence per attempt, so each is a test of its own that can
// run beside the others.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

struct PolicyCase {
    const char* name;
    std::vector<std::string> options;
    int attempts;  // of the silent board's line
    bool goesOn;   // the lines after it are sent
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class FailurePolicy : public UnattendedRun, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(FailurePolicy, DecidesWhatHappensToALineNobodyAnswers) {
    const PolicyCase& c = GetParam();
    dir.Write("MSG.TXT", "a note\r\n<ID01>ONE\r\n<ID02>TWO\r\n<ID03>THREE\r\n");
    StartBoards({"--board", "02:never"});
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"MSG.TXT", "/9600"});
    std::optional<int> status = Run(args, 40s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);

    std::string expected = "<ID01>ONE\r\n";
    for (int i = 0; i < c.attempts; ++i) expected += "<ID02>TWO\r\n";
    if (c.goesOn) expected += "<ID03>THREE\r\n";
    EXPECT_EQ(SentAfterClockLine(), expected);
    EXPECT_EQ(board.Record().Answered(), c.goesOn ? "<ID01>\r\n<ID03>\r\n" : "<ID01>\r\n");

    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    for (int k = 1; k <= c.attempts; ++k) {
        std::string line = "line 3 (board 02): attempt " + std::to_string(k) + " failed\n";
        EXPECT_EQ(CountOf(err, line), 1u) << line << "in:\n" << err;
    }
    EXPECT_EQ(CountOf(err, "failed\n"), static_cast<std::size_t>(c.attempts)) << err;
    EXPECT_NE(err.find("line 3 (board 02): given up after " + std::to_string(c.attempts) + " attempts"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("--on-failure=abort)") != std::string::npos, !c.goesOn) << err;

    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["lines_sent"].AsNumber(), c.goesOn ? 3 : 2);
    EXPECT_EQ(r["acknowledged"].AsNumber(), c.goesOn ? 2 : 1);
    EXPECT_EQ(r["retries"].AsNumber(), c.attempts);
    EXPECT_EQ(r["peak_retries"].AsNumber(), 6) << "six in a row at the most";
    EXPECT_FALSE(r["completed"].AsBool());
    EXPECT_TRUE(r["error"].IsNull());
    EXPECT_EQ(r["status"].AsNumber(), 1);
    const std::vector<json::Value>& given = r["given_up"].Items();
    ASSERT_EQ(given.size(), 1u) << program.Out();
    EXPECT_EQ(given[0]["line"].AsNumber(), 3) << "the line's number in the file";
    EXPECT_EQ(given[0]["id"].AsString(), "02");
    EXPECT_EQ(given[0]["attempts"].AsNumber(), c.attempts);
}

INSTANTIATE_TEST_SUITE_P(Policies, FailurePolicy,
                         ::testing::Values(PolicyCase{"Ignore", {}, 6, true},
                                           PolicyCase{"Abort", {"--on-failure=abort"}, 6, false},
                                           PolicyCase{"TwoRounds", {"--rounds=2"}, 12, true}),
                         [](const ::testing::TestParamInfo<PolicyCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qb::testing

// Stop signals to a program run without a terminal: the first one ends the
// transfer after the attempt in hand (a broadcast pause at once), through
// the closing steps (the port is free for the next run at once); a second
// one ends it at once, with the summary and the report still written. Every
// other ending signal ends the run the same way and then ends the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class StopSignals : public UnattendedRun {
protected:
    // Waits until the boards have received `text`.
    bool BoardsReceived(const std::string& text) {
        return WaitUntil([&] { return board.RecordSoFar().Sent().find(text) != std::string::npos; }, 10s);
    }

    // A run right after this one on the same boards takes the port and
    // completes: the port was given back.
    void ExpectThePortFree() {
        dir.Write("NEXT.MSG", "<ID02>NEXT\r\n");
        DetachedProgram next;
        Launch(next, {"NEXT.MSG", "/9600"});
        EXPECT_EQ(next.WaitForExit(10s), 0) << next.Err();
    }
};

struct SignalCase {
    int signal;
    const char* name;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class FirstStopSignal : public StopSignals, public ::testing::WithParamInterface<SignalCase> {};

// The signal comes while the first line waits for its slow board: that
// attempt still ends with the board's answer, and nothing after it is sent.
TEST_P(FirstStopSignal, EndsTheTransferAfterTheCurrentAttempt) {
    const SignalCase& c = GetParam();
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID01>TWO\r\n<ID01>THREE\r\n");
    StartBoards({"--board", "01:late=1000"});
    StartProgram({"--json", "MSG.TXT", "/9600"});
    ASSERT_TRUE(BoardsReceived("<ID01>ONE\r\n")) << program.Err();
    ASSERT_TRUE(program.Signal(c.signal));
    EXPECT_TRUE(program.WaitForErrorText(std::string(c.name) + ": stopping after the current attempt", 5s))
        << program.Err();
    std::optional<int> status = program.WaitForExit(10s);
    ASSERT_TRUE(status) << program.Err();
    EXPECT_EQ(*status, 1);
    ExpectThePortFree();
    ASSERT_TRUE(Finish(1s));

    std::string sent = board.Record().Sent();
    EXPECT_EQ(CountOf(sent, "<ID01>"), 1u) << sent;
    EXPECT_EQ(sent.substr(18, 11), "<ID01>ONE\r\n") << sent;
    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    EXPECT_NE(err.find("summary: 1 line sent, 1 acknowledged at the first attempt, 0 retried, 0 given up"),
              std::string::npos)
        << err;
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["lines_sent"].AsNumber(), 1);
    EXPECT_EQ(r["acknowledged"].AsNumber(), 1);
    EXPECT_TRUE(r["given_up"].Items().empty());
    EXPECT_FALSE(r["completed"].AsBool());
    EXPECT_TRUE(r["error"].IsNull());
    EXPECT_EQ(r["status"].AsNumber(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, FirstStopSignal,
                         ::testing::Values(SignalCase{SIGINT, "SIGINT"}, SignalCase{SIGTERM, "SIGTERM"},
                                           SignalCase{SIGHUP, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.name); });

// In a broadcast pause of 30 s (systemd waits 90 s before it kills) the
// first signal ends the pause at once: the line was sent, what is left of
// the pause only keeps the run from ending. The port is given back and the
// summary and the report written.
TEST_F(StopSignals, TheFirstSignalEndsALongBroadcastPauseAtOnce) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID00>ALL\r\n<ID01>TWO\r\n");
    StartBoards();
    StartProgram({"--json", "MSG.TXT", "/9600", "/GD30"});
    ASSERT_TRUE(BoardsReceived("<ID00>ALL\r\n")) << program.Err();

    Clock::time_point first = Clock::now();
    ASSERT_TRUE(program.Signal(SIGTERM));
    std::optional<int> status = program.WaitForExit(10s);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first);
    ASSERT_TRUE(status) << program.Err();
    EXPECT_EQ(*status, 1);
    EXPECT_LT(took.count(), 2000) << "the pause was not cut short";
    ExpectThePortFree();
    ASSERT_TRUE(Finish(1s));

    std::string sent = board.Record().Sent();
    EXPECT_EQ(sent.find("<ID01>TWO"), std::string::npos) << sent;
    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    EXPECT_NE(err.find("SIGTERM: stopping after the current attempt"), std::string::npos) << err;
    EXPECT_NE(err.find("summary: 2 lines sent"), std::string::npos) << err;
    EXPECT_NE(err.find("not completed (status 1)"), std::string::npos) << err;
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r.Keys(), ReportKeys());
    EXPECT_EQ(r["lines_sent"].AsNumber(), 2);
    EXPECT_FALSE(r["completed"].AsBool());
    EXPECT_EQ(r["ended_by"].AsString(), "stopped");
    EXPECT_EQ(r["status"].AsNumber(), 1);
    EXPECT_LT(r["duration_s"].AsNumber(), 10) << program.Out();
}

// A second signal ends the run at once, from the answer wait of a board
// that answers late: the attempt in hand is not waited out.
TEST_F(StopSignals, ASecondSignalEndsTheRunAtOnce) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID01>TWO\r\n");
    StartBoards({"--board", "01:late=1400"});
    StartProgram({"--json", "MSG.TXT", "/9600"});
    ASSERT_TRUE(BoardsReceived("<ID01>ONE\r\n")) << program.Err();
    ASSERT_TRUE(program.Signal(SIGINT));
    ASSERT_TRUE(program.WaitForErrorText("SIGINT: stopping after the current attempt", 3s)) << program.Err();
    ASSERT_TRUE(program.Signal(SIGINT));
    std::optional<int> status = program.WaitForExit(10s);
    ASSERT_TRUE(status) << program.Err();
    EXPECT_EQ(*status, 1);
    ExpectThePortFree();
    ASSERT_TRUE(Finish(1s));
    EXPECT_NE(program.Err().find("SIGINT again: stopping at once"), std::string::npos) << program.Err();
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["ended_by"].AsString(), "stopped");
    EXPECT_EQ(r["status"].AsNumber(), 1);
}

// Every other signal whose default action ends the process ends a plain run
// from its main flow: the port given back, the summary and the report
// written, and then the program ends by that signal (128 + its number).
TEST_F(StopSignals, EveryOtherEndingSignalWritesTheReportThenEndsByItself) {
    struct Case {
        const char* name;
        int signal;
    };
    const Case cases[] = {
        {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},  {"SIGALRM", SIGALRM},
        {"SIGPOLL", SIGIO},   {"SIGRTMIN", SIGRTMIN}, {"SIGRTMIN+5", SIGRTMIN + 5},
    };
    // No core files: SIGQUIT dumps one by default (the runs inherit the limit).
    rlimit noCore{0, 0};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &noCore), 0);
    noCore.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID00>ALL\r\n<ID01>TWO\r\n");
    StartBoards();
    std::size_t pauses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetachedProgram run;
        Launch(run, {"--json", "MSG.TXT", "/9600", "/GD30"});
        ++pauses;  // this run's broadcast line reached the boards: it is in its pause
        ASSERT_TRUE(WaitUntil([&] { return CountOf(board.RecordSoFar().Sent(), "<ID00>ALL") >= pauses; }, 10s))
            << run.Err();
        ASSERT_TRUE(run.Signal(c.signal));
        std::optional<int> status = run.WaitForExit(10s);
        ASSERT_TRUE(status) << run.Err();
        EXPECT_EQ(*status, 128 + c.signal) << run.Err();
        EXPECT_NE(run.Err().find(std::string(c.name) + ": ending the run"), std::string::npos) << run.Err();
        EXPECT_NE(run.Err().find("summary: 2 lines sent"), std::string::npos) << run.Err();
        json::Value r;
        ASSERT_TRUE(IsJsonReport(run.Out(), r)) << run.Out();
        EXPECT_EQ(r["ended_by"].AsString(), "signal");
        EXPECT_EQ(r["signal"].AsString(), c.name);
        EXPECT_EQ(r["status"].AsNumber(), 128 + c.signal);
        EXPECT_EQ(r["lines_sent"].AsNumber(), 2);
        EXPECT_FALSE(r["completed"].AsBool());
    }
    ExpectThePortFree();
    EXPECT_TRUE(board.Stop()) << board.error();
}

}  // namespace
}  // namespace qb::testing

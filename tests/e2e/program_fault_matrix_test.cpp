// The fault matrix: the program without a terminal (the text front end)
// against the virtual boards, one row for each way the line, the boards, the
// process or the file can fail it. Every row is checked the same way:
//   - every line begun is either acknowledged or counted as failed (--json),
//     and the boards got each line once for each attempt the report counts
//     (their record), so no line was acknowledged twice;
//   - the run ends within the time the transfer's own timing gives the row
//     (an upper bound with a margin, not a measure of speed);
//   - the exit status, and the reason the report and the plain lines give;
//   - the port is free: a second run right after it completes at once.
// A row is a fault name, a set-up (the file, the boards' behaviour, the
// program's options, what the test does while it runs) and what it should
// end with. Each row is a test case of its own, so they run side by side.
// The program runs as cron runs it, with no terminal: these rows have no
// terminal to give back.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

// The transfer's timing, in seconds: the pause after the clock line, and the
// silence after which an answer counts as missing.
constexpr double kClockPauseS = 0.5;
constexpr double kSilenceS = 1.5;
// Added to every row's bound: start-up, the sanitizer build, a loaded machine.
constexpr double kMarginS = 5.0;

class FaultMatrix;
// What the test does while the program runs (nothing when empty).
using Fault = std::function<void(FaultMatrix&)>;

struct FaultRow {
    // The fault and its set-up.
    const char* name = "";
    std::string file = {};                  // the message file, MSG.TXT
    std::vector<std::string> boards = {};   // options of the boards
    std::vector<std::string> options = {};  // options of the program (--json is always given)
    const char* speed = "/9600";            // the speed switch
    Fault fault = {};
    // What the run ends with.
    int status = 0;                         // the exit status
    int acknowledged = 0;                   // lines acknowledged
    int givenUp = 0;                        // lines counted as failed
    const char* reason = nullptr;           // in the report's error and the plain lines; nullptr: no error
    double boundS = 0;                      // the seconds the row's timing gives the run
    bool boardsRemain = true;               // the boards are still there for a second run
    // The run ends through its closing steps, writing the plain lines' summary
    // and the report; a signal that ends the process as it would end without
    // a handler leaves no report, and its row is checked without one.
    bool reports = true;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class FaultMatrix : public UnattendedRun, public ::testing::WithParamInterface<FaultRow> {
public:
    // Waits until the boards have received `text`.
    void AwaitOnTheWire(const std::string& text) {
        auto received = [&] { return board.RecordSoFar().Sent().find(text) != std::string::npos; };
        ASSERT_TRUE(WaitUntil(received, 10s)) << "the boards never received " << text << "; the program wrote:\n"
            << program.Err();
    }
    // Waits until the boards have sent more than `bytes` bytes.
    void AwaitAnswered(std::size_t bytes) {
        EXPECT_TRUE(WaitUntil([&] { return board.RecordSoFar().Answered().size() > bytes; }, 10s))
            << "the boards sent no more than " << bytes << " bytes";
    }
    void Signal(int signal) { ASSERT_TRUE(program.Signal(signal)) << "the program had ended already"; }
    void CutMessageFile(std::size_t length) { std::filesystem::resize_file(dir.File("MSG.TXT"), length); }
    // The boards end, and their pseudo-terminal goes with them.
    void Vanish() { ASSERT_TRUE(board.Stop()) << board.error(); }
};

// Once the boards have received `text`, does `then`.
Fault After(std::string text, std::function<void(FaultMatrix&)> then) {
    return [text, then](FaultMatrix& m) {
        m.AwaitOnTheWire(text);
        if (!::testing::Test::HasFatalFailure()) then(m);
    };
}

Fault SignalAfter(std::string text, int signal) {
    return After(std::move(text), [signal](FaultMatrix& m) { m.Signal(signal); });
}

// The process stopped for longer than the silence limit while its board's
// answer arrives, then continued. The stop comes 0.3 s after the boards
// have the line, when it has left and the answer wait has begun (a stop in
// the drain would only move the start of the wait).
Fault StopAndContinueAfter(std::string text) {
    return After(std::move(text), [](FaultMatrix& m) {
        std::this_thread::sleep_for(300ms);
        m.Signal(SIGSTOP);
        std::this_thread::sleep_for(2s);
        m.Signal(SIGCONT);
    });
}

// A file whose second line lies beyond the reader's first 64 KiB block, so
// that it is read from the file only after the first line has been sent.
const std::string kFileCutHead = "<ID01>ONE\r\n" + [] {
    std::string notes;
    while (notes.size() < 70000) notes += "; a note for no board, to fill the first block\r\n";
    return notes;
}();
const std::string kFileCutTail = "<ID01>TWO TWO TWO\r\n<ID01>THREE\r\n";

Fault CutTheFileAfter(std::string text) {
    return After(std::move(text), [](FaultMatrix& m) {
        // Inside "<ID01>TWO TWO TWO", while line 1 waits for its late answer.
        m.CutMessageFile(kFileCutHead.size() + 8);
    });
}

const std::string kLongLine = "<ID01>" + std::string(100, 'x') + "\r\n";
const std::string kThreeLines = "<ID01>ONE\r\n<ID01>TWO\r\n<ID01>THREE\r\n";

const std::vector<FaultRow>& Rows() {
    static const std::vector<FaultRow> rows = {
        {.name = "NeverAnswers", .file = "<ID01>ONE\r\n", .boards = {"--board", "01:never"},
         .options = {"--on-failure=abort"}, .status = 1, .givenUp = 1,
         .boundS = kClockPauseS + 6 * kSilenceS},
        {.name = "AnswersLate", .file = "<ID01>ONE\r\n", .boards = {"--board", "01:late=1300"}, .status = 0,
         .acknowledged = 1, .boundS = kClockPauseS + 1.3},
        {.name = "AnswersWithoutCrLf", .file = "<ID01>ONE\r\n", .boards = {"--board", "01:nocrlf"},
         .options = {"--on-failure=abort"}, .status = 1, .givenUp = 1,
         .boundS = kClockPauseS + 6 * kSilenceS},
        // Every "*" restarts the silence: the answer after 2 s still counts.
        {.name = "Chatters", .file = "<ID01>ONE\r\n", .boards = {"--board", "01:late=2000,chatter=100"},
         .status = 0, .acknowledged = 1, .boundS = kClockPauseS + 2.0},
        // About 2000 bytes in one answer wait, more than the 1024-byte receive queue holds.
        {.name = "FloodsPastTheReceiveQueue", .file = "<ID01>ONE\r\n",
         .boards = {"--board", "01:late=2000,chatter=1"},
         .fault = [](FaultMatrix& m) { m.AwaitAnswered(1024); }, .status = 0, .acknowledged = 1,
         .boundS = kClockPauseS + 2.0},
        // The boards go away while the line is on the wire (at 1200 baud it takes 0.9 s).
        {.name = "VanishesMidLine", .file = kLongLine, .boards = {"--wire-speed", "line"}, .speed = "/1200",
         .fault = After("<ID01>x", [](FaultMatrix& m) { m.Vanish(); }), .status = 1, .givenUp = 1,
         .reason = "is unavailable", .boundS = kClockPauseS + 1.1, .boardsRemain = false},
        // Stopped for 2 s while the board's answer (after 1 s) arrives.
        {.name = "StoppedAndContinuedMidWait", .file = "<ID01>ONE\r\n", .boards = {"--board", "01:late=1000"},
         .fault = StopAndContinueAfter("<ID01>ONE\r\n"), .status = 0, .acknowledged = 1,
         .boundS = kClockPauseS + 0.3 + 2.0},
        {.name = "FileCutMidTransfer", .file = kFileCutHead + kFileCutTail,
         .boards = {"--board", "01:late=1000"},
         .fault = CutTheFileAfter("<ID01>ONE\r\n"), .status = 1, .acknowledged = 1,
         .reason = "became shorter while it was sent", .boundS = kClockPauseS + 1.0},
        // A stop signal ends the transfer after the attempt in hand.
        {.name = "SIGTERM", .file = kThreeLines, .boards = {"--board", "01:late=1000"},
         .fault = SignalAfter("<ID01>ONE\r\n", SIGTERM), .status = 1, .acknowledged = 1,
         .boundS = kClockPauseS + 1.0},
        {.name = "SIGINT", .file = kThreeLines, .boards = {"--board", "01:late=1000"},
         .fault = SignalAfter("<ID01>ONE\r\n", SIGINT), .status = 1, .acknowledged = 1,
         .boundS = kClockPauseS + 1.0},
        {.name = "SIGHUP", .file = kThreeLines, .boards = {"--board", "01:late=1000"},
         .fault = SignalAfter("<ID01>ONE\r\n", SIGHUP), .status = 1, .acknowledged = 1,
         .boundS = kClockPauseS + 1.0},
    };
    return rows;
}

TEST_P(FaultMatrix, EndsAsTheFaultRequires) {
    const FaultRow& row = GetParam();
    dir.Write("MSG.TXT", row.file);
    StartBoards(row.boards);
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.insert(args.end(), {"MSG.TXT", row.speed});
    const auto started = std::chrono::steady_clock::now();
    StartProgram(args);
    if (row.fault) row.fault(*this);
    if (HasFatalFailure()) return;

    // The run ends within its bound, with its status.
    const double bound = row.boundS + kMarginS;
    const auto boundMs = std::chrono::milliseconds(static_cast<int64_t>(bound * 1000));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + boundMs -
                                                                            std::chrono::steady_clock::now());
    std::optional<int> status = program.WaitForExit(std::max(left, 0ms));
    ASSERT_TRUE(status) << "still running after " << bound << " s; it wrote:\n" << program.Err();
    EXPECT_EQ(*status, row.status) << program.Err();
    // What this run put on the wire, before a second run adds to it.
    const WireRecord wire = board.running() ? board.RecordSoFar() : board.Record();

    // The port is free for the next run at once.
    if (row.boardsRemain) {
        dir.Write("NEXT.MSG", "<ID02>NEXT\r\n");
        DetachedProgram next;
        Launch(next, {"NEXT.MSG", "/9600"});
        EXPECT_EQ(next.WaitForExit(10s), 0) << "a second run did not get the port:\n" << next.Err();
    }
    ASSERT_TRUE(Finish(1s));
    if (!row.reports) return;

    // Each line begun is acknowledged or counted as failed; the boards got
    // each line once per attempt counted (an acknowledged line once), and
    // gave as many whole answers as the report counts acknowledged lines.
    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["status"].AsNumber(), row.status);
    EXPECT_LE(r["duration_s"].AsNumber(), bound);
    const std::vector<json::Value>& givenUp = r["given_up"].Items();
    EXPECT_EQ(r["acknowledged"].AsNumber(), row.acknowledged) << program.Out();
    EXPECT_EQ(givenUp.size(), static_cast<std::size_t>(row.givenUp)) << program.Out();
    EXPECT_EQ(r["lines_sent"].AsNumber(), r["acknowledged"].AsNumber() + static_cast<double>(givenUp.size()))
        << program.Out();
    double attempts = r["acknowledged"].AsNumber();
    for (const json::Value& g : givenUp) attempts += g["attempts"].AsNumber();
    const std::string sent = wire.Sent().substr(std::min<std::size_t>(18, wire.Sent().size()));
    EXPECT_EQ(static_cast<double>(CountOf(sent, "<ID")), attempts) << "on the wire:\n" << sent;
    const std::string answered = wire.Answered();
    EXPECT_EQ(static_cast<double>(CountOf(answered, ">\r\n")), r["acknowledged"].AsNumber())
        << "the boards answered:\n" << answered;
    EXPECT_EQ(r["completed"].AsBool(), row.status == 0);

    if (row.reason == nullptr) {
        EXPECT_TRUE(r["error"].IsNull()) << program.Out();
    } else {
        EXPECT_NE(r["error"]["message"].AsString().find(row.reason), std::string::npos) << program.Out();
        EXPECT_NE(err.find(row.reason), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace qb::testing

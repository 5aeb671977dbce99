// The transfer's rules with no window and no toolkit: the fake port on the
// manual clock, and a view that records what the transfer reports and
// answers its questions from a script. What the window makes of these calls
// (captions, boxes, keys) is the window's tests' to show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/app_state.h"
#include "core/run.h"
#include "core/command_line.h"
#include "core/message_transfer.h"
#include "core/run_report.h"
#include "core/serial_link.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/recording_view.h"

namespace qb::testing {
namespace {

using Calls = std::vector<std::string>;

constexpr const char* kCompleted = "box |File transfer completed";
constexpr const char* kNotCompleted = "box |File transfer not completed";

class TransferRules : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &InstallFakePort();
        fake->respond = EchoIdLine;
        app = AppState{};
        run.lastTransfer = TransferResult{};
        run.report = RunReport{};
        view = std::make_unique<RecordingView>(app, run.loop());
        run.SetView(view.get());
        LoadDefaults(app, run.view());
        char pattern[] = "/tmp/quillbeam-rules-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        EXPECT_TRUE(view->unscripted.empty()) << "unscripted: " << view->unscripted.front();
        run.SetView(nullptr);
        files::CloseAll();
        RemoveFakePort();
        qb::testing::manual_clock::Uninstall();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // A fresh port, view and directory for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }

    // Opens the port and sends `bytes` as a message file, as Go does.
    TransferResult Send(const std::string& bytes) {
        std::string path = dir + "/message.msg";
        std::ofstream(path, std::ios::binary) << bytes;
        app.MessageFilePath = path;
        std::optional<serial::ComPort> port = OpenComPort(run);
        EXPECT_TRUE(port);
        if (!port) return TransferResult{};
        return SendMessageFile(run, std::move(*port), RequestFromAppState(app));
    }

    // The lines on the wire after the clock line.
    Calls Sent() const {
        return fake->lines.empty() ? Calls{} : Calls(fake->lines.begin() + 1, fake->lines.end());
    }

    ProgramRun run;
    AppState& app = run.app;
    FakeLine* fake = nullptr;
    std::unique_ptr<RecordingView> view;
    std::string dir;
};

// A board that never answers the first `silent` lines addressed to `id`
// and echoes everything else; Stop is pressed while the answer to the
// `stopAt`th line on the wire (counted from 1, the clock line not counted)
// is awaited.
struct Board {
    std::string id;
    int silent = 0;
    int stopAt = 0;
};

auto Respond(const Board& board, RecordingView& view) {
    return [board, &view, seen = std::make_shared<int>(0), sends = std::make_shared<int>(0)](
               const std::string& line, int index) {
        if (line.rfind("<T", 0) != 0 && ++*sends == board.stopAt) view.PressStop();
        if (!board.id.empty() && line.compare(0, 6, "<ID" + board.id + ">") == 0 && (*seen)++ < board.silent)
            return std::vector<Delivery>{};
        return EchoIdLine(line, index);
    };
}

Calls Failures(const char* line, int from, int to, int totalBefore, int peakBefore) {
    Calls out;
    for (int a = from; a <= to; ++a) {
        int run = a - from + 1;
        out.push_back(std::string("failed ") + line + " #" + std::to_string(a) + " [" + std::to_string(run) + " " +
                      std::to_string(totalBefore + run) + " " + std::to_string(std::max(peakBefore, run)) + "]");
    }
    return out;
}

Calls Join(std::initializer_list<Calls> parts) {
    Calls out;
    for (const Calls& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const char* const kTwoLines = "<ID01>1\r\n<ID02>2\r\n";  // 9 bytes a line

TEST_F(TransferRules, LineByLineWhatTheViewIsToldAndAsked) {
    const struct {
        const char* name;
        Board board;
        std::vector<FailureAnswer> failureAnswers;
        std::vector<bool> stopAnswers;
        Calls calls;  // from the first line on, the idle state and the closing box included
        Calls sent;
        bool completed;
        bool stopped;
        std::size_t givenUp;
    } cases[] = {
        {"every line acknowledged",
         {},
         {},
         {},
         {"line 1 <01>", "end 1 <01> taken 10/18", "line 2 <02>", "end 2 <02> taken 19/18", kCompleted, "idle"},
         {"<ID01>1\r\n", "<ID02>2\r\n"},
         true, false, 0},
        {"acknowledged at the third attempt",
         {"01", 2},
         {},
         {},
         Join({{"line 1 <01>"}, Failures("1 <01>", 1, 2, 0, 0),
               {"end 1 <01> taken 10/18", "line 2 <02>", "end 2 <02> taken 19/18", kNotCompleted, "idle"}}),
         {"<ID01>1\r\n", "<ID01>1\r\n", "<ID01>1\r\n", "<ID02>2\r\n"},
         false, false, 0},
        {"silent line, Abort",
         {"01", 1000},
         {FailureAnswer::Abort},
         {},
         Join({{"line 1 <01>"}, Failures("1 <01>", 1, 6, 0, 0),
               {"ask 1 <01> #6 q1: Abort", "given up 1 <01> #6", "idle"}}),
         Calls(6, "<ID01>1\r\n"),
         false, true, 1},
        {"silent line, Ignore",
         {"01", 1000},
         {FailureAnswer::Ignore},
         {},
         Join({{"line 1 <01>"}, Failures("1 <01>", 1, 6, 0, 0),
               {"ask 1 <01> #6 q1: Ignore", "given up 1 <01> #6", "end 1 <01> missed 10/18", "line 2 <02>",
                "end 2 <02> taken 19/18", kNotCompleted, "idle"}}),
         Join({Calls(6, "<ID01>1\r\n"), {"<ID02>2\r\n"}}),
         false, false, 1},
        {"silent line, Retry then Ignore",
         {"01", 1000},
         {FailureAnswer::Retry, FailureAnswer::Ignore},
         {},
         Join({{"line 1 <01>"}, Failures("1 <01>", 1, 6, 0, 0), {"ask 1 <01> #6 q1: Retry"},
               Failures("1 <01>", 7, 12, 6, 6),
               {"ask 1 <01> #12 q2: Ignore", "given up 1 <01> #12", "end 1 <01> missed 10/18", "line 2 <02>",
                "end 2 <02> taken 19/18", kNotCompleted, "idle"}}),
         Join({Calls(12, "<ID01>1\r\n"), {"<ID02>2\r\n"}}),
         false, false, 1},
        {"Retry, then the board answers",
         {"01", 7},
         {FailureAnswer::Retry},
         {},
         Join({{"line 1 <01>"}, Failures("1 <01>", 1, 6, 0, 0), {"ask 1 <01> #6 q1: Retry"},
               Failures("1 <01>", 7, 7, 6, 6),
               {"end 1 <01> taken 10/18", "line 2 <02>", "end 2 <02> taken 19/18", kNotCompleted, "idle"}}),
         Join({Calls(8, "<ID01>1\r\n"), {"<ID02>2\r\n"}}),
         false, false, 0},
        // Stop while line 2's answer is awaited, and that attempt fails: the
        // question comes with the line still in hand.
        {"Stop, then Cancel resends the line in hand",
         {"02", 1, 2},
         {},
         {false},
         {"line 1 <01>", "end 1 <01> taken 10/18", "line 2 <02>", "failed 2 <02> #1 [1 1 1]",
          "end 2 <02> missed 19/18", "stop?: Cancel",
          "end 2 <02> taken 19/18", kNotCompleted, "idle"},
         {"<ID01>1\r\n", "<ID02>2\r\n", "<ID02>2\r\n"},
         false, false, 0},
        {"Stop, then OK gives the line in hand up",
         {"02", 1, 2},
         {},
         {true},
         {"line 1 <01>", "end 1 <01> taken 10/18", "line 2 <02>", "failed 2 <02> #1 [1 1 1]",
          "end 2 <02> missed 19/18", "stop?: OK", "given up 2 <02> #1", kNotCompleted, "idle"},
         {"<ID01>1\r\n", "<ID02>2\r\n"},
         false, true, 1},
        // Stop while a line that is then acknowledged waits: asked after the line.
        {"Stop on an acknowledged line, then Cancel",
         {"", 0, 1},
         {},
         {false},
         {"line 1 <01>", "end 1 <01> taken 10/18", "stop?: Cancel", "line 2 <02>", "end 2 <02> taken 19/18", kCompleted,
          "idle"},
         {"<ID01>1\r\n", "<ID02>2\r\n"},
         true, false, 0},
        {"Stop on an acknowledged line, then OK",
         {"", 0, 1},
         {},
         {true},
         {"line 1 <01>", "end 1 <01> taken 10/18", "stop?: OK", kNotCompleted, "idle"},
         {"<ID01>1\r\n"},
         false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        fake->respond = Respond(c.board, *view);
        view->failureAnswers.assign(c.failureAnswers.begin(), c.failureAnswers.end());
        view->stopAnswers.assign(c.stopAnswers.begin(), c.stopAnswers.end());
        const TransferResult r = Send(kTwoLines);
        Calls expected = Join({{"begin", "sending"}, c.calls});
        EXPECT_EQ(view->calls, expected);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(r.completed, c.completed);
        EXPECT_EQ(r.stopped, c.stopped);
        EXPECT_EQ(r.givenUp.size(), c.givenUp);
        EXPECT_TRUE(view->failureAnswers.empty() && view->stopAnswers.empty()) << "an answer left unasked";
        EXPECT_FALSE(fake->open);
    }
}

// The six attempts of a silent line are 1.5 s of silence apart; the
// question comes after the sixth, before a seventh send.
TEST_F(TransferRules, ASilentLineIsAskedAboutAfterSixAttemptsOfOnePointFiveSeconds) {
    fake->respond = Respond({"01", 1000}, *view);
    view->failureAnswers = {FailureAnswer::Abort};
    Send("<ID01>1\r\n");
    ASSERT_EQ(fake->lineTimesMs.size(), 7u);  // the clock line and six attempts
    for (std::size_t i = 2; i < fake->lineTimesMs.size(); ++i) {
        EXPECT_GT(fake->lineTimesMs[i] - fake->lineTimesMs[i - 1], 1500);
        EXPECT_LT(fake->lineTimesMs[i] - fake->lineTimesMs[i - 1], 1600);
    }
    EXPECT_EQ(view->Calls("ask"), Calls{"ask 1 <01> #6 q1: Abort"});
    EXPECT_EQ(view->counters.PeakRetries, 6);
}

// A broadcast line is taken once its pause has passed: no answer is
// awaited, so no attempt fails whether or not anything answers, and the
// pause serves no events.
TEST_F(TransferRules, ABroadcastLineIsFollowedByItsPause) {
    const struct {
        float seconds;
        Calls calls;
        int64_t gapMs;
    } cases[] = {
        {2.0f, {"line 1 <00>", "pause 2000", "end 1 <00> taken 10/18", "line 2 <01>", "end 2 <01> taken 19/18"}, 2000},
        {0.5f, {"line 1 <00>", "pause 500", "end 1 <00> taken 10/18", "line 2 <01>", "end 2 <01> taken 19/18"}, 500},
        {0.0f, {"line 1 <00>", "end 1 <00> taken 10/18", "line 2 <01>", "end 2 <01> taken 19/18"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Restart();
        fake->respond = [](const std::string& line, int index) {
            // Nothing answers the broadcast; board 01 echoes.
            if (line.rfind("<ID00>", 0) == 0) return std::vector<Delivery>{};
            return EchoIdLine(line, index);
        };
        app.BroadcastDelay = c.seconds;
        const TransferResult r = Send("<ID00>A\r\n<ID01>B\r\n");
        EXPECT_EQ(view->calls, Join({{"begin", "sending"}, c.calls, {kCompleted, "idle"}}));
        ASSERT_EQ(fake->lineTimesMs.size(), 3u);
        const int64_t gap = fake->lineTimesMs[2] - fake->lineTimesMs[1];
        EXPECT_GE(gap, c.gapMs);
        EXPECT_LT(gap, c.gapMs + 100);
        EXPECT_TRUE(r.completed);
        EXPECT_EQ(r.counters.TotalRetries, 0);
    }
}

// The port opens on the device the run resolved, and the start of the
// transfer and the run's report name that device; a port whose lookup failed
// opens nothing and names none.
TEST_F(TransferRules, ThePortIsTheDeviceTheRunResolved) {
    const std::string device = "rfc2217://signs-hall.local:2001";
    app.Devices = serial::ResolveDevices({}, serial::NamedDevice(device));
    app.PortName = "COM2";
    Send("<ID01>A\r\n");
    EXPECT_EQ(view->start.port, "COM2");
    EXPECT_EQ(view->start.device, device);
    CompleteReport(run, 0);
    EXPECT_EQ(run.report.device, device);

    Restart();
    serial::PortFiles unreadable;
    unreadable.problemNumber = kErrPermissionDenied;
    unreadable.problem = "/etc/quillbeam/ports: Permission denied";
    app.Devices = serial::ResolveDevices(unreadable);
    EXPECT_FALSE(OpenComPort(run));
    EXPECT_EQ(fake->opens, 0);
    EXPECT_EQ(view->Calls("error"), Calls{"error #70"});
    CompleteReport(run, 255);
    EXPECT_EQ(run.report.device, "");
}

// The switches with no window loaded and no toolkit started: they start from
// what the view shows, and the view is told what they chose.
TEST_F(TransferRules, SwitchesApplyWithoutAWindow) {
    const struct {
        const char* tail;
        const char* shownPort;
        const char* shownSpeed;
        const char* port;
        const char* speed;
        float pause;
        std::size_t warnings;
    } cases[] = {
        {"HELLO.TXT /COM2 /9600", "COM1", "2400", "COM2", "9600", 2.0f, 0},
        {"HELLO.TXT /300", "COM2", "9600", "COM2", "300", 2.0f, 0},
        {"HELLO.TXT /GD0.5", "COM2", "4800", "COM2", "4800", 0.5f, 0},
        {"HELLO.TXT /COM3 /19200 /GD1", "COM2", "1200", "COM2", "1200", 1.0f, 2},
        {"HELLO.TXT", "COM1", "600", "COM1", "600", 2.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        Restart();
        view->shownPort = c.shownPort;
        view->shownSpeed = c.shownSpeed;
        LoadDefaults(app, run.view());
        NormaliseTail(app, c.tail);
        SplitCommandTail(app);
        EXPECT_EQ(ApplySwitches(app, run.view()).size(), c.warnings);
        EXPECT_EQ(app.PortName, c.port);
        EXPECT_EQ(app.SpeedText, c.speed);
        EXPECT_FLOAT_EQ(app.BroadcastDelay, c.pause);
        EXPECT_EQ(view->calls, Calls{std::string("shows ") + c.port + " " + c.speed});
    }
}

}  // namespace
}  // namespace qb::testing

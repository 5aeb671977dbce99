// A device that keeps sending, as fast as it can, from the moment the port
// opens: a pseudo-terminal whose far end floods, a raw network server that
// floods, an RFC 2217 server that floods before it agrees to anything. The
// run goes on serving its stop signals as documented (the first noted at
// once, the second ending the run at once with the report), and a server
// that never agrees is given up at the open's limit; the window serves Stop
// while it lasts. What a flood costs in
// CPU is measured in bench/ (flood_bench).
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "support/fake_com_port_server.h"
#include "support/flood_source.h"
#include "support/pty_pair.h"
#include "support/tmux_session.h"
#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Flood : public UnattendedRun {
protected:
    // The run floods from its start; once it has begun sending, a first
    // SIGTERM is noted while the flood goes on, and a second ends it at once
    // with its report.
    void ExpectStopSignalsServed(const std::string& device) {
        dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID01>TWO\r\n");
        StartProgram({"--json", "MSG.TXT", "/9600"}, {"QUILLBEAM_COM1=" + device});
        ASSERT_TRUE(program.WaitForErrorText("sending MSG.TXT", 10s)) << program.Err();
        std::this_thread::sleep_for(1500ms);  // in the first answer wait, under the flood
        ASSERT_TRUE(program.Signal(SIGTERM));
        EXPECT_TRUE(program.WaitForErrorText("SIGTERM: stopping after the current attempt", 3s))
            << "the first signal went unnoticed under the flood:\n"
            << program.Err();
        Clock::time_point second = Clock::now();
        ASSERT_TRUE(program.Signal(SIGTERM));
        std::optional<int> status = program.WaitForExit(10s);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - second);
        ASSERT_TRUE(status) << program.Err();
        EXPECT_EQ(*status, 1) << program.Err();
        EXPECT_LT(took.count(), 2000) << "the second signal did not end the run at once";
        EXPECT_TRUE(IsPlainLog(program.Err()));
        json::Value report;
        EXPECT_TRUE(IsJsonReport(program.Out(), report)) << program.Out();
    }
};

TEST_F(Flood, APseudoTerminalThatFloodsStillServesTheStopSignals) {
    test::PtyPair pty;
    FloodSource flood = FloodSource::OnDescriptor(pty.master());
    ExpectStopSignalsServed(pty.slavePath());
    EXPECT_GT(flood.Sent(), 0u);
}

TEST_F(Flood, ARawServerThatFloodsStillServesTheStopSignals) {
    FloodSource flood = FloodSource::OnLoopbackPort();
    ExpectStopSignalsServed(flood.Url());
    EXPECT_GT(flood.Sent(), 0u);
}

// A server that floods data and never answers the COM-PORT-OPTION: the open
// is given up at its limit, with the reason.
TEST_F(Flood, AnRfc2217ServerThatFloodsBeforeAgreeingIsGivenUpAtTheOpensLimit) {
    ComPortScript script;
    script.floodWithoutAgreeing = true;
    FakeComPortServer server(script);
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    Clock::time_point start = Clock::now();
    std::optional<int> status = Run({"--json", "MSG.TXT", "/9600"}, 15s, {"QUILLBEAM_COM1=" + server.Url()});
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ASSERT_TRUE(status) << program.Err();
    EXPECT_NE(*status, 0);
    EXPECT_NE(program.Err().find("no answer to the COM-PORT-OPTION within 5 s"), std::string::npos)
        << program.Err();
    EXPECT_LT(took.count(), 10'000);
    EXPECT_GT(server.Flooded(), 0u);
}

// The window under a flood: Stop is served while it lasts (the window keeps
// serving its events in the answer wait, which the flood keeps alive), and
// acted on after the attempt, as always: once the flood ends, the attempt
// fails on silence and "User abort!" asks at once.
TEST(FloodInTheWindow, StopIsServedWhileTheFloodLastsAndActedOnAfterTheAttempt) {
    QB_SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID01>TWO\r\n");
    test::PtyPair pty;
    std::optional<FloodSource> flood(FloodSource::OnDescriptor(pty.master()));
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start({QB_BINARY_DIR "/quillbeam", "MSG.TXT", "/9600"},
                           {{"QUILLBEAM_COM1=" + pty.slavePath()}, dir.path()}))
        << tmux.error();
    ASSERT_TRUE(tmux.WaitForText("<ID01>", 10s)) << "the first line was never shown:\n" << tmux.last().Text();
    std::this_thread::sleep_for(1s);  // in the answer wait, under the flood
    tmux.SendKeys({"M-t"});
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(tmux.Capture().Contains("User abort!")) << "Stop acted on before the attempt ended";
    flood.reset();
    // What the flood left in the line's input goes too: read at the line's
    // speed it would keep the attempt alive for a while yet.
    ASSERT_EQ(tcflush(pty.heldSlave(), TCIFLUSH), 0);
    Clock::time_point ended = Clock::now();
    ASSERT_TRUE(tmux.WaitForText("User abort!", 10s))
        << "Stop was lost under the flood:\n" << tmux.last().Text();
    EXPECT_LT(Clock::now() - ended, 4s);
    tmux.SendKeys({"Enter"});
    std::optional<int> status = tmux.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << tmux.Capture().Text();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
}

}  // namespace
}  // namespace qb::testing

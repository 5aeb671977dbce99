// A device that keeps sending, as fast as it can, from the moment the port
// opens: a pseudo-terminal whose far end floods, a raw network server that
// floods, an RFC 2217 server that floods before it agrees to anything. The
// run goes on serving its stop signals as documented (the first noted at
// once, the second ending the run at once with the report), and a server
// that never agrees is given up at the open's limit. What a flood costs in
// CPU is measured in bench/ (flood_bench).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "support/fake_com_port_server.h"
#include "support/flood_source.h"
#include "support/pty_pair.h"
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
    EXPECT_NE(program.Err().find("no answer to the COM-PORT-OPTION within 5 s"), std::string::npos) << program.Err();
    EXPECT_LT(took.count(), 10'000);
    EXPECT_GT(server.Flooded(), 0u);
}

}  // namespace
}  // namespace qb::testing

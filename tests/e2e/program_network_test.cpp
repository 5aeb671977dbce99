// The whole program on boards behind a network serial server (ser2net on
// loopback, its serial side on the virtual boards' pseudo-terminal), run as
// cron runs it: the same bytes reach the boards as from a local port, a long
// line at a slow speed is heard at its first attempt, a server that dies ends
// the run instead of retrying into a dead link, and two runs at once each
// reach their own boards.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/json.h"
#include "support/ser2net_process.h"
#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

const std::string kMessage =
    "<ID01>WELCOME\r\nnot for a board\r\n<ID02>\xff\xfe bytes above 127\r\n<ID00>EVERYBODY\r\n<ID03>LAST\r\n";

class ProgramNetwork : public UnattendedRun {
protected:
    void SetUp() override { QB_SKIP_WITHOUT_SER2NET(); }

    // The boards behind ser2net on one port of each kind: 0 rfc2217://, 1 tcp://.
    void StartServer(const std::vector<std::string>& boardOptions = {}) {
        StartBoards(boardOptions);
        ASSERT_TRUE(server.Start({Ser2netPort(board.port(), true), Ser2netPort(board.port(), false)}))
            << server.error();
    }

    // The JSON report of the run that has ended.
    json::Value Report() {
        json::Value report;
        EXPECT_TRUE(IsJsonReport(program.Out(), report));
        return report;
    }

    Ser2netProcess server;
};

// Over either kind of network port the boards get exactly what a local port
// gives them, and the report names the address and what the server agreed.
// Behind the server the boards answer as a real line lets them, after a
// line has crossed it: an answer before that cannot be one.
TEST_F(ProgramNetwork, SendsTheSameBytesAsALocalPort) {
    dir.Write("SIGNS.MSG", kMessage);
    StartBoards();
    ASSERT_EQ(Run({"--json", "SIGNS.MSG", "/9600", "/GD0"}, 20s), 0) << program.Err();
    const std::string local = SentAfterClockLine();
    ASSERT_NE(local.find("<ID03>LAST\r\n"), std::string::npos) << local;

    for (std::size_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind == 0 ? "rfc2217://" : "tcp://");
        StartServer({"--wire-speed", "line"});
        DetachedProgram run;
        Launch(run, {"--json", "SIGNS.MSG", "/9600", "/GD0"}, {"QUILLBEAM_COM1=" + server.Url(kind)});
        std::optional<int> status = run.WaitForExit(30s);
        ASSERT_TRUE(board.Stop()) << board.error();
        ASSERT_EQ(status, 0) << run.Err();
        EXPECT_EQ(SentAfterClockLine(), local);
        EXPECT_TRUE(IsPlainLog(run.Err()));
        EXPECT_NE(run.Err().find("(" + server.Url(kind) + ")"), std::string::npos) << run.Err();

        json::Value report;
        ASSERT_TRUE(IsJsonReport(run.Out(), report));
        EXPECT_EQ(report["device"].AsString(), server.Url(kind));
        EXPECT_FALSE(report["agreed"].AsString().empty()) << run.Out();
        EXPECT_EQ(report["lines_sent"].AsNumber(), 4);
        EXPECT_EQ(report["retries"].AsNumber(), 0);
        EXPECT_TRUE(report["completed"].AsBool());
        ASSERT_TRUE(server.Stop()) << server.error();
    }
}

// A 1024-character line at 2400 baud takes 4.3 s on the server's wire: the
// answer wait starts when it has left there, so it is heard at once.
TEST_F(ProgramNetwork, ALongSlowLineIsHeardAtItsFirstAttempt) {
    dir.Write("LONG.MSG", "<ID01>" + std::string(1018, 'L') + "\r\n");
    StartServer({"--wire-speed", "line"});
    ASSERT_EQ(Run({"--json", "LONG.MSG", "/2400"}, 30s, {"QUILLBEAM_COM1=" + server.Url(0)}), 0) << program.Err();
    json::Value report = Report();
    EXPECT_EQ(report["retries"].AsNumber(), 0) << program.Err();
    EXPECT_EQ(report["speed"].AsNumber(), 2400);
    // The far port ran at the run's speed.
    std::vector<int> speeds = board.Record().Speeds();
    ASSERT_FALSE(speeds.empty());
    EXPECT_EQ(speeds.back(), 2400);
}

// The server killed in the middle of a transfer: the run ends with 24 and
// status 1 at the next operation, well before six time-outs would have passed.
TEST_F(ProgramNetwork, AServerThatDiesEndsTheRun) {
    std::string file;
    for (int i = 0; i < 40; ++i) file += "<ID01>LINE " + std::to_string(i) + "\r\n";
    dir.Write("MANY.MSG", file);
    StartServer({"--board", "01:late=150"});
    StartProgram({"--json", "--verbose", "MANY.MSG", "/9600"}, {"QUILLBEAM_COM1=" + server.Url(0)});
    ASSERT_TRUE(program.WaitForErrorText("acknowledged", 10s)) << program.Err();
    server.Kill();
    std::optional<int> status = program.WaitForExit(8s);
    ASSERT_TRUE(status.has_value()) << "still running after the server died:\n" << program.Err();
    EXPECT_EQ(*status, 1);
    EXPECT_NE(program.Err().find("error 24: COM1 is unavailable on this computer."), std::string::npos)
        << program.Err();
    json::Value report = Report();
    EXPECT_EQ(report["error"]["number"].AsNumber(), 24);
    EXPECT_FALSE(report["completed"].AsBool());
    EXPECT_EQ(CountOf(program.Err(), " failed"), 0u) << "the run retried into the dead link:\n" << program.Err();
}

// Nothing listens at the address, or the name resolves to nothing: the port
// is unavailable (68) with the system's reason, and nothing is sent.
TEST_F(ProgramNetwork, AnAddressThatCannotBeReachedIsUnavailable) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));  // bound, not listening
    dir.Write("HELLO.MSG", "<ID01>HELLO\r\n");
    for (const std::string& device : {refused, std::string("rfc2217://no-such-host.invalid:2001")}) {
        SCOPED_TRACE(device);
        DetachedProgram run;
        Launch(run, {"--json", "--device=" + device, "HELLO.MSG"});
        ASSERT_EQ(run.WaitForExit(15s), 1) << run.Err();
        EXPECT_NE(run.Err().find("error 68: COM1 is unavailable on this computer."), std::string::npos) << run.Err();
        json::Value report;
        ASSERT_TRUE(IsJsonReport(run.Out(), report));
        EXPECT_EQ(report["error"]["number"].AsNumber(), 68);
        EXPECT_EQ(report["device"].AsString(), device);
        EXPECT_FALSE(report["error"]["reason"].AsString().empty()) << run.Out();
    }
    ::close(s);
}

// One machine, two runs at once, each through its own ser2net port (one
// server, one process per port, each with its own --device) to its own boards.
TEST_F(ProgramNetwork, TwoRunsAtOnceEachReachTheirOwnBoards) {
    BoardProcess hall;
    StartBoards({"--wire-speed", "line"});
    ASSERT_TRUE(hall.Start({"--no-listing", "--wire-speed", "line"})) << hall.error();
    ASSERT_TRUE(server.Start({Ser2netPort(board.port(), true), Ser2netPort(hall.port(), true)})) << server.error();
    dir.Write("SHOP.MSG", "<ID01>SHOP ONE\r\n<ID02>SHOP TWO\r\n<ID03>SHOP THREE\r\n");
    dir.Write("HALL.MSG", "<ID01>HALL ONE\r\n<ID02>HALL TWO\r\n<ID03>HALL THREE\r\n");
    DetachedProgram shop, hallRun;
    Launch(shop, {"--device=" + server.Url(0), "SHOP.MSG", "/9600"});
    Launch(hallRun, {"--device=" + server.Url(1), "HALL.MSG", "/4800"});
    EXPECT_EQ(shop.WaitForExit(20s), 0) << shop.Err();
    EXPECT_EQ(hallRun.WaitForExit(20s), 0) << hallRun.Err();
    ASSERT_TRUE(board.Stop()) << board.error();
    ASSERT_TRUE(hall.Stop()) << hall.error();
    std::string toShop = board.Record().Sent(), toHall = hall.Record().Sent();
    EXPECT_NE(toShop.find("<ID01>SHOP ONE\r\n<ID02>SHOP TWO\r\n<ID03>SHOP THREE\r\n"), std::string::npos) << toShop;
    EXPECT_NE(toHall.find("<ID01>HALL ONE\r\n<ID02>HALL TWO\r\n<ID03>HALL THREE\r\n"), std::string::npos) << toHall;
    EXPECT_EQ(toShop.find("HALL"), std::string::npos);
    EXPECT_EQ(toHall.find("SHOP"), std::string::npos);
    std::vector<int> speeds = hall.Record().Speeds();
    ASSERT_FALSE(speeds.empty()) << "the hall's port was never set up";
    EXPECT_EQ(speeds.back(), 4800);
}

}  // namespace
}  // namespace qb::testing

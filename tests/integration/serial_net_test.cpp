// The serial service's network ports against the real server: ser2net on
// loopback, its serial side on pseudo-terminals where the virtual boards
// answer (or where the test plays the far end itself).
#include <gtest/gtest.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "platform/serial/net_socket.h"
#include "support/board_process.h"
#include "support/error_of.h"
#include "support/pty_pair.h"
#include "support/ser2net_process.h"
#include "support/serial_wait.h"

namespace qb::serial {
namespace {

using qb::testing::BoardProcess;
using qb::testing::ErrorOf;
using qb::testing::ReadBytes;
using qb::testing::Readable;
using qb::testing::Ser2netPort;
using qb::testing::Ser2netProcess;

std::string Options(int baud = 9600, const std::string& port = "COM1") {
    return port + ":" + std::to_string(baud) + ",N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024";
}

std::string AllBytes(int rounds) {
    std::string s;
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 256; ++i) s += char(i);
    return s;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// CPU time of this process so far, in ms.
double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

struct Kind {
    const char* name;
    bool rfc2217;
};
const Kind kKinds[] = {{"rfc2217", true}, {"tcp", false}};

// A board behind its own ser2net port, opened on channel 1 as COM1.
struct BoardBehindServer {
    BoardProcess board;
    Ser2netProcess server;
    bool Start(bool rfc2217, const std::vector<std::string>& boardOptions = {"--no-listing"}) {
        if (!board.Start(boardOptions)) {
            ADD_FAILURE() << board.error();
            return false;
        }
        if (!server.Start({Ser2netPort{board.port(), rfc2217}})) {
            ADD_FAILURE() << server.error();
            return false;
        }
        return true;
    }
    // Opens channel 1 as COM1 on the server's port.
    void Open(int baud = 9600) {
        test::ScopedEnv com1("QUILLBEAM_COM1", server.Url(0));
        ComOpen(Options(baud), 1);
    }
};

class SerialNet : public ::testing::Test {
protected:
    void SetUp() override {
        QB_SKIP_WITHOUT_SER2NET();
        SetPortFactory(nullptr);
    }
    void TearDown() override {
        ComCloseAll();
        StopTrace();
    }
};

TEST_F(SerialNet, LinesGoBothWaysAsTheBoardsRecordThem) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        BoardBehindServer far;
        ASSERT_TRUE(far.Start(kind.rfc2217));
        far.Open();
        std::string sent, answers;
        for (int id = 1; id <= 3; ++id) {
            std::string line = "<ID0" + std::to_string(id) + ">LINE " + std::to_string(id) + "\r\n";
            ComWrite(1, line);
            sent += line;
            answers += ReadBytes(1, 8);
        }
        EXPECT_EQ(answers, "<ID01>\r\n<ID02>\r\n<ID03>\r\n");
        ComClose(1);
        ASSERT_TRUE(far.board.Stop()) << far.board.error();
        qb::testing::WireRecord record = far.board.Record();
        EXPECT_EQ(record.Sent(), sent);
        EXPECT_EQ(record.Answered(), answers);
    }
}

TEST_F(SerialNet, TheOptionsSpeedReachesTheFarPortOverRfc2217Only) {
    struct Case {
        Kind kind;
        int speedAtBoard;     // the last speed the pseudo-terminal was set to
        const char* described;
    };
    // (ser2net answers the flow control request on a pseudo-terminal, maybe
    // after the open; the open waits for the speed and the frame only.)
    const Case cases[] = {
        {kKinds[0], 2400, ": 2400 8N1 set by the server; "},
        {kKinds[1], 9600, ": raw TCP, the line speed is the server's (2400 baud assumed for the wire time)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name);
        qb::testing::ScratchDir dir;
        StartTrace(dir.File("trace.log"));
        BoardBehindServer far;
        ASSERT_TRUE(far.Start(c.kind.rfc2217));
        far.Open(2400);
        std::string described = ComDescription(1);
        EXPECT_EQ(described.rfind(far.server.Url(0) + c.described, 0), 0u) << described;
        if (c.kind.rfc2217) {
            EXPECT_NE(described.find("DTR and RTS not answered"), std::string::npos) << described;
        }
        ComWrite(1, "<ID01>X\r\n");
        EXPECT_EQ(ReadBytes(1, 8), "<ID01>\r\n");
        ComClose(1);
        StopTrace();
        // The trace says once, at the open, what was agreed.
        std::string trace = ReadFile(dir.File("trace.log"));
        std::size_t at = trace.find(described);
        EXPECT_NE(at, std::string::npos) << trace;
        EXPECT_EQ(trace.find(described, at + 1), std::string::npos) << trace;
        ASSERT_TRUE(far.board.Stop());
        std::vector<int> speeds = far.board.Record().Speeds();
        ASSERT_FALSE(speeds.empty());
        EXPECT_EQ(speeds.back(), c.speedAtBoard);
    }
}

TEST_F(SerialNet, EveryByteValueArrivesUnchangedBothWays) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        test::PtyPair pty;  // the test is the far end
        Ser2netProcess server;
        ASSERT_TRUE(server.Start({Ser2netPort{pty.slavePath(), kind.rfc2217}})) << server.error();
        test::ScopedEnv com1("QUILLBEAM_COM1", server.Url(0));
        ComOpen(Options(), 1);
        const std::string all = AllBytes(4);  // 0xFF (Telnet's escape) and the flow-control bytes included
        ComWrite(1, all);
        std::string atFarEnd = pty.Read(all.size());
        EXPECT_TRUE(atFarEnd == all) << "sent " << all.size() << " bytes, the far end read " << atFarEnd.size();
        ASSERT_TRUE(pty.Write(all));
        std::string received = ReadBytes(1, all.size());
        EXPECT_TRUE(received == all) << "the far end wrote " << all.size() << " bytes, received " << received.size();
        ComClose(1);
    }
}

TEST_F(SerialNet, TwoPortsOpenAtOnceEachReachTheirOwnBoards) {
    BoardProcess hall, stairs;
    ASSERT_TRUE(hall.Start()) << hall.error();
    ASSERT_TRUE(stairs.Start()) << stairs.error();
    Ser2netProcess server;
    ASSERT_TRUE(server.Start({Ser2netPort{hall.port(), true}, Ser2netPort{stairs.port(), false}})) << server.error();
    test::ScopedEnv com1("QUILLBEAM_COM1", server.Url(0));
    test::ScopedEnv com2("QUILLBEAM_COM2", server.Url(1));
    ComOpen(Options(9600, "COM1"), 1);
    ComOpen(Options(9600, "COM2"), 2);
    ComWrite(1, "<ID01>HALL\r\n");
    ComWrite(2, "<ID02>STAIRS\r\n");
    ComWrite(1, "<ID03>HALL AGAIN\r\n");
    EXPECT_EQ(ReadBytes(1, 16), "<ID01>\r\n<ID03>\r\n");
    EXPECT_EQ(ReadBytes(2, 8), "<ID02>\r\n");
    ComCloseAll();
    ASSERT_TRUE(hall.Stop());
    ASSERT_TRUE(stairs.Stop());
    EXPECT_EQ(hall.Record().Sent(), "<ID01>HALL\r\n<ID03>HALL AGAIN\r\n");
    EXPECT_EQ(stairs.Record().Sent(), "<ID02>STAIRS\r\n");
}

// ser2net takes a second connection to a port in use, says "Port already
// in use" and closes it (kickolduser is off by default).
TEST_F(SerialNet, ASecondConnectionToAPortInUseRaises55) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        BoardBehindServer far;
        ASSERT_TRUE(far.Start(kind.rfc2217));
        std::string url = far.server.Url(0);
        test::ScopedEnv com1("QUILLBEAM_COM1", url);
        // The same server port under another name reaches the server rather
        // than the service's own check of ports already open.
        std::string other =
            std::string(kind.rfc2217 ? "rfc2217" : "tcp") + "://localhost:" + std::to_string(far.server.TcpPort(0));
        test::ScopedEnv com2("QUILLBEAM_COM2", other);
        ComOpen(Options(9600, "COM1"), 1);
        try {
            ComOpen(Options(9600, "COM2"), 2);
            ADD_FAILURE() << "the second open succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kErrFileAlreadyOpen);
            EXPECT_NE(e.detail().find("in use"), std::string::npos) << e.detail();
        }
        EXPECT_FALSE(ComIsOpen(2));
        ComWrite(1, "<ID01>STILL HERE\r\n");  // the first connection is untouched
        EXPECT_EQ(ReadBytes(1, 8), "<ID01>\r\n");
        ComCloseAll();
    }
}

TEST_F(SerialNet, TheServerKilledUnderAnOpenPortRaises24WithoutSpinning) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        BoardBehindServer far;
        ASSERT_TRUE(far.Start(kind.rfc2217));
        far.Open();
        ComWrite(1, "<ID01>BEFORE\r\n");
        EXPECT_EQ(ReadBytes(1, 8), "<ID01>\r\n");

        far.server.Kill();
        EXPECT_TRUE(Readable(ComWaitDescriptor(1), 5000));  // a waiter wakes up
        // Nothing runs in the background once the link is gone.
        double before = ProcessCpuMs();
        ::poll(nullptr, 0, 300);
        EXPECT_LT(ProcessCpuMs() - before, 30.0);

        EXPECT_EQ(ComReceiveCount(1), 0);  // never raises
        std::string got;
        EXPECT_EQ(ErrorOf([&] { ComReadAvailable(1, got); }), kErrDeviceTimeout);
        EXPECT_EQ(ErrorOf([] { ComWrite(1, "<ID01>AFTER\r\n"); }), kErrDeviceTimeout);
        EXPECT_EQ(ErrorOf([] { ComTransmitFree(1); }), kErrDeviceTimeout);
        EXPECT_EQ(ErrorOf([] { ComWaitTransmitted(1, clock::NowMs() + 1000); }), kErrDeviceTimeout);
        auto start = std::chrono::steady_clock::now();
        ComClose(1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

// Free of ser2net: nothing listens, or the name is unknown.
TEST(SerialNetOpen, NoServerReachedRaises68WithTheReason) {
    SetPortFactory(nullptr);
    struct Case {
        std::string device;
        std::string reason;
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:1", "Connection refused"},
        {"tcp://127.0.0.1:1", "Connection refused"},
        {"rfc2217://qb-no-such-host.invalid:2001", "not resolved"},
        {"tcp://qb-no-such-host.invalid:2001", "not resolved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        test::ScopedEnv com1("QUILLBEAM_COM1", c.device);
        try {
            ComOpen(Options(), 1);
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kErrDeviceUnavailable);
            EXPECT_NE(e.detail().find(c.reason), std::string::npos) << e.detail();
            EXPECT_EQ(e.detail().rfind(c.device, 0), 0u) << e.detail();
        }
        EXPECT_FALSE(ComIsOpen(1));
    }
}

// A server whose queue of connections is full drops new ones' first packet:
// the connection never comes up, and the open gives up after 5 s.
TEST(SerialNetOpen, NotConnectedWithinFiveSecondsRaises68) {
    SetPortFactory(nullptr);
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // fills the queue, never accepted
    ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    std::string device = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    test::ScopedEnv com1("QUILLBEAM_COM1", device);
    auto start = std::chrono::steady_clock::now();
    try {
        ComOpen(Options(), 1);
        ADD_FAILURE() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), kErrDeviceUnavailable);
        EXPECT_EQ(e.detail(), device + ": not connected within 5 s");
    }
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(5000));
    EXPECT_LT(took, std::chrono::milliseconds(6500));
    ::close(first);
    ::close(listener);
}

// A name server that never answers holds the lookup far beyond the limit:
// the open gives up when the limit passes (one second here instead of
// five), not when the lookup does. The stand-in lookup ends by itself later.
int SilentNameServer(const char*, const char*, const addrinfo*, addrinfo**) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return EAI_AGAIN;
}

TEST(SerialNetOpen, ANameNotResolvedInTimeCountsAgainstTheConnectLimit) {
    NetworkAddress address{NetworkAddress::Kind::RawTcp, "hall.example", 2001};
    auto start = std::chrono::steady_clock::now();
    int fd = -1;
    try {
        fd = ConnectTcp(address, "tcp://hall.example:2001", 1000, SilentNameServer);
        ADD_FAILURE() << "connected";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), kErrDeviceUnavailable);
        EXPECT_EQ(e.detail(), "tcp://hall.example:2001: name hall.example not resolved within 1 s");
    }
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fd, -1);
    EXPECT_GE(took, std::chrono::milliseconds(990));  // the limit runs on whole milliseconds
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

}  // namespace
}  // namespace qb::serial

// The drain rule on every transport: a line counts as sent (ComTransmitFree
// back at the queue's size, ComWaitTransmitted true) only once its wire time
// at the line's speed has passed, however soon the device or the socket took
// it. The virtual boards pace the far end's wire, so an answer wait that
// started at the hand-over would give up on a long line still being sent.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/serial.h"
#include "support/board_process.h"
#include "support/fake_com_port_server.h"
#include "support/manual_clock.h"
#include "support/pty_pair.h"
#include "support/ser2net_process.h"
#include "support/serial_wait.h"

namespace qb::serial {
namespace {

using namespace std::chrono_literals;
using qb::testing::BoardProcess;
using qb::testing::MonotonicMs;
using qb::testing::ReadBytes;
using qb::testing::Ser2netPort;
using qb::testing::Ser2netProcess;

constexpr int kTb = 1024;

std::string Options(int baud) {
    return "COM1:" + std::to_string(baud) + ",N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB" + std::to_string(kTb) + ",RB1024";
}

// The board line of 1024 characters and CR LF.
std::string LongLine() {
    std::string line = "<ID01>";
    while (line.size() < 1024) line += char('A' + line.size() % 26);
    return line + "\r\n";
}

// Sends the long line on channel 1 at 2400 baud to a board that paces its wire
// at that speed, and checks the hand-over: not sent before its wire time,
// and the answer within a second and a half of the moment it was.
void ExpectLongLineSentAfterItsWireTime() {
    const std::string line = LongLine();
    const int64_t wireMs = int64_t(line.size()) * 10 * 1000 / 2400;  // 4275 ms
    int64_t start = MonotonicMs();
    ComWrite(1, line);
    EXPECT_LT(ComTransmitFree(1), kTb);
    ASSERT_TRUE(ComWaitTransmitted(1, clock::NowMs() + wireMs + 5000));
    int64_t sent = MonotonicMs();
    EXPECT_EQ(ComTransmitFree(1), kTb);
    EXPECT_GE(sent - start, wireMs);
    // An answer wait that starts now no longer misses the answer.
    EXPECT_EQ(ReadBytes(1, 8, 1500), "<ID01>\r\n");
    EXPECT_LT(MonotonicMs() - sent, 1500);
}

// A drain on channel 1 with the line still to go: a wake-up written to the
// pipe `wake` 100 ms after the wait began ends it then, not at the line's end.
void ExpectWokenWhileDraining(const int (&wake)[2]) {
    int64_t start = MonotonicMs();
    std::thread waker([&] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(write(wake[1], "w", 1), 1);
    });
    EXPECT_FALSE(ComWaitTransmitted(1, clock::NowMs() + 10'000, wake[0]));
    waker.join();
    EXPECT_LT(MonotonicMs() - start, 3000) << "the wait slept through its wake-up";
    EXPECT_LT(ComTransmitFree(1), kTb);
}

std::string TraceText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SerialDrain : public ::testing::Test {
protected:
    void SetUp() override { SetPortFactory(nullptr); }
    void TearDown() override {
        ComCloseAll();
        qb::testing::manual_clock::Uninstall();
    }
};

TEST_F(SerialDrain, ALongLineOnAPacedPseudoTerminal) {
    BoardProcess board;
    ASSERT_TRUE(board.Start({"--no-listing", "--wire-speed", "2400"})) << board.error();
    test::ScopedEnv com1("QUILLBEAM_COM1", board.port());
    ComOpen(Options(2400), 1);
    ExpectLongLineSentAfterItsWireTime();
}

TEST_F(SerialDrain, ALongLineThroughSer2netToAPacedBoard) {
    QB_SKIP_WITHOUT_SER2NET();
    BoardProcess board;
    ASSERT_TRUE(board.Start({"--no-listing", "--wire-speed", "line"})) << board.error();
    Ser2netProcess server;
    ASSERT_TRUE(server.Start({Ser2netPort{board.port()}})) << server.error();
    test::ScopedEnv com1("QUILLBEAM_COM1", server.Url(0));
    ComOpen(Options(2400), 1);  // ser2net sets the board's line to 2400, and the board paces at that
    ExpectLongLineSentAfterItsWireTime();
}

// On the manual clock the wire time passes only as the clock moves: the wait
// moves it to the end of the wire time, not to its own deadline.
TEST_F(SerialDrain, TheWaitMovesTheManualClockByTheWireTime) {
    test::PtyPair pty;
    test::ScopedEnv com1("QUILLBEAM_COM1", pty.slavePath());
    ComOpen(Options(2400), 1);
    qb::testing::manual_clock::Install();
    int64_t start = clock::NowMs();
    ComWrite(1, std::string(240, 'x'));  // 1000 ms at 2400 baud
    EXPECT_EQ(ComTransmitFree(1), kTb - 240);
    qb::testing::manual_clock::Advance(500);
    EXPECT_EQ(ComTransmitFree(1), kTb - 120);  // half of it still on the wire
    EXPECT_FALSE(ComWaitTransmitted(1, start + 800));
    EXPECT_EQ(clock::NowMs(), start + 800);
    EXPECT_TRUE(ComWaitTransmitted(1, start + 60'000));
    EXPECT_EQ(clock::NowMs(), start + 1000);
    EXPECT_EQ(ComTransmitFree(1), kTb);
    EXPECT_EQ(pty.Read(240).size(), 240u);
}

// A wake descriptor (a signal's self-pipe) ends the wait at once, readable
// before it or while it sleeps, with the line still on the wire; once it has
// been read the wait goes on to the line's end.
TEST_F(SerialDrain, AWakeDescriptorEndsTheWaitEarly) {
    test::PtyPair pty;
    test::ScopedEnv com1("QUILLBEAM_COM1", pty.slavePath());
    ComOpen(Options(2400), 1);
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    std::thread reader([&] { pty.Read(1000 + 240, 15'000); });

    ComWrite(1, std::string(1000, 'x'));  // 4167 ms at 2400 baud
    int64_t start = MonotonicMs();
    ExpectWokenWhileDraining(wake);
    EXPECT_FALSE(ComWaitTransmitted(1, clock::NowMs() + 10'000, wake[0])) << "readable before the wait";
    char byte;
    ASSERT_EQ(read(wake[0], &byte, 1), 1);
    EXPECT_TRUE(ComWaitTransmitted(1, clock::NowMs() + 10'000, wake[0]));
    EXPECT_GE(MonotonicMs() - start, 4167);

    ComWrite(1, std::string(240, 'y'));
    EXPECT_TRUE(ComWaitTransmitted(1, clock::NowMs() + 10'000, wake[0])) << "a quiet one wakes nothing";
    reader.join();
    close(wake[0]);
    close(wake[1]);
}

// The same while the device itself still holds the line (a far end that
// reads nothing, so the driver takes none of it): the wait sleeps on the
// device and ends on the wake-up, and goes on to the end once the far end
// reads again.
TEST_F(SerialDrain, AWakeDescriptorEndsTheWaitWhileTheDeviceHoldsTheLine) {
    test::PtyPair pty;
    test::ScopedEnv com1("QUILLBEAM_COM1", pty.slavePath());
    ComOpen(Options(2400), 1);
    // Fill what the pseudo-terminal buffers from a second descriptor.
    int filler = open(pty.slavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::size_t filled = 0;
    const std::string block(4096, 'f');
    for (ssize_t w; (w = write(filler, block.data(), block.size())) > 0;) filled += std::size_t(w);
    close(filler);
    ASSERT_GT(filled, 0u);

    ComWrite(1, std::string(240, 'x'));
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    ExpectWokenWhileDraining(wake);
    char byte;
    ASSERT_EQ(read(wake[0], &byte, 1), 1);

    std::string got;
    std::thread reader([&] { got = pty.Read(filled + 240, 15'000); });
    EXPECT_TRUE(ComWaitTransmitted(1, clock::NowMs() + 10'000, wake[0]));
    reader.join();
    EXPECT_EQ(got.size(), filled + 240);
    EXPECT_EQ(got.substr(filled), std::string(240, 'x'));
    close(wake[0]);
    close(wake[1]);
}

// Over RFC 2217 "sent" is the socket empty (everything acknowledged by the
// server) and then the wire time of the data bytes: an escaped 0xFF is one
// byte on the far end's line, not two. Looked at once the socket has let
// go of the line, so that only the wire time is left to wait for.
TEST_F(SerialDrain, OverRfc2217TheWireTimeOfTheDataBytesFollowsTheEmptySocket) {
    const struct {
        const char* what;
        char byte;
    } cases[] = {{"plain bytes", 'x'}, {"0xFF, doubled on the connection", char(0xFF)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qb::testing::FakeComPortServer server({});
        test::ScopedEnv com1("QUILLBEAM_COM1", server.Url());
        ComOpen(Options(2400), 1);
        qb::testing::manual_clock::Install();
        const int64_t start = clock::NowMs();
        ComWrite(1, std::string(240, c.byte));  // 1000 ms at 2400 baud
        // The server has every byte, and has had the time to acknowledge them.
        for (int i = 0; i < 500 && server.Received().size() < 240; ++i) std::this_thread::sleep_for(2ms);
        ASSERT_EQ(server.Received(), std::string(240, c.byte));
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(ComWaitTransmitted(1, start + 800));
        EXPECT_EQ(clock::NowMs(), start + 800);
        EXPECT_EQ(ComTransmitFree(1), kTb - 48);  // a fifth of it still on the wire
        EXPECT_TRUE(ComWaitTransmitted(1, start + 60'000));
        EXPECT_EQ(clock::NowMs(), start + 1000);
        EXPECT_EQ(ComTransmitFree(1), kTb);
        ComClose(1);
        qb::testing::manual_clock::Uninstall();
    }
}

// What arrives during the drain while the line still crosses the wire is no
// answer to it: on a network port (whose far end is a serial line) it is
// dropped, and the trace says how much; a pseudo-terminal has no wire, and
// the program at its far end may answer at once. The answer comes right
// behind the line's first bytes, well within its wire time of a second, and
// is taken in before the drain.
TEST_F(SerialDrain, BytesBeforeTheLineHasCrossedAreDroppedOnAWireOnly) {
    const std::string line(240, 'x');  // 1000 ms at 2400 baud
    const std::string answer = "EARLY";
    struct Case {
        const char* what;
        bool network;
        std::string kept;
    };
    const Case cases[] = {{"a pseudo-terminal", false, answer}, {"an RFC 2217 port", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qb::testing::ScratchDir dir;
        StartTrace(dir.File("trace.log"));
        test::PtyPair pty;
        qb::testing::ComPortScript script;
        script.lineStateAfterData = 0x60;  // the transmitter empty: no line error
        script.dataAfterLineState = answer;
        std::unique_ptr<qb::testing::FakeComPortServer> server;
        if (c.network) server = std::make_unique<qb::testing::FakeComPortServer>(script);
        test::ScopedEnv com1("QUILLBEAM_COM1", c.network ? server->Url() : pty.slavePath());
        ComOpen(Options(2400), 1);
        const int64_t start = MonotonicMs();
        ComWrite(1, line);
        if (!c.network) {
            ASSERT_EQ(pty.Read(1, 2000).size(), 1u);
            ASSERT_TRUE(pty.Write(answer));
        }
        // Taken in before the drain begins, while the line is on the wire.
        for (int i = 0; i < 400 && ComReceiveCount(1) < int32_t(answer.size()); ++i)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(ComReceiveCount(1), int32_t(answer.size()));
        ASSERT_TRUE(ComWaitTransmitted(1, clock::NowMs() + 10'000));
        EXPECT_GE(MonotonicMs() - start, 1000);
        std::string got;
        ComReadAvailable(1, got);
        EXPECT_EQ(got, c.kept);
        ComClose(1);
        StopTrace();
        const std::string note = std::to_string(answer.size()) +
                                 " bytes received before the line had crossed the wire, dropped";
        EXPECT_EQ(TraceText(dir.File("trace.log")).find(note) != std::string::npos, c.network);
    }
}

// A run stopped at once drops what is queued in the middle of a long run of
// 0xFF. What the socket took ends on a whole pair whatever it had taken: the
// server's Telnet parser never sees IAC followed by a data byte, and what it
// receives is 0xFF bytes and then the next line whole. The socket takes
// pieces of a size of the kernel's choosing: with one byte ahead of the run
// or none, a piece that ends inside a pair comes either way, and each is
// tried a few times.
TEST_F(SerialDrain, OutputDroppedInARunOf0xFFLeavesNoHalfPair) {
    for (std::string head : {"", "x", "", "x", "", "x"}) {
        SCOPED_TRACE("a run of 0xFF after \"" + head + "\"");
        qb::testing::ComPortScript script;
        script.stallAfterDataMs = 300;  // the sockets fill while the server reads nothing
        qb::testing::FakeComPortServer server(script);
        test::ScopedEnv com1("QUILLBEAM_COM1", server.Url());
        ComOpen("COM1:9600,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1048576,RB1024", 1);
        ComWrite(1, head + std::string((1 << 20) - head.size(), char(0xFF)));
        std::this_thread::sleep_for(100ms);
        ComDiscardOutput(1);
        const std::string next = "<ID01>NEXT\r\n";
        ComWrite(1, next);
        std::string got;
        for (int i = 0; i < 1000; ++i) {
            got = server.Received();
            std::size_t at = got.size() - std::min(got.size(), next.size());
            if (got.size() >= next.size() && got.compare(at, next.size(), next) == 0) break;
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(server.StrayIacs(), 0);
        ASSERT_GE(got.size(), head.size() + next.size());
        EXPECT_EQ(got.substr(0, head.size()), head);
        EXPECT_EQ(got.substr(got.size() - next.size()), next);
        EXPECT_EQ(got.find_first_not_of(char(0xFF), head.size()), got.size() - next.size())
            << "bytes other than 0xFF before the line";
        EXPECT_LT(got.size(), std::size_t(1 << 20)) << "nothing was dropped";
        ComClose(1);
    }
}

}  // namespace
}  // namespace qb::serial

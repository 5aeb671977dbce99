// The drain rule on every transport: a line counts as sent (ComTransmitFree
// back at the queue's size, ComWaitTransmitted true) only once its wire time
// at the line's speed has passed, however soon the device or the socket took
// it. The virtual boards pace the far end's wire, so an answer wait that
// started at the hand-over would give up on a long line still being sent.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/serial.h"
#include "support/board_process.h"
#include "support/pty_pair.h"
#include "support/ser2net_process.h"
#include "support/serial_wait.h"

namespace qb::serial {
namespace {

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

class SerialDrain : public ::testing::Test {
protected:
    void SetUp() override { SetPortFactory(nullptr); }
    void TearDown() override {
        ComCloseAll();
        clock::UseReal();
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
    clock::UseManual();
    int64_t start = clock::NowMs();
    ComWrite(1, std::string(240, 'x'));  // 1000 ms at 2400 baud
    EXPECT_EQ(ComTransmitFree(1), kTb - 240);
    clock::AdvanceMs(500);
    EXPECT_EQ(ComTransmitFree(1), kTb - 120);  // half of it still on the wire
    EXPECT_FALSE(ComWaitTransmitted(1, start + 800));
    EXPECT_EQ(clock::NowMs(), start + 800);
    EXPECT_TRUE(ComWaitTransmitted(1, start + 60'000));
    EXPECT_EQ(clock::NowMs(), start + 1000);
    EXPECT_EQ(ComTransmitFree(1), kTb);
    EXPECT_EQ(pty.Read(240).size(), 240u);
}

}  // namespace
}  // namespace qb::serial

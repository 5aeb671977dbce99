// The wire-time rule on the manual clock: bytes queue behind each other on
// the wire, nothing is taken as gone before its time, and a sleep on it moves
// the manual clock no further than needed.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/serial/wire_time.h"
#include "support/manual_clock.h"

namespace qb::serial {
namespace {

PortOptions Line(int baud, int stopBits = 1) {
    PortOptions o;
    o.baud = baud;
    o.stopBits = stopBits;
    return o;
}

class WireTimeTest : public ::testing::Test {
protected:
    void SetUp() override { qb::testing::manual_clock::Install(1'000'000); }
    void TearDown() override { qb::testing::manual_clock::Uninstall(); }
};

TEST_F(WireTimeTest, BytesQueueBehindEachOtherAndLeaveAtTheirTime) {
    WireTime wire(Line(2400));  // 10 bits a byte: 240 bytes a second
    EXPECT_TRUE(wire.Idle());
    EXPECT_EQ(wire.BytesOnWire(), 0);
    wire.Sent(240);
    qb::testing::manual_clock::Advance(250);
    wire.Sent(240);  // behind the first: on the wire until 2000 ms
    EXPECT_EQ(wire.IdleAtMs(), 1'002'000);
    EXPECT_EQ(wire.BytesOnWire(), 420);
    qb::testing::manual_clock::Advance(1749);
    EXPECT_FALSE(wire.Idle());
    EXPECT_EQ(wire.BytesOnWire(), 1);  // part of a byte is still a byte
    qb::testing::manual_clock::Advance(1);
    EXPECT_TRUE(wire.Idle());
    EXPECT_EQ(wire.BytesOnWire(), 0);
    // After an idle spell the wire starts afresh.
    qb::testing::manual_clock::Advance(5000);
    wire.Sent(24);
    EXPECT_EQ(wire.IdleAtMs(), clock::NowMs() + 100);
}

TEST_F(WireTimeTest, EndsAreRoundedUpNeverDown) {
    struct Case {
        int baud;
        int stopBits;
        std::size_t bytes;
        int64_t idleAfterMs;
    };
    const Case cases[] = {
        {9600, 1, 1, 2},       // 1.04 ms
        {9600, 1, 42, 44},     // a 40-character line and CR LF: 43.75 ms
        {9600, 2, 42, 49},     // 11 bits a byte: 48.1 ms
        {300, 1, 1024, 34134}, // 34133.3 ms
        {115200, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.bytes) + " bytes");
        WireTime wire(Line(c.baud, c.stopBits));
        int64_t start = clock::NowMs();
        wire.Sent(c.bytes);
        EXPECT_EQ(wire.IdleAtMs() - start, c.idleAfterMs);
        qb::testing::manual_clock::Set(start + c.idleAfterMs - 1);
        EXPECT_FALSE(wire.Idle());
        qb::testing::manual_clock::Set(start + c.idleAfterMs);
        EXPECT_TRUE(wire.Idle());
        qb::testing::manual_clock::Set(start);
    }
}

TEST_F(WireTimeTest, SleepMovesTheManualClockToTheEndOrTheLimit) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    WireTime wire(Line(2400));
    int64_t start = clock::NowMs();
    wire.Sent(240);
    wire.SleepUntilIdle(lk, cv, start + 300);
    EXPECT_EQ(clock::NowMs(), start + 300);
    wire.SleepUntilIdle(lk, cv, start + 60'000);
    EXPECT_EQ(clock::NowMs(), start + 1000);
    EXPECT_TRUE(wire.Idle());
    EXPECT_TRUE(lk.owns_lock());
    wire.Clear();
    EXPECT_TRUE(wire.Idle());
}

}  // namespace
}  // namespace qb::serial

// The serial service over real pseudo-terminals: the test plays the far end
// of the line on the master side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "support/pty_pair.h"
#include "support/error_of.h"

namespace qb::serial {
namespace {

using namespace std::chrono_literals;

std::string Text(int baud = 2400, int tb = 1024, int rb = 1024, const std::string& extra = "") {
    return "COM1:" + std::to_string(baud) + ",N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB" + std::to_string(tb) +
           ",RB" + std::to_string(rb) + extra;
}

std::string AllBytes(int rounds = 1) {
    std::string s;
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 256; ++i) s += char(i);
    return s;
}

using qb::testing::ErrorOf;

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// Waits (bounded) until the receive queue of channel 1 holds n bytes.
bool AwaitCount(int n, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int fd = ComWaitDescriptor(1);
    while (ComReceiveCount(1) < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Readable(fd, 20);
    }
    return true;
}

// Runs a call that may block in a thread; the test fails (instead of
// hanging) when it has not come back in time.
template <typename F>
auto Bounded(F f, std::chrono::milliseconds limit = 5000ms) {
    auto fut = std::async(std::launch::async, f);
    if (fut.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "call did not return within " << limit.count() << " ms";
        std::abort();  // a blocked service call cannot be abandoned safely
    }
    return fut.get();
}

class SerialPty : public ::testing::Test {
protected:
    void SetUp() override { SetPortFactory(nullptr); }
    void TearDown() override { ComCloseAll(); }

    test::PtyPair pty_;
    test::ScopedEnv com1_{"QUILLBEAM_COM1", pty_.slavePath()};
};

TEST_F(SerialPty, OpenSetsTheLineAsTheFarEndSeesIt) {
    struct Case {
        std::string text;
        speed_t speed;
        tcflag_t frame;  // CSIZE, PARENB, PARODD, CSTOPB
    };
    // (A pseudo-terminal always reports 8 data bits without parity, so only
    // 8N frames can be seen from its far end.)
    const Case cases[] = {
        {Text(2400), B2400, CS8},
        {Text(9600), B9600, CS8},
        {Text(300), B300, CS8},
        {"COM1:115200,N,8,2", B115200, CS8 | CSTOPB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ComOpen(c.text, 1);
        termios t = pty_.Settings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CMSPAR), c.frame);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        ComClose(1);
    }
}

TEST_F(SerialPty, FramesAPseudoTerminalCannotCarryStillOpen) {
    ComOpen("COM1:1200,E,7,1", 1);
    termios t = pty_.Settings();
    EXPECT_EQ(cfgetospeed(&t), B1200);
    ASSERT_TRUE(pty_.Write("ok"));
    EXPECT_EQ(Bounded([] { return ComRead(1, 2); }), "ok");
}

TEST_F(SerialPty, CloseRestoresTheSettingsFoundAtOpen) {
    termios before{};
    tcgetattr(pty_.heldSlave(), &before);
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= IXON | ICRNL;
    cfsetspeed(&before, B1200);
    ASSERT_EQ(tcsetattr(pty_.heldSlave(), TCSANOW, &before), 0);

    ComOpen(Text(9600), 1);
    termios during = pty_.Settings();
    EXPECT_EQ(cfgetospeed(&during), B9600);
    ComClose(1);

    termios after = pty_.Settings();
    EXPECT_EQ(cfgetospeed(&after), B1200);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
    EXPECT_EQ(after.c_iflag & (IXON | ICRNL), tcflag_t(IXON | ICRNL));
    // And the device is free for the next open.
    int fd = open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

TEST_F(SerialPty, AllByteValuesPassUnchangedBothWays) {
    ComOpen(Text(9600, 1024, 1024), 1);
    const std::string all = AllBytes(4);  // 1024 bytes: every value, 0xFF and the flow-control bytes included

    ASSERT_TRUE(pty_.Write(all));
    EXPECT_EQ(Bounded([] { return ComRead(1, 1024); }), all);
    EXPECT_EQ(ComReceiveCount(1), 0);

    ComWrite(1, all);
    EXPECT_EQ(pty_.Read(all.size()), all);
}

TEST_F(SerialPty, InputPendingAtOpenIsDiscarded) {
    ASSERT_TRUE(pty_.Write("stale"));
    for (int i = 0; i < 1000 && pty_.SlaveInputPending() < 5; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(pty_.SlaveInputPending(), 5);

    ComOpen(Text(), 1);
    EXPECT_EQ(ComReceiveCount(1), 0);
    ASSERT_TRUE(pty_.Write("new"));
    EXPECT_EQ(Bounded([] { return ComRead(1, 3); }), "new");
}

TEST_F(SerialPty, WaitDescriptorIsReadableExactlyWhileBytesWait) {
    ComOpen(Text(), 1);
    int fd = ComWaitDescriptor(1);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Readable(fd, 0));

    ASSERT_TRUE(pty_.Write("abc"));
    EXPECT_TRUE(Readable(fd, 5000));
    ASSERT_TRUE(AwaitCount(3));
    EXPECT_TRUE(Readable(fd, 0));
    EXPECT_EQ(ComRead(1, 2), "ab");
    EXPECT_TRUE(Readable(fd, 0));  // one byte still waits
    EXPECT_EQ(ComRead(1, 1), "c");
    EXPECT_FALSE(Readable(fd, 0));
    EXPECT_EQ(ComReceiveCount(1), 0);
}

TEST_F(SerialPty, ReadAvailableTakesWhateverHasComeAndLeavesTheDescriptorQuiet) {
    ComOpen(Text(), 1);
    int fd = ComWaitDescriptor(1);
    std::string got = "x";
    EXPECT_EQ(ComReadAvailable(1, got), 0u);
    EXPECT_EQ(got, "x");
    ASSERT_TRUE(pty_.Write("<ID01>\r\n"));
    ASSERT_TRUE(Readable(fd, 5000));
    std::size_t total = 0;
    for (int i = 0; i < 100 && total < 8; ++i) {
        total += ComReadAvailable(1, got);
        if (total < 8) Readable(fd, 50);
    }
    EXPECT_EQ(got, "x<ID01>\r\n");
    EXPECT_FALSE(Readable(fd, 0));
    EXPECT_EQ(ComReceiveCount(1), 0);
    // Once the far end has gone and nothing is left, the read says so.
    pty_.CloseMaster();
    ASSERT_TRUE(Readable(fd, 5000));
    EXPECT_EQ(ErrorOf([&] { ComReadAvailable(1, got); }), kErrDeviceTimeout);
}

TEST_F(SerialPty, ReadWaitsForTheBytesAndTakesThemOldestFirst) {
    ComOpen(Text(), 1);
    std::thread far([this] {
        std::this_thread::sleep_for(50ms);
        pty_.Write("12");
        std::this_thread::sleep_for(20ms);
        pty_.Write("345");
    });
    EXPECT_EQ(Bounded([] { return ComRead(1, 4); }), "1234");
    far.join();
    EXPECT_EQ(Bounded([] { return ComRead(1, 1); }), "5");
}

TEST_F(SerialPty, ReceptionGoesOnWhileTheCallerIsAway) {
    ComOpen(Text(2400, 1024, 1024), 1);
    ASSERT_TRUE(pty_.Write("background"));
    // No call for a while: the bytes must move from the device into the
    // service's queue, leaving the slave's own input empty (nothing else
    // reads it). Looked at without a call into the service, until they have
    // (a busy machine may take a while), within a bound.
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 1000 && pty_.SlaveInputPending() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pty_.SlaveInputPending(), 0);
    EXPECT_EQ(ComReceiveCount(1), 10);
    EXPECT_EQ(ComRead(1, 10), "background");
}

TEST_F(SerialPty, OverflowRaises69OnceAndReadingGoesOn) {
    ComOpen(Text(9600, 64, 16), 1);
    ASSERT_TRUE(pty_.Write("ABCDEFGHIJKLMNOPqrstu"));  // 21 bytes into a 16-byte queue
    ASSERT_TRUE(AwaitCount(16));
    EXPECT_EQ(ComReceiveCount(1), 16);  // no error from the count
    EXPECT_EQ(ErrorOf([] { ComRead(1, 1); }), kErrCommBufferOverflow);
    EXPECT_EQ(ComReceiveCount(1), 16);  // no byte was taken
    EXPECT_EQ(ComRead(1, 16), "ABCDEFGHIJKLMNOP");
    ASSERT_TRUE(pty_.Write("vw"));
    EXPECT_EQ(Bounded([] { return ComRead(1, 2); }), "vw");  // raised once only
}

// The line's output stopped at the device, as a far end that reads nothing
// (or holds the line with flow control) stops it: every byte written stays
// in the service's own queue. The tests below see that state, not how soon
// the kernel passes bytes on. The output starts again at Resume or at the
// end of the object.
class StoppedOutput {
public:
    explicit StoppedOutput(int slave) : slave_(slave) { EXPECT_EQ(tcflow(slave_, TCOOFF), 0); }
    ~StoppedOutput() { Resume(); }
    StoppedOutput(const StoppedOutput&) = delete;
    StoppedOutput& operator=(const StoppedOutput&) = delete;
    void Resume() {
        if (slave_ < 0) return;
        EXPECT_EQ(tcflow(slave_, TCOON), 0);
        slave_ = -1;
    }

private:
    int slave_;
};

// n bytes whose order is visible: a capital letter every 26 bytes.
std::string Lettered(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += char(i % 26 == 0 ? 'A' + i / 26 % 26 : 'a' + i % 26);
    return s;
}

TEST_F(SerialPty, TransmitFreeCountsEveryByteNotYetSent) {
    const int tb = 1024;
    ComOpen(Text(115200, tb, 1024), 1);
    EXPECT_EQ(ComTransmitFree(1), tb);
    StoppedOutput stopped(pty_.heldSlave());
    const std::string written = Lettered(700);
    ComWrite(1, written);
    EXPECT_EQ(ComTransmitFree(1), tb - 700);  // every byte is still here
    // A deadline that is already due: the queue's state alone decides.
    EXPECT_FALSE(ComWaitTransmitted(1, clock::NowMs()));

    stopped.Resume();
    std::string got = pty_.Read(written.size());
    EXPECT_EQ(got.size(), written.size());
    EXPECT_TRUE(got == written) << "bytes arrived changed or out of order";
    EXPECT_TRUE(ComWaitTransmitted(1, clock::NowMs() + 5000));
    EXPECT_EQ(ComTransmitFree(1), tb);  // exactly the size once everything has gone
}

TEST_F(SerialPty, WriteBlocksWhileTheQueueIsFullAndLosesNothing) {
    ComOpen(Text(115200, 64, 1024), 1);
    std::string big;
    for (int i = 0; i < 200'000; ++i) big += char(i * 7 + i / 256);
    std::string got;
    std::thread far([&] { got = pty_.Read(big.size(), 20'000); });
    Bounded([&] { ComWrite(1, big); }, 20'000ms);
    far.join();
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big) << "bytes changed or out of order";
    ComDiscardOutput(1);  // the far end has it all: spare the close the 17 s of wire time
}

TEST_F(SerialPty, CloseLetsQueuedBytesGoFirst) {
    const int tb = 1024;
    ComOpen(Text(115200, tb, 1024), 1);
    StoppedOutput stopped(pty_.heldSlave());
    const std::string written = Lettered(700);
    ComWrite(1, written);
    ASSERT_EQ(ComTransmitFree(1), tb - 700);
    std::string got;
    std::thread far([&] {
        std::this_thread::sleep_for(100ms);  // the close is waiting by now, or soon
        stopped.Resume();
        got = pty_.Read(written.size());
    });
    Bounded([] { ComClose(1); });
    far.join();
    EXPECT_FALSE(ComIsOpen(1));
    EXPECT_EQ(got.size(), written.size());
    EXPECT_TRUE(got == written);
}

TEST_F(SerialPty, CloseGivesUpOnAFarEndThatNeverReads) {
    const int tb = 1024;
    ComOpen(Text(115200, tb, 1024), 1);
    StoppedOutput stopped(pty_.heldSlave());
    ComWrite(1, Lettered(700));
    ASSERT_EQ(ComTransmitFree(1), tb - 700);
    auto start = std::chrono::steady_clock::now();
    Bounded([] { ComClose(1); }, 10'000ms);  // wire time of the queue (about 0.1 s) plus a few seconds
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_FALSE(ComIsOpen(1));
    stopped.Resume();
    EXPECT_EQ(pty_.ReadAvailable(50, 1000), "") << "the queue outlived the close";
    ComOpen(Text(), 1);  // released: it can be opened again
}

// While a line drains, what arrives waits in the kernel only for a bounded
// step (a third of the time its input buffer takes to fill, 118 ms at
// 115200 baud): a drain of two steps has taken it in by its end.
TEST_F(SerialPty, ALongDrainTakesInWhatArrives) {
    ComOpen(Text(115200, 4096, 1024), 1);
    ComWrite(1, Lettered(2000));  // 174 ms of wire time
    ASSERT_TRUE(pty_.Write("background"));
    EXPECT_TRUE(ComWaitTransmitted(1, clock::NowMs() + 5000));
    EXPECT_EQ(pty_.SlaveInputPending(), 0);
    EXPECT_EQ(ComReceiveCount(1), 10);
    EXPECT_EQ(ComRead(1, 10), "background");
    EXPECT_EQ(pty_.Read(2000).size(), 2000u);
}

// The drain sleeps on the device: a hang-up 50 ms into it ends it at once,
// not at the end of the wire time of what was sent (3.3 s).
TEST_F(SerialPty, FarEndGoingAwayEndsADrain) {
    ComOpen(Text(300), 1);
    ComWrite(1, Lettered(100));
    std::thread far([this] {
        std::this_thread::sleep_for(50ms);
        pty_.CloseMaster();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Bounded([] { return ErrorOf([] { ComWaitTransmitted(1, clock::NowMs() + 10'000); }); }),
              kErrDeviceTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    far.join();
}

TEST_F(SerialPty, OperationsAfterCloseRaise52) {
    ComOpen(Text(), 1);
    ComClose(1);
    EXPECT_EQ(ErrorOf([] { ComWrite(1, "x"); }), kErrBadFileNameOrNumber);
    EXPECT_EQ(ErrorOf([] { ComRead(1, 1); }), kErrBadFileNameOrNumber);
    EXPECT_EQ(ErrorOf([] { ComTransmitFree(1); }), kErrBadFileNameOrNumber);
    EXPECT_EQ(ErrorOf([] { ComWaitTransmitted(1, 0); }), kErrBadFileNameOrNumber);
    EXPECT_EQ(ComReceiveCount(1), 0);
    ComClose(1);
}

TEST_F(SerialPty, FarEndGoingAwayRaises24) {
    ComOpen(Text(), 1);
    int fd = ComWaitDescriptor(1);
    ASSERT_TRUE(pty_.Write("zz"));
    ASSERT_TRUE(AwaitCount(2));
    EXPECT_EQ(ComRead(1, 2), "zz");
    EXPECT_FALSE(Readable(fd, 0));

    pty_.CloseMaster();
    EXPECT_TRUE(Readable(fd, 5000));  // a waiter wakes up
    EXPECT_EQ(ComReceiveCount(1), 0);  // and the count still never raises
    EXPECT_EQ(Bounded([] { return ErrorOf([] { ComRead(1, 1); }); }), kErrDeviceTimeout);
    EXPECT_EQ(ErrorOf([] { ComWrite(1, "x"); }), kErrDeviceTimeout);
    EXPECT_EQ(ErrorOf([] { ComTransmitFree(1); }), kErrDeviceTimeout);
    EXPECT_EQ(ErrorOf([] { ComWaitTransmitted(1, clock::NowMs() + 1000); }), kErrDeviceTimeout);
    EXPECT_EQ(ErrorOf([] { ComRead(1, 1); }), kErrDeviceTimeout);  // every time, until closed
    Bounded([] { ComClose(1); });
    EXPECT_FALSE(ComIsOpen(1));
}

TEST_F(SerialPty, FarEndGoingAwayWakesABlockedRead) {
    ComOpen(Text(), 1);
    std::thread far([this] {
        std::this_thread::sleep_for(50ms);
        pty_.CloseMaster();
    });
    EXPECT_EQ(Bounded([] { return ErrorOf([] { ComRead(1, 1); }); }), kErrDeviceTimeout);
    far.join();
}

TEST_F(SerialPty, OpenErrors) {
    {
        test::ScopedEnv missing("QUILLBEAM_COM2", "/dev/quillbeam-no-such-port");
        EXPECT_EQ(ErrorOf([] { ComOpen("COM2:2400", 2); }), kErrDeviceUnavailable);
    }
    {
        test::ScopedEnv notTty("QUILLBEAM_COM2", "/dev/null");
        EXPECT_EQ(ErrorOf([] { ComOpen("COM2:2400", 2); }), kErrDeviceUnavailable);
    }
    EXPECT_EQ(ErrorOf([] { ComOpen("COM1:2400,N,8,1,TB", 1); }), kErrBadFileName);
    EXPECT_FALSE(ComIsOpen(1));

    ComOpen(Text(), 1);
    EXPECT_EQ(ErrorOf([] { ComOpen(Text(), 1); }), kErrFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([] { ComOpen(Text(), 3); }), kErrFileAlreadyOpen);
    test::ScopedEnv sameDevice("QUILLBEAM_COM2", pty_.slavePath());
    EXPECT_EQ(ErrorOf([] { ComOpen("COM2:9600", 2); }), kErrFileAlreadyOpen);
    EXPECT_TRUE(ComIsOpen(1));
}

TEST_F(SerialPty, PortLockedByAnotherProcessRaises55) {
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        char c = 'n';
        try {
            ComOpen(Text(), 1);
            c = 'y';
        } catch (...) {
        }
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);  // hold the port until the parent is done
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    ASSERT_TRUE(Readable(ready[0], 5000));
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(ErrorOf([] { ComOpen(Text(), 1); }), kErrFileAlreadyOpen);
    EXPECT_FALSE(ComIsOpen(1));
    close(release[1]);  // the child lets go and ends
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    ComOpen(Text(), 1);  // free once the other process has let go
}

TEST_F(SerialPty, NoPermissionRaises70) {
    // Root passes any file mode, so the open is tried by a child process that
    // has given up its privileges first.
    ASSERT_EQ(chmod(pty_.slavePath().c_str(), 0), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(200);
        int number = 0;
        try {
            ComOpen(Text(), 1);
        } catch (const Error& e) {
            number = e.number();
        }
        _exit(number);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(pty_.slavePath().c_str(), 0620);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), kErrPermissionDenied);
}

TEST_F(SerialPty, LineFeedOptionOnARealPort) {
    ComOpen(Text(9600, 1024, 1024, ",LF"), 1);
    ComWrite(1, "ab\rcd");
    EXPECT_EQ(pty_.Read(6), "ab\r\ncd");
}

}  // namespace
}  // namespace qb::serial

// The serial service's channel layer over a fake port: the channel checks,
// what reaches the port, and what the port's errors become.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/serial.h"
#include "support/pty_pair.h"
#include "support/error_of.h"

namespace qb::serial {
namespace {

// Each test calls the Com functions on numbered channels, and the service gets its ports from
// MakeFake. The fakes keep nothing themselves: they take their orders from the test's Script and
// record there what was done to them, so a test sets fields before a call and reads them after it.
// SetUp must point gScript at the Script before a channel is opened, and TearDown must close the
// channels before clearing it. ErrorOf gives the number a call raised, or 0 when it raised
// nothing.
constexpr const char* kText = "COM1:2400,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024";

// What the fake ports of one test did, and what they are to do.
struct Script {
    // One entry for each port handed out; a failed open leaves none.
    std::vector<PortOptions> opened;
    std::string written;
    // Read takes bytes off the front, so successive reads continue where the last one stopped.
    std::string toRead;
    int readCalls = 0;
    int closes = 0;
    int failOpenWith = 0;     // the factory raises this
    bool returnNull = false;  // the factory hands back no port
    int raiseOnCalls = 0;     // every operation raises this (ReceiveCount too)
};
// MakeFake is a free function that receives only the options, so it finds the running test's
// script through this pointer. It is null outside SetUp to TearDown, and a fake used then would
// dereference null.
Script* gScript = nullptr;

// Ports open at the same time share one Script, so written and closes add up over all channels.
class FakePort : public Port {
public:
    void Write(std::string_view bytes) override {
        MaybeRaise();
        gScript->written += bytes;
    }
    int32_t TransmitFree() override {
        MaybeRaise();
        return 1000;
    }
    int32_t ReceiveCount() override {
        MaybeRaise();
        return int32_t(gScript->toRead.size());
    }
    std::string Read(int n) override {
        MaybeRaise();
        ++gScript->readCalls;
        // A count above what is queued gives the shorter rest instead of waiting. A negative n
        // would turn into a huge size here, so the tests rely on ComRead refusing it first.
        std::string out = gScript->toRead.substr(0, std::size_t(n));
        gScript->toRead.erase(0, std::size_t(n));
        return out;
    }
    // Does not go through MaybeRaise, so raiseOnCalls leaves closing alone and the count still
    // goes up.
    void Close() override { ++gScript->closes; }
    int WaitDescriptor() override {
        MaybeRaise();
        return 42;
    }
    bool WaitTransmitted(int64_t) override {
        MaybeRaise();
        return true;
    }

private:
    // The script is consulted at every call, so a test can make an already open port start
    // failing.
    static void MaybeRaise() {
        if (gScript->raiseOnCalls != 0) Raise(gScript->raiseOnCalls);
    }
};

std::unique_ptr<Port> MakeFake(const PortOptions& options) {
    if (gScript->failOpenWith != 0) Raise(gScript->failOpenWith);
    if (gScript->returnNull) return nullptr;
    // Recorded only after both failure checks, so the size of opened equals the number of ports
    // handed out.
    gScript->opened.push_back(options);
    return std::make_unique<FakePort>();
}

class SerialService : public ::testing::Test {
protected:
    void SetUp() override {
        gScript = &script_;
        SetPortFactory(&MakeFake);
    }
    void TearDown() override {
        // Channels belong to the service and outlive the fixture. They are closed while gScript is
        // still set because FakePort::Close writes through it.
        ComCloseAll();
        SetPortFactory(nullptr);
        gScript = nullptr;
    }

    Script script_;
    // Two distinct (non-existent) devices unless a test says otherwise.
    test::ScopedEnv com1_{"QUILLBEAM_COM1", "/nonexistent/quillbeam-a"};
    test::ScopedEnv com2_{"QUILLBEAM_COM2", "/nonexistent/quillbeam-b"};
};

using qb::testing::ErrorOf;

TEST_F(SerialService, OpenHandsTheParsedOptionsToThePort) {
    ComOpen("COM2:9600,E,7,2,TB64,RB32,LF", 3);
    ASSERT_EQ(script_.opened.size(), 1u);
    const PortOptions& o = script_.opened[0];
    EXPECT_EQ(o.port, "COM2");
    EXPECT_EQ(o.baud, 9600);
    EXPECT_EQ(o.parity, 'E');
    EXPECT_EQ(o.dataBits, 7);
    EXPECT_EQ(o.stopBits, 2);
    EXPECT_EQ(o.txBufferSize, 64);
    EXPECT_EQ(o.rxBufferSize, 32);
    EXPECT_TRUE(ComIsOpen(3));
    EXPECT_FALSE(ComIsOpen(1));
}

TEST_F(SerialService, EveryOperationOnAChannelNotOpenRaises52) {
    ComOpen(kText, 1);
    // Channel 1 has been open and is closed again, 2 was never opened; both must behave alike.
    ComClose(1);
    for (int channel : {1, 2, 0, -1, 256}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(ErrorOf([&] { ComWrite(channel, "x"); }), kErrBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([&] { ComTransmitFree(channel); }), kErrBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([&] { ComRead(channel, 1); }), kErrBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([&] { ComWaitDescriptor(channel); }), kErrBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([&] { ComWaitTransmitted(channel, 0); }), kErrBadFileNameOrNumber);
        EXPECT_EQ(ComReceiveCount(channel), 0);  // never raises
        EXPECT_FALSE(ComIsOpen(channel));
        EXPECT_EQ(ErrorOf([&] { ComClose(channel); }), 0);  // ignored
    }
    EXPECT_EQ(script_.written, "");
    // The single close comes from before the loop; the ignored ones reached no port.
    EXPECT_EQ(script_.closes, 1);
}

TEST_F(SerialService, OpenRefusesBadChannelsBusyChannelsAndBusyDevices) {
    EXPECT_EQ(ErrorOf([] { ComOpen(kText, 0); }), kErrBadFileNameOrNumber);
    EXPECT_EQ(ErrorOf([] { ComOpen(kText, kMaxChannel + 1); }), kErrBadFileNameOrNumber);
    EXPECT_EQ(ErrorOf([] { ComOpen("COM1:2401", 1); }), kErrBadFileName);
    // The fake factory would have recorded a call, so an empty list shows that all three refusals
    // came before it was asked for a port.
    EXPECT_TRUE(script_.opened.empty());

    ComOpen(kText, 1);
    EXPECT_EQ(ErrorOf([] { ComOpen("COM2:2400", 1); }), kErrFileAlreadyOpen);  // channel in use
    EXPECT_EQ(ErrorOf([] { ComOpen(kText, 2); }), kErrFileAlreadyOpen);        // device in use
    {
        // COM2 named as the same device as COM1.
        test::ScopedEnv same("QUILLBEAM_COM2", "/nonexistent/quillbeam-a");
        // Only the device path clashes here: the port name and the channel are both free.
        EXPECT_EQ(ErrorOf([] { ComOpen("COM2:2400", 2); }), kErrFileAlreadyOpen);
    }
    // The override has gone out of scope, so COM2 names its own device again. This also shows that
    // kMaxChannel itself is accepted, while one more was refused above.
    ComOpen("COM2:2400", kMaxChannel);
    EXPECT_EQ(script_.opened.size(), 2u);
    ComClose(1);
    ComOpen(kText, 2);  // the device is free again
    EXPECT_EQ(script_.opened.size(), 3u);
}

TEST_F(SerialService, FailedOpenLeavesTheChannelClosed) {
    script_.failOpenWith = kErrDeviceUnavailable;
    EXPECT_EQ(ErrorOf([] { ComOpen(kText, 1); }), kErrDeviceUnavailable);
    EXPECT_FALSE(ComIsOpen(1));
    script_.failOpenWith = 0;
    script_.returnNull = true;
    // The factory raises nothing this time, so the error number comes from the service itself.
    EXPECT_EQ(ErrorOf([] { ComOpen(kText, 1); }), kErrDeviceUnavailable);
    EXPECT_FALSE(ComIsOpen(1));
    script_.returnNull = false;
    // Same channel and same device as the two failures: neither may be left marked as in use.
    ComOpen(kText, 1);
    EXPECT_TRUE(ComIsOpen(1));
}

TEST_F(SerialService, BytesPassUnchangedUnlessLineFeedsAreAsked) {
    ComOpen(kText, 1);
    std::string all;
    // Includes NUL, CR, LF and Ctrl-Z, the values a text mode would be likely to treat specially.
    for (int i = 0; i < 256; ++i) all += char(i);
    ComWrite(1, all);
    EXPECT_EQ(script_.written, all);
    ComClose(1);
    EXPECT_EQ(script_.written, all);  // BIN: nothing added at close

    script_.written.clear();
    ComOpen("COM1:2400,N,8,1,LF,ASC", 1);
    ComWrite(1, "a\rb\r\n");
    // Every CR gains an LF, even one already followed by an LF, so the final CR LF becomes CR LF
    // LF.
    EXPECT_EQ(script_.written, "a\r\nb\r\n\n");
    ComClose(1);
    EXPECT_EQ(script_.written, "a\r\nb\r\n\n\x1a");  // ASC: Ctrl-Z ends the text
}

TEST_F(SerialService, ReadChecksTheCountAndPassesErrorsThrough) {
    // RB8 sets the receive queue to 8 bytes, which makes the count of 9 below one too many.
    ComOpen("COM1:2400,RB8", 1);
    script_.toRead = "abcdef";
    EXPECT_EQ(ComReceiveCount(1), 6);
    EXPECT_EQ(ComRead(1, 0), "");
    EXPECT_EQ(script_.readCalls, 0);  // a count of 0 never reaches the port
    EXPECT_EQ(ErrorOf([] { ComRead(1, -1); }), kErrIllegalFunctionCall);
    EXPECT_EQ(ErrorOf([] { ComRead(1, 9); }), kErrIllegalFunctionCall);  // more than the queue holds
    EXPECT_EQ(ComRead(1, 2), "ab");
    EXPECT_EQ(ComRead(1, 4), "cdef");
    EXPECT_EQ(ComWaitDescriptor(1), 42);
    EXPECT_TRUE(ComWaitTransmitted(1, 0));
    EXPECT_EQ(ComTransmitFree(1), 1000);

    script_.raiseOnCalls = kErrDeviceIOError;
    EXPECT_EQ(ErrorOf([] { ComRead(1, 1); }), kErrDeviceIOError);
    EXPECT_EQ(ErrorOf([] { ComWrite(1, "x"); }), kErrDeviceIOError);
    EXPECT_EQ(ComReceiveCount(1), 0);  // never raises, whatever the port does
    // A second error number shows that the port's own number is passed on, not one fixed value.
    script_.raiseOnCalls = kErrDeviceTimeout;
    EXPECT_EQ(ErrorOf([] { ComWaitTransmitted(1, 0); }), kErrDeviceTimeout);
    EXPECT_EQ(ErrorOf([] { ComClose(1); }), 0);  // closing always works
    EXPECT_FALSE(ComIsOpen(1));
}

// A typed open takes the device it is handed, not the one the environment
// names for its port; a device is one device whichever channel asks for it.
TEST_F(SerialService, ATypedOpenTakesTheDeviceItIsGiven) {
    const PortOptions options = ParsePortOptions(kText);
    ComOpen(options, NamedDevice("/nonexistent/quillbeam-given"), 1);
    ComOpen(kText, 2);  // the environment's COM1 is another device: free
    EXPECT_EQ(ErrorOf([&] { ComOpen(options, NamedDevice("/nonexistent/quillbeam-given"), 3); }),
              kErrFileAlreadyOpen);
    ComOpen(options, NamedDevice("tcp://hall:4001"), 4);
    EXPECT_EQ(ErrorOf([&] { ComOpen(options, NamedDevice("tcp://hall:4001"), 5); }), kErrFileAlreadyOpen);
    ASSERT_EQ(script_.opened.size(), 3u);
    EXPECT_EQ(script_.opened[0], options);
}

// Settings made without a text meet the limits the text's parser applies:
// what it would refuse raises 64 before any port is opened.
TEST_F(SerialService, ATypedOpenRefusesWhatTheOptionTextCouldNotSay) {
    const Device device = NamedDevice("/nonexistent/quillbeam-typed");
    const struct {
        const char* what;
        std::function<void(PortOptions&)> change;
        bool opens;
    } cases[] = {
        {"the text's own settings", [](PortOptions&) {}, true},
        {"the fastest speed, widest frame, longest time-out, largest queue",
         [](PortOptions& o) {
             o.baud = 115200;
             o.dataBits = 5;
             o.stopBits = 2;
             o.parity = 'S';
             o.opTimeoutMs = 65535;
             o.txBufferSize = 1 << 20;
         },
         true},
        {"port COM3", [](PortOptions& o) { o.port = "COM3"; }, false},
        {"no port", [](PortOptions& o) { o.port.clear(); }, false},
        {"lower-case port", [](PortOptions& o) { o.port = "com1"; }, false},
        {"speed 2401", [](PortOptions& o) { o.baud = 2401; }, false},
        {"speed 0", [](PortOptions& o) { o.baud = 0; }, false},
        {"parity X", [](PortOptions& o) { o.parity = 'X'; }, false},
        {"parity NUL", [](PortOptions& o) { o.parity = '\0'; }, false},
        {"4 data bits", [](PortOptions& o) { o.dataBits = 4; }, false},
        {"9 data bits", [](PortOptions& o) { o.dataBits = 9; }, false},
        {"0 stop bits", [](PortOptions& o) { o.stopBits = 0; }, false},
        {"negative time-out", [](PortOptions& o) { o.cdTimeoutMs = -1; }, false},
        {"time-out over 65535 ms", [](PortOptions& o) { o.dsTimeoutMs = 65536; }, false},
        {"empty transmit queue", [](PortOptions& o) { o.txBufferSize = 0; }, false},
        {"receive queue over 1 MB", [](PortOptions& o) { o.rxBufferSize = (1 << 20) + 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PortOptions options = ParsePortOptions(kText);
        c.change(options);
        script_.opened.clear();
        EXPECT_EQ(ErrorOf([&] { ComOpen(options, device, 1); }), c.opens ? 0 : kErrBadFileName);
        EXPECT_EQ(ComIsOpen(1), c.opens);
        EXPECT_EQ(script_.opened.size(), c.opens ? 1u : 0u);
        ComClose(1);
    }
}

TEST_F(SerialService, CloseAllClosesEveryChannelOnce) {
    ComOpen(kText, 1);
    ComOpen("COM2:9600", 7);
    ComCloseAll();
    EXPECT_EQ(script_.closes, 2);
    EXPECT_FALSE(ComIsOpen(1));
    EXPECT_FALSE(ComIsOpen(7));
    ComCloseAll();
    ComClose(1);
    // Closing again finds no open channel, so the count stays at one close for each port.
    EXPECT_EQ(script_.closes, 2);
}

}  // namespace
}  // namespace qb::serial

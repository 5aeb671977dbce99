// Reading the serial open option text, and which device a port name means.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/serial.h"
#include "support/pty_pair.h"

namespace qb::serial {
namespace {

// One accepted text and the full set of options it must give, including those the text leaves out.
struct ValidCase {
    const char* text;
    PortOptions want;
};

// Starts from a default PortOptions, so a row states only what its text changes. The defaults come
// from the type itself, which means these tests check that they are kept, not what their values
// are. Each row passes its own lambda, hence the deduced parameter type.
PortOptions Make(const char* port, int baud, auto&& edit) {
    PortOptions o;
    o.port = port;
    o.baud = baud;
    edit(o);
    return o;
}
// For rows whose options all end up at their defaults apart from port and speed.
auto Same = [](PortOptions&) {};

// Compares field by field so that a failure names each option that differs. A field added to
// PortOptions needs a line here, or a wrong value in it goes unnoticed.
void ExpectSame(const PortOptions& want, const PortOptions& got, const char* text) {
    SCOPED_TRACE(text);
    EXPECT_EQ(want.port, got.port);
    EXPECT_EQ(want.baud, got.baud);
    EXPECT_EQ(want.parity, got.parity);
    EXPECT_EQ(want.dataBits, got.dataBits);
    EXPECT_EQ(want.stopBits, got.stopBits);
    EXPECT_EQ(want.binary, got.binary);
    EXPECT_EQ(want.cdTimeoutMs, got.cdTimeoutMs);
    EXPECT_EQ(want.csTimeoutMs, got.csTimeoutMs);
    EXPECT_EQ(want.dsTimeoutMs, got.dsTimeoutMs);
    EXPECT_EQ(want.opTimeoutMs, got.opTimeoutMs);
    EXPECT_EQ(want.rtsLow, got.rtsLow);
    EXPECT_EQ(want.parityErrorCheck, got.parityErrorCheck);
    EXPECT_EQ(want.lineFeed, got.lineFeed);
    EXPECT_EQ(want.txBufferSize, got.txBufferSize);
    EXPECT_EQ(want.rxBufferSize, got.rxBufferSize);
}

// After the speed come parity, data bits and stop bits by position, then named options in free
// order. Letter case and blanks around fields do not matter, and the port name comes back in
// capitals.
TEST(SerialOptions, ValidTexts) {
    // When options repeat or contradict each other, the last one counts: "ASC,BIN,TB10,TB1048576"
    // ends with binary at its default and a transmit buffer of 1048576, which is also the largest
    // size accepted.
    const ValidCase cases[] = {
        {"COM1:2400,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024",
         Make("COM1", 2400, [](PortOptions& o) { o.rtsLow = true; o.txBufferSize = o.rxBufferSize = 1024; })},
        {"COM2:9600,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024",
         Make("COM2", 9600, [](PortOptions& o) { o.rtsLow = true; o.txBufferSize = o.rxBufferSize = 1024; })},
        {"COM1:300", Make("COM1", 300, Same)},
        {"com2:115200,e,7,2", Make("COM2", 115200, [](PortOptions& o) {
             o.parity = 'E'; o.dataBits = 7; o.stopBits = 2; })},
        {" COM1 : 600 , O , 5 , 1 , asc , lf , pe ", Make("COM1", 600, [](PortOptions& o) {
             o.parity = 'O'; o.dataBits = 5; o.binary = false; o.lineFeed = true; o.parityErrorCheck = true; })},
        {"COM1:1200,M", Make("COM1", 1200, [](PortOptions& o) { o.parity = 'M'; })},
        {"COM1:4800,S,6", Make("COM1", 4800, [](PortOptions& o) { o.parity = 'S'; o.dataBits = 6; })},
        // Empty positional fields keep their defaults; options may follow any of them.
        {"COM1:19200,,,2", Make("COM1", 19200, [](PortOptions& o) { o.stopBits = 2; })},
        {"COM1:38400,,7", Make("COM1", 38400, [](PortOptions& o) { o.dataBits = 7; })},
        {"COM1:57600,BIN,TB64", Make("COM1", 57600, [](PortOptions& o) { o.txBufferSize = 64; })},
        {"COM1:2400,E,RB1", Make("COM1", 2400, [](PortOptions& o) { o.parity = 'E'; o.rxBufferSize = 1; })},
        {"COM1:2400,N,8,1,CD100,CS2000,DS65535,OP5", Make("COM1", 2400, [](PortOptions& o) {
             o.cdTimeoutMs = 100; o.csTimeoutMs = 2000; o.dsTimeoutMs = 65535; o.opTimeoutMs = 5; })},
        {"COM1:2400,CD,CS,DS,OP", Make("COM1", 2400, Same)},  // no number: 0
        {"COM1:2400,ASC,BIN,TB10,TB1048576", Make("COM1", 2400, [](PortOptions& o) { o.txBufferSize = 1048576; })},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so nothing read from one text can carry over into the next.
        PortOptions got;
        try {
            got = ParsePortOptions(c.text);
        } catch (const Error& e) {
            ADD_FAILURE() << c.text << " raised " << e.what();
            continue;
        }
        ExpectSame(c.want, got, c.text);
    }
}

// Several rows sit just past a limit: 65536 for a time-out, 0 and 1048577 for a buffer size, 4 and
// 9 for data bits. An empty field is fine in the three positional places but not after them, so
// "COM1:2400,N,8,1," is refused.
TEST(SerialOptions, MalformedTextsRaise64) {
    const char* cases[] = {
        "",
        "COM1",                          // no colon
        "COM1:",                         // no speed
        "COM3:2400",                     // no such port name
        "LPT1:2400",
        ":2400",
        "COM1:2401",                     // unsupported speed
        "COM1:110",
        "COM1:2400x",
        "COM1:-2400",
        "COM1:99999999999999999999",
        "COM1: ,N,8,1",
        "COM1:2400,X,8,1",               // parity
        "COM1:2400,NE,8,1",
        "COM1:2400,N,9,1",               // data bits
        "COM1:2400,N,4,1",
        "COM1:2400,N,8,3",               // stop bits
        "COM1:2400,N,8,1.5",
        "COM1:2400,N,8,1,2",             // a fifth positional field
        "COM1:2400,N,8,1,",              // empty option
        "COM1:2400,N,8,1,,BIN",
        "COM1:2400,N,8,1,XYZ",           // unknown option
        "COM1:2400,N,8,1,BIN1",          // flags take no number
        "COM1:2400,N,8,1,RS0",
        "COM1:2400,N,8,1,TB",            // sizes need a number
        "COM1:2400,N,8,1,TB0",
        "COM1:2400,N,8,1,RB1048577",
        "COM1:2400,N,8,1,TB-1",
        "COM1:2400,N,8,1,CD65536",       // time-out too long
        "COM1:2400,N,8,1,CDx",
        "COM1:2400,N,8,1,TB1024x",
    };
    for (const char* text : cases) {
        // Only Error is caught. An exception of another type, such as one from a standard number
        // conversion on the twenty-digit speed, would escape and fail the test.
        try {
            ParsePortOptions(text);
            ADD_FAILURE() << "\"" << text << "\" was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kErrBadFileName) << "\"" << text << "\": " << e.what();
        }
    }
}

TEST(SerialOptions, DevicePathFollowsTheEnvironment) {
    {
        test::ScopedEnv com1("QUILLBEAM_COM1", std::nullopt);
        test::ScopedEnv com2("QUILLBEAM_COM2", std::nullopt);
        const DeviceTable devices = ResolveDevices();
        EXPECT_EQ(devices.For("COM1").name, "/dev/ttyS0");
        EXPECT_EQ(devices.For("COM2").name, "/dev/ttyS1");
        EXPECT_EQ(devices.For("com2").name, "/dev/ttyS1");
    }
    {
        test::ScopedEnv com1("QUILLBEAM_COM1", "/dev/ttyUSB3");
        test::ScopedEnv com2("QUILLBEAM_COM2", "");  // empty: as if unset
        const DeviceTable devices = ResolveDevices();
        EXPECT_EQ(devices.For("COM1").name, "/dev/ttyUSB3");
        EXPECT_EQ(devices.For("COM2").name, "/dev/ttyS1");
    }
    try {
        ResolveDevices().For("COM9");
        ADD_FAILURE() << "COM9 has a device";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), kErrBadFileName);
    }
}

}  // namespace
}  // namespace qb::serial

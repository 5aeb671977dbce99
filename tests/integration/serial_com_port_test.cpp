// rfc2217:// ports against a scripted port server, for the answers ser2net
// never gives: a speed or a frame other than asked, a refusal, silence, line
// errors, control answers that come after the open.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/errors.h"
#include "platform/serial.h"
#include "support/board_process.h"
#include "support/error_of.h"
#include "support/fake_com_port_server.h"
#include "support/pty_pair.h"
#include "support/serial_wait.h"

namespace qb::serial {
namespace {

using qb::testing::ComPortScript;
using qb::testing::ErrorOf;
using qb::testing::FakeComPortServer;
using qb::testing::MonotonicMs;
using qb::testing::ReadBytes;
using qb::testing::Readable;

// 9600 8N1 with RTS low, as the program opens its port; `extra` adds options.
std::string Options(const std::string& extra = "") {
    // `extra` is appended as it stands, so it must bring its own leading comma: ",PE" ends the
    // text in "RB1024,PE".
    return "COM1:9600,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024" + extra;
}

// Every test works on channel 1. Open turns a raised Error into a return value, so a test can
// compare the number and still look at the channel afterwards.
class SerialComPort : public ::testing::Test {
protected:
    void SetUp() override { SetPortFactory(nullptr); }
    void TearDown() override {
        // A failed ASSERT leaves a test before its own ComClose and StopTrace, so both are made
        // good here, or the next test would find channel 1 in use.
        ComCloseAll();
        StopTrace();
    }
    // Opens COM1 on `server`; the error's number and detail, 0 when it opened.
    int Open(FakeComPortServer& server, std::string& detail, const std::string& extra = "") {
        // The address is in the environment only while Open runs, so each call can name a
        // different server.
        test::ScopedEnv com1("QUILLBEAM_COM1", server.Url());
        try {
            ComOpen(Options(extra), 1);
            return 0;
        } catch (const Error& e) {
            // `detail` is written on failure only; after a successful open it keeps what the
            // caller had in it.
            detail = e.detail();
            return e.number();
        }
    }
};

TEST_F(SerialComPort, AnswersOtherThanAskedOrARefusalRaise68) {
    struct Case {
        const char* what;
        ComPortScript script;
        const char* detail;
    };
    // Each script departs from the defaults in one field, so the error can be traced to that
    // answer alone.
    ComPortScript otherSpeed, otherSize, refused;
    otherSpeed.answerBaud = 4800;
    otherSize.answerDataSize = 7;
    refused.agree = false;
    const Case cases[] = {
        {"another speed", otherSpeed, "the server answered 4800 baud to 9600 baud"},
        {"another data size", otherSize, "the server answered 7 data bits to 8 data bits"},
        {"the option refused", refused, "the server refuses the COM-PORT-OPTION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeComPortServer server(c.script);
        std::string detail;
        EXPECT_EQ(Open(server, detail), kErrDeviceUnavailable);
        EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
        // A channel left open here would make the next case fail with kErrFileAlreadyOpen instead
        // of the error under test.
        EXPECT_FALSE(ComIsOpen(1));
    }
}

TEST_F(SerialComPort, ASilentServerIsGivenUpAfterFiveSeconds) {
    ComPortScript silent;
    silent.silent = true;
    FakeComPortServer server(silent);
    std::string detail;
    // Taken once the server is up, so only the open itself is timed.
    int64_t start = MonotonicMs();
    EXPECT_EQ(Open(server, detail), kErrDeviceUnavailable);
    int64_t took = MonotonicMs() - start;
    EXPECT_NE(detail.find("no answer to the COM-PORT-OPTION within 5 s"), std::string::npos) << detail;
    // The lower bound tells a real wait from an early refusal; the upper one leaves 1.5 s for a
    // busy machine, so 5200 ms passes and 6500 ms does not.
    EXPECT_GE(took, 5000);
    EXPECT_LT(took, 6500);
}

TEST_F(SerialComPort, LineStateNoticesRaise57OnceAsALocalPortsLineErrors) {
    struct Case {
        const char* what;
        // One bit per case; 0x04 comes twice because only the PE option turns it into an error.
        uint8_t lineState;
        const char* extra;  // PE: parity errors count
        bool error;
    };
    const Case cases[] = {
        {"framing", 0x08, "", true},
        {"break", 0x10, "", true},
        {"overrun", 0x02, "", true},
        {"parity, not checked", 0x04, "", false},
        {"parity, checked", 0x04, ",PE", true},
        {"transmit register empty only", 0x40, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPortScript script;
        script.lineStateAfterData = c.lineState;
        FakeComPortServer server(script);
        std::string detail;
        ASSERT_EQ(Open(server, detail, c.extra), 0) << detail;
        ComWrite(1, "x");  // the server reports the line state on the first byte, then sends "ok"
        std::string got;
        int fd = ComWaitDescriptor(1);
        // Without this wait the read could run before the notice has arrived, find nothing and
        // raise nothing.
        ASSERT_TRUE(Readable(fd, 5000));
        if (c.error) {
            EXPECT_EQ(ErrorOf([&] { ComReadAvailable(1, got); }), kErrDeviceIOError);
            EXPECT_EQ(got, "");  // no byte taken
        }
        // Normally `got` is empty and both bytes are read here. Counting from its size keeps the
        // comparison meaningful if the read above took bytes after all: with "o" taken, one more
        // is asked for.
        EXPECT_EQ(got + ReadBytes(1, 2 - got.size()), "ok");  // raised once, then the bytes
        ComClose(1);
    }
}

TEST_F(SerialComPort, ControlAnswersAreDescribedOrNotedInTheTraceWhenLate) {
    qb::testing::ScratchDir dir;
    struct Case {
        const char* what;
        int delayMs;
    };
    const Case cases[] = {{"within the open", 0}, {"after the open", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started before the open, so that the open's own note is in the file too.
        StartTrace(dir.File("trace.log"));
        ComPortScript script;
        script.answerControls = true;
        script.controlDelayMs = c.delayMs;
        FakeComPortServer server(script);
        std::string detail;
        ASSERT_EQ(Open(server, detail), 0) << detail;
        const std::string confirmed = ": 9600 8N1 set by the server; no flow control, DTR on and RTS off confirmed";
        // Must be read straight after the open: in the late case it has to come before the
        // answers, 300 ms away, and it is what the loop below compares with.
        std::string atOpen = ComDescription(1);
        if (c.delayMs == 0) {
            EXPECT_EQ(atOpen, server.Url() + confirmed);
        } else {
            EXPECT_EQ(atOpen, server.Url() + ": 9600 8N1 set by the server; flow control, DTR and RTS not answered");
            // Looks every 20 ms and stops at the first change; after 3 s it gives up and the
            // comparison below shows the text that stayed.
            for (int64_t end = MonotonicMs() + 3000; MonotonicMs() < end && ComDescription(1) == atOpen;)
                ::poll(nullptr, 0, 20);
            EXPECT_EQ(ComDescription(1), server.Url() + confirmed);
        }
        ComClose(1);
        // Ends the trace before the file is read, and after the close, so the whole life of the
        // port is covered.
        StopTrace();
        std::ifstream in(dir.File("trace.log"));
        std::stringstream trace;
        trace << in.rdbuf();
        // Late answers get a note each; early ones are in the open's note only.
        bool noted = trace.str().find(server.Url() + ": DTR on confirmed") != std::string::npos;
        // The open's note cannot match by accident: it reads "DTR on and RTS off confirmed", never
        // ": DTR on confirmed" right after the address.
        EXPECT_EQ(noted, c.delayMs > 0) << trace.str();
    }
}

}  // namespace
}  // namespace qb::serial

// The wire trace: what the channel layer hands to and takes from a port,
// recorded in the virtual boards' record form and read back as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/common/wire_recorder.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "support/board_process.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "support/pty_pair.h"

namespace qb::serial {
namespace {

using qb::testing::WireEntry;
using qb::testing::WireRecord;

// The tests start a trace into a scratch file, drive a channel or the recorder itself, and then
// parse the file back into entries to compare. The file is read only after the trace has stopped
// or the recorder is gone. The WireTrace tests share a fake line that answers once the clock is
// advanced, while the last two tests need no port: one checks how a failed start is reported, the
// other writes entries with chosen time stamps. Reading in binary keeps the file's bytes as
// written, so its escapes can be checked literally.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A trace over the fake port, on the manual clock; the trace, the port and
// the clock are put back afterwards.
class WireTrace : public ::testing::Test {
protected:
    void SetUp() override {
        fake_ = &qb::testing::InstallFakePort();
        fake_->respond = qb::testing::EchoIdLine;
    }
    void TearDown() override {
        StopTrace();
        qb::testing::RemoveFakePort();
        qb::testing::manual_clock::Uninstall();
    }

    // The trace file after the trace has stopped.
    WireRecord Stopped() {
        // Harmless when the test has already stopped the trace itself, as one below does. The raw
        // text is kept in text_ for failure messages and for checks on the escapes.
        StopTrace();
        text_ = ReadFile(path_);
        return WireRecord::Parse(text_);
    }

    // Set by SetUp and not owned; RemoveFakePort ends its use.
    qb::testing::FakeLine* fake_ = nullptr;
    // Must stay declared before path_, whose initialiser calls it.
    qb::testing::ScratchDir dir_;
    std::string path_ = dir_.File("wire.log");
    std::string text_;
    test::ScopedEnv com1_{"QUILLBEAM_COM1", "/dev/fake-board"};
};

TEST_F(WireTrace, BytesBothWaysInOrderBetweenTheOpenAndCloseNotes) {
    StartTrace(path_);
    ASSERT_TRUE(TraceStarted());
    ComOpen("COM1:2400,N,8,1,BIN,RB64", 1);
    const std::string line = std::string("<ID01>A\x01\xff\"\\\r\n");
    ComWrite(1, line);
    qb::testing::manual_clock::Advance(10);  // the board's answer arrives
    ASSERT_EQ(ComRead(1, 3), "<ID");
    std::string rest;
    ASSERT_EQ(ComReadAvailable(1, rest), 5u);
    EXPECT_EQ(ComReadAvailable(1, rest), 0u);  // nothing more: no entry
    EXPECT_EQ(ComRead(1, 0), "");
    ComWrite(1, "\t");
    ComClose(1);

    WireRecord record = Stopped();
    EXPECT_TRUE(record.malformed().empty()) << text_;
    struct Want {
        char kind;
        std::string bytes;
        std::string note;
    };
    const Want want[] = {
        {'=', "", "open COM1 /dev/fake-board 2400 N81"},
        {'>', line, ""},
        {'<', "<ID", ""},
        {'<', "01>\r\n", ""},
        {'>', "\t", ""},
        {'=', "", "close COM1"},
    };
    const std::vector<WireEntry>& got = record.entries();
    ASSERT_EQ(got.size(), std::size(want)) << text_;
    double previous = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + " of\n" + text_);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].bytes, want[i].bytes);
        EXPECT_EQ(got[i].note, want[i].note);
        EXPECT_GE(got[i].seconds, previous);  // time stamps never go back
        previous = got[i].seconds;
    }
    // Non-printing bytes, quotes and backslashes are escaped in the file.
    EXPECT_NE(text_.find(" > \"<ID01>A\\001\\377\\\"\\\\\\r\\n\"\n"), std::string::npos) << text_;
    EXPECT_NE(text_.find(" > \"\\t\"\n"), std::string::npos) << text_;
}

TEST_F(WireTrace, RecordsWhatReachesThePortWithLineFeedsAdded) {
    StartTrace(path_);
    ComOpen("COM1:9600,LF", 1);
    ComWrite(1, "A\rB");
    ComClose(1);
    WireRecord record = Stopped();
    // Three bytes were written and four are recorded: the trace is taken after the LF has been
    // added, so it equals what the fake line received.
    EXPECT_EQ(record.Sent(), "A\r\nB");
    EXPECT_EQ(record.Sent(), fake_->wire);
}

TEST_F(WireTrace, OnlyWhileStartedAndAFreshFileEachStart) {
    // Opened before the trace starts, so no open note is expected later.
    ComOpen("COM1:2400", 1);
    ComWrite(1, "before");
    ASSERT_FALSE(TraceStarted());
    // The temporary stream closes at the end of this statement, so the old text is in the file
    // before StartTrace opens it.
    std::ofstream(path_) << "an older record\n";
    StartTrace(path_);
    ComWrite(1, "during");
    TraceNote("a note");
    StopTrace();
    EXPECT_FALSE(TraceStarted());
    // The channel is still open and the write goes through; only the recording has ended.
    ComWrite(1, "after");
    TraceNote("not recorded");
    ComClose(1);

    WireRecord record = Stopped();
    EXPECT_TRUE(record.malformed().empty()) << text_;
    EXPECT_EQ(record.Sent(), "during");
    // Just the write and the note made in between: the old line, the open and the close are all
    // absent.
    ASSERT_EQ(record.entries().size(), 2u) << text_;
    EXPECT_EQ(record.entries()[1].note, "a note");
}

TEST(WireTraceStart, APathThatCannotBeWrittenRaisesWithTheReason) {
    qb::testing::ScratchDir dir;
    // A regular file, used below as if it were a directory to provoke ENOTDIR.
    const std::string plain = dir.Write("plain", "a file");
    const std::string readOnly = dir.File("read-only");
    ASSERT_EQ(::mkdir(readOnly.c_str(), 0555), 0);
    struct Case {
        std::string path;
        int number;
        const char* reason;
        bool needsNonRoot;
    };
    // The first two cases share an error number, so only the reason text tells them apart.
    const Case cases[] = {
        {dir.File("missing/wire.log"), kErrPathNotFound, std::strerror(ENOENT), false},
        {plain + "/wire.log", kErrPathNotFound, std::strerror(ENOTDIR), false},
        {dir.path(), 75, std::strerror(EISDIR), false},
        {readOnly + "/wire.log", kErrPermissionDenied, std::strerror(EACCES), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.needsNonRoot && ::geteuid() == 0) continue;  // root writes anywhere
        // Each case begins with a working trace, so the check after the catch shows that a failed
        // start also ends the one before it.
        StartTrace(dir.File("earlier.log"));
        try {
            StartTrace(c.path);
            // Reached only when StartTrace did not raise.
            ADD_FAILURE() << "the trace started";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_NE(e.detail().find(c.path), std::string::npos) << e.detail();
            EXPECT_NE(e.detail().find(c.reason), std::string::npos) << e.detail();
        }
        EXPECT_FALSE(TraceStarted());  // the earlier trace has ended too
    }
    StopTrace();
}

TEST(WireRecorderNotes, ReadBackAsNotesBesideSpeedsAndBytes) {
    qb::testing::ScratchDir dir;
    const std::string path = dir.File("wire.log");
    // Times are in nanoseconds, and entries are stamped in seconds since this start: 1'500'000
    // later reads back as 0.0015.
    const int64_t start = 5'000'000'000;
    const std::string notes[] = {
        "port COM1 /dev/pts/3",
        "open COM2 rfc2217://hall:2001 9600 N81; 9600 8N1 confirmed by the server",
        "close COM2",
    };
    {
        // The inner block destroys the recorder before the file is read.
        WireRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.Open(path, start, error)) << error;
        recorder.Note(start + 1'500'000, notes[0]);
        recorder.Speed(start + 2'000'000, 2400);
        recorder.Bytes(start + 3'000'000, '>', "<ID01>\r\n");
        recorder.Note(start + 4'000'000, notes[1]);
        recorder.Speed(start + 5'000'000, -1);
        recorder.Note(start + 1'000'000'000, notes[2]);
        // A note with line ends stays one entry.
        recorder.Note(start + 1'000'000'001, "two\r\nlines");
    }
    const std::string text = ReadFile(path);
    WireRecord record = WireRecord::Parse(text);
    EXPECT_TRUE(record.malformed().empty()) << text;
    // Seven calls give seven entries; a note split at its line end would add an eighth or a
    // malformed line.
    ASSERT_EQ(record.entries().size(), 7u) << text;
    const auto& e = record.entries();
    EXPECT_EQ(e[0].kind, '=');
    EXPECT_EQ(e[0].note, notes[0]);
    EXPECT_DOUBLE_EQ(e[0].seconds, 0.0015);
    EXPECT_EQ(e[2].kind, '>');
    EXPECT_EQ(e[2].bytes, "<ID01>\r\n");
    EXPECT_EQ(e[3].note, notes[1]);
    EXPECT_EQ(e[5].note, notes[2]);
    EXPECT_DOUBLE_EQ(e[5].seconds, 1.0);
    // The second note contains 9600 twice, yet only the two Speed calls count, the -1 included.
    EXPECT_EQ(record.Speeds(), (std::vector<int>{2400, -1}));  // notes are not speeds
    EXPECT_EQ(record.Sent(), "<ID01>\r\n");
}

}  // namespace
}  // namespace qb::serial

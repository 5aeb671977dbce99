// Where the run's records go when that place is hostile or fails: the trace
// file opened the safe way (a link, a FIFO, the message file itself refused
// before anything is sent), a trace that fails once open (the file size
// limit) said in the report's warnings without changing the outcome, and a
// JSON report that cannot be written (standard output full, closed, a pipe
// whose reader has gone) said on standard error, never a death by SIGPIPE.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

class ReportOutput : public UnattendedRun {
protected:
    std::string Read(const std::string& name) const {
        std::ifstream in(dir.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const {
        struct stat st {};
        return ::lstat(dir.File(name).c_str(), &st) == 0;
    }
};

// Each refusal is a start-up error naming the path: status 255, nothing
// sent, nothing written where the trace would have gone.
TEST_F(ReportOutput, ATraceFileThatIsNotTheProgramsToWriteIsRefused) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    const std::string precious = dir.Write("precious.txt", "keep me\n");
    ASSERT_EQ(::symlink(precious.c_str(), dir.File("link.trace").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("made-by-the-link").c_str(), dir.File("dangling.trace").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo.trace").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.trace").c_str(), 0755), 0);
    struct Case {
        const char* trace;
        const char* said;
    };
    const Case cases[] = {
        {"link.trace", "cannot use the trace file link.trace: it is a symbolic link"},
        {"dangling.trace", "cannot use the trace file dangling.trace: it is a symbolic link"},
        {"fifo.trace", "cannot use the trace file fifo.trace: it is a FIFO, not a regular file"},
        {"folder.trace", "cannot use the trace file folder.trace: "},
        {"MSG.TXT", "cannot use the trace file MSG.TXT: it is the message file MSG.TXT"},
        // Typed in another case, the new file would be what the file name finds.
        {"msg.txt", "cannot use the trace file msg.txt: it is the message file msg.txt"},
        {"/dev/null", "cannot use the trace file /dev/null: not a regular file"},
    };
    StartBoards();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        DetachedProgram run;
        Launch(run, {"--json", std::string("--trace=") + c.trace, "msg.txt", "/9600"});
        std::optional<int> status = run.WaitForExit(10s);
        ASSERT_TRUE(status) << "a FIFO without a reader held the start:\n" << run.Err();
        EXPECT_EQ(*status, 255);
        EXPECT_NE(run.Err().find(c.said), std::string::npos) << run.Err();
        json::Value r;
        ASSERT_TRUE(IsJsonReport(run.Out(), r)) << run.Out();
        EXPECT_EQ(r["ended_by"].AsString(), "error");
        EXPECT_NE(r["error"]["message"].AsString().find(c.said), std::string::npos) << run.Out();
    }
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent(), "") << "bytes went on the line";
    EXPECT_EQ(Read("precious.txt"), "keep me\n");
    EXPECT_EQ(Read("MSG.TXT"), "<ID01>ONE\r\n");
    EXPECT_FALSE(Exists("made-by-the-link"));
    EXPECT_FALSE(Exists("msg.txt")) << "the refused trace file was left behind";
}

// A regular file that exists is the program's to overwrite, as before.
TEST_F(ReportOutput, AnExistingRegularTraceFileIsOverwritten) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    dir.Write("wire.trace", std::string(10000, 'x'));
    StartBoards();
    std::optional<int> status = Run({"--trace=wire.trace", "MSG.TXT", "/9600"}, 10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << program.Err();
    const std::string trace = Read("wire.trace");
    EXPECT_EQ(trace.find('x'), std::string::npos) << "not truncated";
    EXPECT_NE(trace.find("<ID01>ONE"), std::string::npos) << trace;
}

// The trace hits the file size limit (SIGXFSZ ignored, as a shell's
// `ulimit -f` with a trap leaves it): the transfer goes on and completes,
// the status is its own, and the report's warnings say the trace stopped.
TEST_F(ReportOutput, ATraceThatFailsOnceOpenIsAWarningOnly) {
    std::string file;
    for (int i = 0; i < 40; ++i) file += "<ID01>LINE " + std::to_string(i) + " OF THE DAY'S NOTICES\r\n";
    dir.Write("MSG.TXT", file);
    StartBoards();
    LaunchInShell(program, "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\"",
                  {"--json", "--trace=wire.trace", "MSG.TXT", "/9600"});
    std::optional<int> status = Finish(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << program.Err();
    EXPECT_EQ(CountOf(board.Record().Sent(), "<ID01>"), 40u);
    EXPECT_NE(program.Err().find("writing the trace file wire.trace failed (File too large); recording stopped"),
              std::string::npos)
        << program.Err();
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r)) << program.Out();
    EXPECT_TRUE(r["completed"].AsBool());
    EXPECT_EQ(r["ended_by"].AsString(), "completed");
    const std::vector<json::Value>& warnings = r["warnings"].Items();
    ASSERT_EQ(warnings.size(), 1u) << program.Out();
    EXPECT_NE(warnings[0].AsString().find("wire.trace failed (File too large)"), std::string::npos);
    EXPECT_LE(Read("wire.trace").size(), 1024u);
}

// The report cannot be written: said on standard error; the status stays
// the transfer's (a scheduler acts on it), and a pipe whose reader has gone
// never ends the program by SIGPIPE.
TEST_F(ReportOutput, AReportThatCannotBeWrittenIsSaidOnStandardError) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    struct Case {
        const char* name;
        const char* script;
        const char* said;
    };
    const Case cases[] = {
        {"standard output full", "exec \"$0\" \"$@\" >/dev/full", "No space left on device"},
        {"standard output closed", "exec \"$0\" \"$@\" >&-", "Bad file descriptor"},
        {"a pipe whose reader has gone",
         "\"$0\" \"$@\" | true; echo \"program status ${PIPESTATUS[0]}\" >&2; exit ${PIPESTATUS[0]}",
         "Broken pipe"},
    };
    StartBoards();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetachedProgram run;
        LaunchInShell(run, c.script, {"--json", "MSG.TXT", "/9600"});
        std::optional<int> status = run.WaitForExit(10s);
        ASSERT_TRUE(status) << run.Err();
        EXPECT_EQ(*status, 0) << run.Err();
        EXPECT_NE(run.Err().find(std::string("quillbeam: the JSON report could not be written to standard output: ") +
                                 c.said),
                  std::string::npos)
            << run.Err();
        EXPECT_NE(run.Err().find("completed (status 0)"), std::string::npos) << run.Err();
    }
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(CountOf(board.Record().Sent(), "<ID01>ONE"), 3u);
}

}  // namespace
}  // namespace qb::testing

// The JSON report of a run in the window, whatever way it ends mid-transfer:
// the close box, and SIGTERM, SIGINT or SIGHUP, which end the run as the
// close box does (the transfer not completed, the report written with its
// counters as they stand, the terminal given back) before the signal ends
// the program. Standard output is a pseudo-terminal of the test's own, so
// the report is read apart from the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/board_process.h"
#include "support/json.h"
#include "support/pty_pair.h"
#include "support/tmux_session.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

// The main window's board id field on the 80 x 25 screen (0-based).
constexpr int kBoardIdRow = 9;
constexpr int kBoardIdCol = 59;
// The close box in the window's title bar (the window's top-left corner is
// at row 4, column 8).
constexpr int kCloseRow = 4;
constexpr int kCloseCol = 10;

struct EndCase {
    const char* name;
    int signal;  // 0: the close box
    int status;
    const char* endedBy;
};

const EndCase kEnds[] = {
    {"the close box", 0, 1, "window closed"},
    {"SIGTERM", SIGTERM, 128 + SIGTERM, "signal"},
    {"SIGINT", SIGINT, 128 + SIGINT, "signal"},
    {"SIGHUP", SIGHUP, 128 + SIGHUP, "signal"},
};

// Line 1 is taken at once, line 2 after one failed attempt, line 3 is in
// hand (its board answers late) when the run ends.
TEST(WindowReport, EveryEndMidTransferWritesTheRealCounters) {
    QB_SKIP_WITHOUT_TMUX();
    const std::string program = QB_BINARY_DIR "/quillbeam";
    for (const EndCase& c : kEnds) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID02>TWO\r\n<ID03>THREE\r\n<ID01>FOUR\r\n");
        BoardProcess board;
        ASSERT_TRUE(board.Start({"--no-listing", "--board", "02:fail=1", "--board", "03:late=4000"})) << board.error();
        test::PtyPair out;
        TmuxSession tmux;
        ASSERT_TRUE(tmux.Start({"sh", "-c", "exec \"$0\" \"$@\" >" + out.slavePath(), program, "--json", "MSG.TXT",
                                "/9600"},
                               {{"QUILLBEAM_COM1=" + board.port(), "QUILLBEAM_COM2=" + dir.File("no-port")},
                                dir.path()}))
            << tmux.error();
        ASSERT_TRUE(tmux.WaitFor(
            [](const Screen& s) { return Trim(s.Region(kBoardIdRow, kBoardIdCol, 9)) == "<ID03>"; }, 15s))
            << "line 3 never showed; the screen:\n"
            << tmux.last().Text();
        if (c.signal == 0) {
            tmux.Click(kCloseRow, kCloseCol);
        } else {
            std::optional<pid_t> pid = tmux.FindProcess(program);
            ASSERT_TRUE(pid.has_value()) << "the program's process is not in the pane";
            ASSERT_EQ(::kill(*pid, c.signal), 0);
        }
        std::optional<int> status = tmux.WaitForExit(10s);
        ASSERT_TRUE(status.has_value()) << "still running; the screen:\n" << tmux.Capture().Text();
        EXPECT_EQ(*status, c.status);
        EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";

        const std::string text = out.ReadAvailable();
        json::Value r;
        std::string error;
        ASSERT_TRUE(json::Parse(text, r, error)) << error << " in: " << text;
        EXPECT_EQ(r["lines_sent"].AsNumber(), 3) << text;
        EXPECT_EQ(r["acknowledged"].AsNumber(), 2) << text;
        EXPECT_EQ(r["retries"].AsNumber(), 1) << text;
        EXPECT_EQ(r["peak_retries"].AsNumber(), 1) << text;
        EXPECT_FALSE(r["completed"].AsBool()) << text;
        EXPECT_EQ(r["ended_by"].AsString(), c.endedBy) << text;
        if (c.signal != 0) EXPECT_EQ(r["signal"].AsString(), c.name) << text;
        else EXPECT_TRUE(r["signal"].IsNull()) << text;
        EXPECT_EQ(r["status"].AsNumber(), c.status) << text;
        ASSERT_TRUE(board.Stop()) << board.error();
        EXPECT_EQ(board.Record().Sent().find("<ID01>FOUR"), std::string::npos) << "the transfer went on";
    }
}

// A stop signal in a broadcast pause of 30 s ends the pause at once: the
// window closes as for the close box, the report says the signal, and the
// line after the pause is not sent.
TEST(WindowReport, AStopSignalEndsABroadcastPauseAtOnce) {
    QB_SKIP_WITHOUT_TMUX();
    const std::string program = QB_BINARY_DIR "/quillbeam";
    ScratchDir dir;
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID00>ALL\r\n<ID01>TWO\r\n");
    BoardProcess board;
    ASSERT_TRUE(board.Start({"--no-listing"})) << board.error();
    test::PtyPair out;
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Start({"sh", "-c", "exec \"$0\" \"$@\" >" + out.slavePath(), program, "--json", "MSG.TXT",
                            "/9600", "/GD30"},
                           {{"QUILLBEAM_COM1=" + board.port(), "QUILLBEAM_COM2=" + dir.File("no-port")}, dir.path()}))
        << tmux.error();
    ASSERT_TRUE(tmux.WaitFor(
        [](const Screen& s) { return Trim(s.Region(kBoardIdRow, kBoardIdCol, 9)) == "<ID00>"; }, 15s))
        << "the broadcast line never showed; the screen:\n"
        << tmux.last().Text();
    std::optional<pid_t> pid = tmux.FindProcess(program);
    ASSERT_TRUE(pid.has_value()) << "the program's process is not in the pane";
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(*pid, SIGTERM), 0);
    std::optional<int> status = tmux.WaitForExit(20s);
    ASSERT_TRUE(status.has_value()) << "still running; the screen:\n" << tmux.Capture().Text();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s) << "the pause was waited out";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
    const std::string text = out.ReadAvailable();
    json::Value r;
    std::string error;
    ASSERT_TRUE(json::Parse(text, r, error)) << error << " in: " << text;
    EXPECT_EQ(r["lines_sent"].AsNumber(), 2) << text;
    EXPECT_EQ(r["signal"].AsString(), "SIGTERM") << text;
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().find("<ID01>TWO"), std::string::npos) << "the transfer went on";
}

}  // namespace
}  // namespace qb::testing

// The virtual boards and the program in one terminal, the way README shows
// it: the board tool started in the background (`quillbeam-board &`), the
// program in the foreground. The tool prints its PORT line and nothing else
// while the program's screen is up; the screen during a broadcast pause shows
// the line just sent.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>

#include "support/board_process.h"
#include "support/tmux_session.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

// What the board tool writes to its terminal: its listing and its notes.
bool ShowsBoardOutput(const Screen& s) {
    return s.Contains("Board 0") || s.Contains("quillbeam-board") || s.Contains("no board has received");
}

// The rows of 80 cells one after the other, so that text the terminal
// wrapped at the right edge reads as it was written.
std::string Flat(const Screen& s) {
    std::string out;
    for (int r = 0; r < s.rows(); ++r) out += s.Region(r, 0, 80);
    return out;
}

int Count(const Screen& s, const std::string& glyph) {
    int n = 0;
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < 80; ++c) n += s.At(r, c).text == glyph;
    return n;
}

TEST(BoardInBackground, LeavesTheProgramsScreenWholeThroughABroadcastPause) {
    QB_SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    dir.Write("SIGNS.MSG", "<ID01>WELCOME\r\n<ID00>TO EVERYONE\r\n");
    const std::string board = QB_BINARY_DIR "/quillbeam-board";
    // Job control as in an interactive shell: the background job has a
    // process group of its own and the program gets the terminal. The tool
    // ends by itself in any case.
    const std::string script =
        "set -m\n"
        "'" + board + "' --exit-after 20000 >port &\n"
        "for i in $(seq 200); do grep -q '^PORT ' port && break; sleep 0.025; done\n"
        "QUILLBEAM_COM1=$(sed -n 's/^PORT //p' port) '" QB_BINARY_DIR "/quillbeam' SIGNS.MSG /9600 /GD5\n";
    TmuxSession session;
    TmuxOptions options;
    options.workDir = dir.path();
    ASSERT_TRUE(session.Start({"bash", "-c", script}, options)) << session.error();

    // The broadcast line has been sent: the pause of 5 s has begun.
    ASSERT_TRUE(session.WaitForText("--> : <ID00>", 10s)) << session.last().Text();
    std::optional<pid_t> tool = session.FindProcess(board);
    ASSERT_TRUE(tool.has_value()) << "the board tool is not running";
    // Both lines have reached the boards by now; a live listing would be
    // redrawn within 100 ms.
    EXPECT_FALSE(session.WaitFor(ShowsBoardOutput, 400ms)) << session.last().Text();
    const Screen pause = session.Capture();
    EXPECT_TRUE(pause.Contains("--> : <ID00>")) << pause.Text();
    EXPECT_TRUE(pause.Contains("Line Send --> :  1")) << pause.Text();
    int blocks = Count(pause, "\u2592");
    EXPECT_GT(blocks, 0) << "the progress bar after the first line\n" << pause.Text();
    EXPECT_LT(blocks, 57) << pause.Text();
    EXPECT_TRUE(pause.Row(4).find("Quillbeam") != std::string::npos) << pause.Text();

    // Asked for, the listing comes: the boards had the lines all along.
    ::kill(*tool, SIGUSR1);
    // It is written where the program left the cursor, in the program's
    // terminal modes.
    auto listed = [](const Screen& s) { return Flat(s).find("Board 01: WELCOME") != std::string::npos; };
    EXPECT_TRUE(session.WaitFor(listed, 3s)) << session.last().Text();
    ::kill(*tool, SIGTERM);
}

}  // namespace
}  // namespace qb::testing

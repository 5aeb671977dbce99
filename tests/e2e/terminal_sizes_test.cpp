// The program in the terminals people have: a terminal of exactly 24 rows,
// one shrunk below 80 x 24 while a transfer runs, a monochrome VT100 and one
// without an alternate screen.
// (Terminals too small at start, and ones that cannot place the cursor, are
// in program_plain_terminal_test.cpp with the other unusable terminals.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/tmux_session.h"
#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kVersionLine = "Quillbeam for DOS Version 1.04";
constexpr const char* kMainWindowText = "Communication port status";
constexpr const char* kEnlarge = "Please enlarge it to at least 80 x 24.";
constexpr const char* kBlock = "\u2588";  // the full block of the splash logo
// The logo's rows (0-based), and the two columns right of the main window
// that its shadow covers.
constexpr int kLogoTop = 8;
constexpr int kLogoRows = 7;
constexpr int kShadowLeft = 71;

bool MainWindowShown(const Screen& s) { return s.Contains(kMainWindowText); }

class TerminalSizes : public ::testing::Test {
protected:
    void SetUp() override { QB_SKIP_WITHOUT_TMUX(); }

    void Start(const std::vector<std::string>& args, int columns, int rows,
               std::vector<std::string> env = {}) {
        env.push_back("QUILLBEAM_COM1=" + (board.running() ? board.port() : dir.File("no-port")));
        env.push_back("QUILLBEAM_COM2=" + dir.File("no-port"));
        ASSERT_TRUE(tmux.Start(QuillbeamCommand(args), {env, dir.path(), columns, rows})) << tmux.error();
    }

    void ExitWithAltX() {
        tmux.SendKeys({"M-x"});
        std::optional<int> status = tmux.WaitForExit(5s);
        ASSERT_TRUE(status.has_value()) << "still running:\n" << tmux.Capture().Text();
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
    }

    ScratchDir dir;
    TmuxSession tmux;
    BoardProcess board;
};

// 80 x 24: the splash and the main window, rows 0 to 23 of the screen (the
// last row holds only the desktop), and the keys work.
TEST_F(TerminalSizes, InteractiveStartOnTwentyFourRows) {
    Start({}, 80, 24);
    ASSERT_TRUE(
        tmux.WaitFor([](const Screen& s) { return s.Row(16).find(kVersionLine) != std::string::npos; }, 10s))
        << "no splash on its row:\n"
        << tmux.last().Text();
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 5s)) << tmux.last().Text();
    const Screen s = tmux.last();
    EXPECT_EQ(s.rows(), 24);
    EXPECT_FALSE(s.Contains("Error")) << s.Text();
    // The window's top border on row 4, as on 25 rows: nothing moved up.
    EXPECT_EQ(s.At(4, 8).text, "\u250C") << s.Text();
    ExitWithAltX();
}

// 80 x 24 in the command-line mode: the window, the whole transfer, status 0.
TEST_F(TerminalSizes, CommandLineTransferOnTwentyFourRows) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID02>TWO\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "01:late=600"})) << board.error();
    Start({"MSG.TXT", "/9600"}, 80, 24);
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 10s)) << "no window:\n" << tmux.last().Text();
    std::optional<int> status = tmux.WaitForExit(15s);
    ASSERT_TRUE(status.has_value()) << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes);
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().substr(18), "<ID01>ONE\r\n<ID02>TWO\r\n");
}

// Shrunk to 60 x 20 during a transfer: a notice to enlarge the terminal, the
// transfer going on; given 80 x 25 again, the whole screen; every line sent.
TEST_F(TerminalSizes, ShrunkDuringATransferShowsANoticeAndGoesOn) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID01>TWO\r\n<ID01>THREE\r\n<ID01>FOUR\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "01:late=700"})) << board.error();
    Start({"MSG.TXT", "/9600"}, 80, 25);
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 10s)) << tmux.last().Text();

    tmux.Resize(60, 20);
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return s.Contains(kEnlarge); }, 5s)) << "no notice:\n"
                                                                                        << tmux.last().Text();
    const Screen small = tmux.last();
    EXPECT_TRUE(small.Contains("The terminal is 60 x 20.")) << small.Text();
    EXPECT_FALSE(small.Contains(kMainWindowText)) << "the notice alone:\n" << small.Text();
    EXPECT_FALSE(tmux.ExitStatus().has_value()) << "the program ended";
    // Keys would act on controls nobody sees: Enter on the focused Stop
    // button is held back.
    tmux.SendKeys({"Enter"});

    tmux.Resize(80, 25);
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return MainWindowShown(s) && !s.Contains(kEnlarge); }, 5s))
        << "the screen did not come back:\n"
        << tmux.last().Text();
    EXPECT_TRUE(tmux.last().Contains("Stop")) << "still sending:\n" << tmux.last().Text();

    std::optional<int> status = tmux.WaitForExit(15s);
    ASSERT_TRUE(status.has_value()) << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().substr(18), "<ID01>ONE\r\n<ID01>TWO\r\n<ID01>THREE\r\n<ID01>FOUR\r\n");
}

// A VT100 (no colours): the window drawn, the focused button marked by its
// pointers, and the main window's shadow dark instead of the splash logo's
// blocks shown through it as they were.
TEST_F(TerminalSizes, MonochromeShowsTheFocusAndNoStrayShadows) {
    Start({}, 80, 25, {"TERM=vt100"});
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return s.Contains(kVersionLine); }, 10s))
        << tmux.last().Text();
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 5s)) << tmux.last().Text();
    // Tab along to the first button.
    auto pointers = [](const Screen& s) { return s.Contains("\u25BA") && s.Contains("\u25C4"); };
    bool marked = false;
    for (int i = 0; i < 8 && !marked; ++i) {
        tmux.SendKeys({"Tab"});
        marked = tmux.WaitFor(pointers, 500ms);
    }
    ASSERT_TRUE(marked) << "no focused button to see:\n" << tmux.last().Text();
    const Screen s = tmux.last();
    int besideShadow = 0;
    for (int row = kLogoTop; row < kLogoTop + kLogoRows; ++row) {
        for (int col = kShadowLeft; col < kShadowLeft + 2; ++col) {
            EXPECT_EQ(s.At(row, col).text, " ") << "row " << row + 1 << " column " << col + 1 << ":\n"
                                                << s.Text();
        }
        for (int col = kShadowLeft + 2; col < 78; ++col)
            besideShadow += s.At(row, col).text == kBlock ? 1 : 0;
    }
    EXPECT_GT(besideShadow, 0) << "the logo beside the shadow still shows:\n" << s.Text();
    ExitWithAltX();
}

// A terminal without an alternate screen (the Linux console's type): at the
// end the program's screen is cleared and the cursor waits on the last row.
TEST_F(TerminalSizes, WithoutAnAlternateScreenTheEndLeavesAClearedTerminal) {
    Start({}, 80, 25, {"TERM=linux"});
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return s.Contains(kVersionLine); }, 10s)) << tmux.last().Text();
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 5s)) << tmux.last().Text();
    ExitWithAltX();
    const Screen s = tmux.Capture();
    for (int row = 0; row < 25; ++row) EXPECT_EQ(s.Row(row), "") << "row " << row + 1 << ":\n" << s.Text();
    EXPECT_EQ(tmux.Format("#{cursor_y}"), "24");
    EXPECT_EQ(tmux.Format("#{cursor_x}"), "0");
}

}  // namespace
}  // namespace qb::testing

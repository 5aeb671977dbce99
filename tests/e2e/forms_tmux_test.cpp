// The forms toolkit on a real terminal (tmux): a small window drawn through
// the public toolkit API, read back from the pane (glyphs, colours, centring
// in a larger terminal), driven by keys and the mouse, and the terminal as
// it was after every way the program can end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/cp437_glyphs.h"
#include "support/board_process.h"
#include "support/tmux_session.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDemo = QB_BINARY_DIR "/tests/forms_demo";
constexpr const char* kLabel = "Hello from the terminal";
constexpr const char* kDone = "forms_demo: done";

// The demo window on an 80 x 25 terminal (0-based cells): its border from
// row 6, column 20 to row 16, column 59; the label at row 9, column 24; the
// Quit caption at row 12, column 37.
constexpr int kWinTop = 6, kWinLeft = 20, kWinBottom = 16, kWinRight = 59;
constexpr int kLabelRow = 9, kLabelCol = 24;
constexpr int kQuitRow = 12, kQuitCol = 37;

// The words of `stty -a` that show whether a program gave the line back.
constexpr const char* kSttyWords =
    "stty -a | tr ' ;' '\\n\\n' | grep -E -x -- '-?(icanon|echo|isig|ixon|icrnl)' | tr '\\n' ' '";

// The demo under a shell with job control (so that Ctrl-C and Ctrl-Z reach
// the demo alone, as from an interactive shell). A stopped demo has the line
// settings written to $QB_STOP_FILE and is continued at once; at the end the
// shell prints the line settings ("TTY: icanon echo ...") and ends with the
// demo's status.
std::vector<std::string> DemoCommand(const std::vector<std::string>& args = {}) {
    std::string script = std::string("trap : INT; set -m; \"$0\" \"$@\"; s=$?; ") +
                         "if [ $s -eq 148 ]; then " + kSttyWords + " > \"$QB_STOP_FILE\"; fg; s=$?; fi; " +
                         "printf 'TTY:'; " + kSttyWords + "; echo; exit $s";
    std::vector<std::string> cmd = {"/bin/sh", "-c", script, kDemo};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    std::sort(words.begin(), words.end());
    return words;
}

const std::vector<std::string> kLineGivenBack = {"echo", "icanon", "icrnl", "isig", "ixon"};

std::string Glyph(int byte) {
    std::string s;
    qb::forms::cp437::AppendUtf8(s, qb::forms::cp437::ToUnicode(uint8_t(byte)));
    return s;
}

bool WindowShown(const Screen& s) { return s.Contains(kLabel); }

// The terminal after the program: normal screen, cursor shown, no mouse or
// keypad reporting, and the line settings it had before.
void ExpectGivenBack(TmuxSession& session) {
    EXPECT_EQ(session.Format("#{alternate_on}"), "0");
    EXPECT_EQ(session.Format("#{cursor_flag}"), "1");
    EXPECT_EQ(session.Format("#{mouse_any_flag}"), "0");
    EXPECT_EQ(session.Format("#{keypad_cursor_flag}"), "0");
    ASSERT_TRUE(session.WaitForText("TTY:", 5s)) << session.last().Text();
    std::string line;
    for (int r = 0; r < session.last().rows(); ++r) {
        if (session.last().Row(r).rfind("TTY:", 0) == 0) line = session.last().Row(r);
    }
    EXPECT_EQ(Words(line.substr(4)), kLineGivenBack) << line;
}

class FormsTmux : public ::testing::Test {
protected:
    void SetUp() override { QB_SKIP_WITHOUT_TMUX(); }

    void StartDemo(const std::vector<std::string>& args = {}, TmuxOptions options = {}) {
        ASSERT_TRUE(tmux.Start(DemoCommand(args), options)) << tmux.error();
    }

    void ExpectTerminalGivenBack() { ExpectGivenBack(tmux); }

    ScratchDir dir;
    TmuxSession tmux;
};

TEST_F(FormsTmux, WindowIsDrawnAndEnterEndsTheProgram) {
    StartDemo();
    ASSERT_TRUE(tmux.WaitFor(WindowShown, 10s)) << tmux.last().Text();
    const Screen& s = tmux.last();
    // Border glyphs at the corners and along the sides.
    EXPECT_EQ(s.At(kWinTop, kWinLeft).text, "\u250C") << s.Text();
    EXPECT_EQ(s.At(kWinTop, kWinRight).text, "\u2510");
    EXPECT_EQ(s.At(kWinBottom, kWinLeft).text, "\u2514");
    EXPECT_EQ(s.At(kWinBottom, kWinRight).text, "\u2518");
    EXPECT_EQ(s.At(kWinTop + 3, kWinLeft).text, "\u2502");
    EXPECT_EQ(s.At(kWinBottom, kWinLeft + 10).text, "\u2500");
    // Title, label, button.
    EXPECT_NE(s.Row(kWinTop).find("Forms demo"), std::string::npos) << s.Row(kWinTop);
    EXPECT_EQ(s.Region(kLabelRow, kLabelCol, 23), kLabel);
    EXPECT_EQ(s.Region(kQuitRow, kQuitCol, 4), "Quit");
    // The desktop fills the screen up to its last cell.
    EXPECT_EQ(s.At(0, 0).text, "\u2592");
    EXPECT_EQ(s.At(24, 79).text, "\u2592");

    // Colours: the label is blue (palette 1, the terminal's colour 4) on the
    // window's light grey (7).
    Screen colours = tmux.CaptureColours();
    EXPECT_EQ(colours.At(kLabelRow, kLabelCol).fg, 4);
    EXPECT_EQ(colours.At(kLabelRow, kLabelCol).bg, 7);

    EXPECT_EQ(tmux.Format("#{alternate_on}"), "1");
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "0");
    EXPECT_EQ(tmux.Format("#{mouse_any_flag}"), "1");

    tmux.SendKeys({"Enter"});
    EXPECT_EQ(tmux.WaitForExit(10s), 0);
    ASSERT_TRUE(tmux.WaitForText(kDone)) << tmux.last().Text();
    EXPECT_FALSE(tmux.last().Contains(kLabel)) << "the window is still on the screen";
    ExpectTerminalGivenBack();
}

TEST_F(FormsTmux, CentredInALargerTerminalAndClickedWithTheMouse) {
    TmuxOptions options;
    options.columns = 100;
    options.rows = 31;
    StartDemo({}, options);
    ASSERT_TRUE(tmux.WaitFor(WindowShown, 10s)) << tmux.last().Text();
    const Screen& s = tmux.last();
    const int dy = 3, dx = 10;  // (31 - 25) / 2, (100 - 80) / 2
    EXPECT_EQ(s.At(kWinTop + dy, kWinLeft + dx).text, "\u250C") << s.Text();
    EXPECT_EQ(s.Region(kLabelRow + dy, kLabelCol + dx, 23), kLabel);
    // Around the screen the terminal is blank.
    EXPECT_EQ(s.Row(0), "");
    EXPECT_EQ(s.Row(30), "");
    EXPECT_EQ(s.Region(10, 0, dx), std::string(size_t(dx), ' '));
    EXPECT_EQ(s.At(dy, dx).text, "\u2592");
    EXPECT_EQ(s.At(dy + 24, dx + 79).text, "\u2592");

    // A click beside the screen does nothing; a click on the button ends it.
    tmux.Click(kQuitRow + dy, 5);
    tmux.Click(1, kQuitCol + dx + 1);
    EXPECT_FALSE(tmux.WaitForExit(500ms).has_value()) << "a click outside the screen ended the program";
    tmux.Click(kQuitRow + dy, kQuitCol + dx + 1);
    EXPECT_EQ(tmux.WaitForExit(10s), 0) << tmux.Capture().Text();
    ExpectTerminalGivenBack();
}

TEST_F(FormsTmux, EveryByteShowsAsItsGlyph) {
    StartDemo({"--glyphs"});
    ASSERT_TRUE(tmux.WaitForText("Press any key", 10s)) << tmux.last().Text();
    const Screen& s = tmux.last();
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n') continue;  // line ends of the text screen
        std::string cell = s.At(b / 16, b % 16 * 2).text;
        if (b == 255) {
            EXPECT_TRUE(cell == " " || cell == "\u00A0") << "byte 255 shows " << cell;
        } else {
            EXPECT_EQ(cell, Glyph(b)) << "byte " << b;
        }
    }
    tmux.SendKeys({"x"});
    EXPECT_EQ(tmux.WaitForExit(10s), 0);
    ExpectTerminalGivenBack();
}

TEST_F(FormsTmux, WithoutUnicodeTheScreenStaysPrintable) {
    TmuxOptions options;
    options.env = {"LC_ALL=C"};
    StartDemo({"--glyphs"}, options);
    ASSERT_TRUE(tmux.WaitForText("Press any key", 10s)) << tmux.last().Text();
    const Screen& s = tmux.last();
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 32; ++c) {
            const std::string& t = s.At(r, c).text;
            ASSERT_EQ(t.size(), 1u) << "row " << r << " col " << c << ":\n" << s.Text();
            EXPECT_TRUE(t[0] >= 32 && t[0] < 127) << "row " << r << " col " << c << ": " << int(t[0]);
        }
    }
    // ASCII as itself, an accented letter as its letter.
    EXPECT_EQ(s.At('A' / 16, 'A' % 16 * 2).text, "A");
    EXPECT_EQ(s.At(0x82 / 16, 0x82 % 16 * 2).text, "e");
    tmux.SendKeys({"x"});
    EXPECT_EQ(tmux.WaitForExit(10s), 0);
    ExpectTerminalGivenBack();
}

struct EndCase {
    const char* name;
    const char* key;  // sent to the pane, or nullptr
    int signal;       // sent to the program, or 0
    int status;       // of the shell running it
};

TEST_F(FormsTmux, TerminalIsGivenBackWhenTheProgramIsKilled) {
    const EndCase cases[] = {
        {"Ctrl-C", "C-c", 0, 128 + SIGINT},
        {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
        {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        TmuxSession session;
        std::string pidFile = scratch.File("pid");
        ASSERT_TRUE(session.Start(DemoCommand({"--pid-file", pidFile}))) << session.error();
        ASSERT_TRUE(session.WaitFor(WindowShown, 10s)) << session.last().Text();
        if (c.key != nullptr) session.SendKeys({c.key});
        if (c.signal != 0) {
            int pid = 0;
            for (int i = 0; i < 100 && pid == 0; ++i) {
                std::ifstream in(pidFile);
                in >> pid;
                if (pid == 0) session.WaitFor([](const Screen&) { return false; }, 50ms);
            }
            ASSERT_GT(pid, 0);
            kill(pid, c.signal);
        }
        EXPECT_EQ(session.WaitForExit(10s), c.status);
        ExpectGivenBack(session);
    }
}

TEST_F(FormsTmux, CtrlZGivesTheTerminalBackAndFgRedrawsTheWindow) {
    std::string stopFile = dir.File("stopped");
    TmuxOptions options;
    options.env = {"QB_STOP_FILE=" + stopFile};
    StartDemo({}, options);
    ASSERT_TRUE(tmux.WaitFor(WindowShown, 10s)) << tmux.last().Text();
    tmux.SendKeys({"C-z"});
    // The shell saw it stopped, wrote the line settings and continued it.
    std::string whileStopped;
    for (int i = 0; i < 200 && whileStopped.empty(); ++i) {
        std::ifstream in(stopFile);
        std::getline(in, whileStopped);
        if (whileStopped.empty()) tmux.WaitFor([](const Screen&) { return false; }, 50ms);
    }
    EXPECT_EQ(Words(whileStopped), kLineGivenBack) << "while stopped: " << whileStopped;
    // Continued: the window is drawn again on the cleared alternate screen.
    ASSERT_TRUE(tmux.WaitFor(WindowShown, 10s)) << tmux.last().Text();
    EXPECT_EQ(tmux.last().At(kWinTop, kWinLeft).text, "\u250C") << tmux.last().Text();
    EXPECT_EQ(tmux.last().At(0, 0).text, "\u2592");
    EXPECT_EQ(tmux.Format("#{alternate_on}"), "1");
    tmux.SendKeys({"Escape"});
    EXPECT_EQ(tmux.WaitForExit(10s), 0);
    ExpectTerminalGivenBack();
}

}  // namespace
}  // namespace qb::testing

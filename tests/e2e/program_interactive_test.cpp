// The interactive start in a real terminal: the splash screen alone for
// about three seconds (a key ends the pause at once), then the main window
// over it with the logo still showing at both sides, and the ways out.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/tmux_session.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBlock = "\u2588";  // the full block of the logo
constexpr const char* kVersionLine = "Quillbeam for DOS Version 1.04";
constexpr const char* kMainWindowText = "Communication port status";
// The logo's rows (0-based; rows 9 to 15 counted from 1).
constexpr int kLogoTop = 8;
constexpr int kLogoRows = 7;
// The main window covers columns 8 to 70 (0-based); the logo is 78 wide.
constexpr int kLeftStripWidth = 8;
constexpr int kRightStripLeft = 71;
constexpr int kRightStripWidth = 7;

bool SplashShown(const Screen& s) { return s.Row(16).find(kVersionLine) != std::string::npos; }
bool MainWindowShown(const Screen& s) { return s.Contains(kMainWindowText); }

// The terminal's colour for the logo's rows: green, green, yellow (bright),
// yellow (bright), brown (the dark yellow), red, red.
constexpr int kLogoColours[kLogoRows] = {2, 2, 11, 11, 3, 1, 1};

int Foreground(const ScreenCell& cell) {
    // A terminal may show a bright colour as bold on the dark one.
    return cell.bold && cell.fg >= 0 && cell.fg < 8 ? cell.fg + 8 : cell.fg;
}

class ProgramInteractive : public ::testing::Test {
protected:
    void SetUp() override { QB_SKIP_WITHOUT_TMUX(); }

    // Starts the program without arguments (no port is opened without Go,
    // but neither port leads anywhere) and waits for the splash screen.
    void StartAndSeeSplash() {
        ASSERT_TRUE(tmux.Start(
            {QB_BINARY_DIR "/quillbeam"},
            {{"QUILLBEAM_COM1=" + dir.File("no-port"), "QUILLBEAM_COM2=" + dir.File("no-port")}, dir.path()}))
            << tmux.error();
        ASSERT_TRUE(tmux.WaitFor(SplashShown, 10s)) << "no splash screen:\n" << tmux.last().Text();
        splash = tmux.last();
    }

    ScratchDir dir;
    TmuxSession tmux;
    Screen splash;
};

// The splash screen: nothing but the logo on rows 9 to 15, in its row
// colours, the version line on row 17 from column 25 and two centred notice
// lines; then the main window only after the pause, with the parts of the
// logo left and right of it unchanged.
TEST_F(ProgramInteractive, ShowsTheSplashThenTheMainWindowAfterThePause) {
    StartAndSeeSplash();
    ASSERT_FALSE(MainWindowShown(splash)) << splash.Text();
    Screen colours = tmux.CaptureColours();

    for (int row = 0; row < 25; ++row) {
        bool logoRow = row >= kLogoTop && row < kLogoTop + kLogoRows;
        bool textRow = row >= 16 && row <= 18;
        if (!logoRow && !textRow) {
            EXPECT_EQ(splash.Row(row), "") << "row " << row + 1 << " is not empty";
        }
    }
    for (int r = 0; r < kLogoRows; ++r) {
        int row = kLogoTop + r;
        int blocks = 0;
        for (int col = 0; col < 80; ++col) {
            const std::string& cell = splash.At(row, col).text;
            if (col >= 78) {
                EXPECT_EQ(cell, " ") << "row " << row + 1 << " column " << col + 1;
            } else if (cell == kBlock) {
                ++blocks;
                EXPECT_EQ(Foreground(colours.At(row, col)), kLogoColours[r])
                    << "row " << row + 1 << " column " << col + 1;
            } else {
                EXPECT_EQ(cell, " ") << "row " << row + 1 << " column " << col + 1;
            }
        }
        EXPECT_GT(blocks, 0) << "logo row " << r + 1 << " is empty";
        EXPECT_EQ(blocks % 2, 0) << "each block of the logo is two cells wide";
    }
    EXPECT_EQ(splash.Region(16, 24, 30), kVersionLine);
    EXPECT_EQ(Trim(splash.Row(16)), kVersionLine);
    for (int row : {17, 18}) {
        std::string line = splash.Row(row);
        std::string text = Trim(line);
        ASSERT_FALSE(text.empty()) << "no notice on row " << row + 1;
        // Centred: starts at column (80 - n) / 2 counted from 1, a half going to the even one.
        std::size_t blanks = line.find_first_not_of(' ');
        double start = std::nearbyint((80.0 - static_cast<double>(text.size())) / 2.0);
        EXPECT_EQ(static_cast<double>(blanks), start - 1) << "row " << row + 1 << ": " << line;
    }

    // About three seconds of splash alone.
    EXPECT_FALSE(tmux.WaitFor(MainWindowShown, 2s)) << "the main window came before the pause ended:\n"
                                                    << tmux.last().Text();
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 5s)) << "no main window:\n" << tmux.last().Text();
    const Screen window = tmux.last();
    int blocksAtSides = 0;
    for (int row = kLogoTop; row < kLogoTop + kLogoRows; ++row) {
        EXPECT_EQ(window.Region(row, 0, kLeftStripWidth), splash.Region(row, 0, kLeftStripWidth))
            << "row " << row + 1;
        EXPECT_EQ(window.Region(row, kRightStripLeft, kRightStripWidth),
                  splash.Region(row, kRightStripLeft, kRightStripWidth))
            << "row " << row + 1;
        for (int col = 0; col < 80; ++col) {
            bool side =
                col < kLeftStripWidth || (col >= kRightStripLeft && col < kRightStripLeft + kRightStripWidth);
            if (side && window.At(row, col).text == kBlock) ++blocksAtSides;
        }
    }
    EXPECT_GT(blocksAtSides, 0) << window.Text();
    // The version line lies under the window.
    EXPECT_FALSE(window.Contains(kVersionLine)) << window.Text();

    tmux.SendKeys({"M-x"});
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
}

// In a larger terminal the 80 x 25 screen sits in the middle, and nothing
// is drawn around it.
TEST_F(ProgramInteractive, CentresTheScreenInALargerTerminal) {
    TmuxOptions options{{"QUILLBEAM_COM1=" + dir.File("no-port"), "QUILLBEAM_COM2=" + dir.File("no-port")},
                        dir.path()};
    options.columns = 120;
    options.rows = 40;
    ASSERT_TRUE(tmux.Start({QB_BINARY_DIR "/quillbeam"}, options)) << tmux.error();
    ASSERT_TRUE(tmux.WaitForText(kVersionLine, 10s)) << tmux.last().Text();
    const Screen big = tmux.last();
    int versionRow = -1;
    for (int row = 0; row < big.rows(); ++row)
        if (big.Row(row).find(kVersionLine) != std::string::npos) versionRow = row;
    // 15 spare rows: 7 above or 8, whichever way the half goes.
    int top = versionRow - 16;
    EXPECT_TRUE(top == 7 || top == 8) << "the screen starts at row " << top + 1 << ":\n" << big.Text();
    const int left = 20;
    EXPECT_EQ(big.Region(versionRow, left + 24, 30), kVersionLine) << big.Text();
    for (int r = 0; r < kLogoRows; ++r) {
        EXPECT_NE(big.Region(top + kLogoTop + r, left, 78).find(kBlock), std::string::npos)
            << "no logo on row " << top + kLogoTop + r + 1 << ":\n"
            << big.Text();
    }
    for (int row = 0; row < 40; ++row) {
        for (int col = 0; col < 120; ++col) {
            bool inside = row >= top && row < top + 25 && col >= left && col < left + 80;
            if (!inside) {
                ASSERT_EQ(big.At(row, col).text, " ")
                    << "drawn outside, row " << row + 1 << " column " << col + 1;
            }
        }
    }

    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 5s)) << tmux.last().Text();
    tmux.SendKeys({"M-x"});
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
}

// Shrunk below 80 x 25 and given its size back, the terminal shows the
// whole window again, and the program still answers keys.
TEST_F(ProgramInteractive, RedrawsAfterTheTerminalIsResized) {
    StartAndSeeSplash();
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 5s)) << tmux.last().Text();
    const Screen before = tmux.last();
    // Rows 6 to 25: everything below the title with its clock.
    auto sameAsBefore = [&before](const Screen& s) {
        for (int row = 5; row < 25; ++row)
            if (s.Row(row) != before.Row(row)) return false;
        return true;
    };

    tmux.Resize(60, 20);
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return s.rows() == 20; }, 5s));
    tmux.Resize(80, 25);
    EXPECT_TRUE(tmux.WaitFor(sameAsBefore, 5s)) << "before:\n"
                                                << before.Text() << "after:\n"
                                                << tmux.last().Text();

    tmux.SendKeys({"M-x"});
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
}

// A key ends the pause at once.
TEST_F(ProgramInteractive, AKeyEndsThePause) {
    StartAndSeeSplash();
    EXPECT_FALSE(tmux.WaitFor(MainWindowShown, 1s)) << tmux.last().Text();
    tmux.SendKeys({"Space"});
    // Well before the three seconds are up.
    EXPECT_TRUE(tmux.WaitFor(MainWindowShown, 1500ms)) << "no main window soon after the key:\n"
                                                       << tmux.last().Text();
}

struct LeaveCase {
    const char* name;
    std::vector<std::string> keys;
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class ProgramLeave : public ProgramInteractive, public ::testing::WithParamInterface<LeaveCase> {};

// Every way out ends with status 0 and gives the terminal back.
TEST_P(ProgramLeave, EndsWithStatusZero) {
    StartAndSeeSplash();
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 5s)) << tmux.last().Text();

    tmux.SendKeys(GetParam().keys);
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramLeave,
                         ::testing::Values(LeaveCase{"AltX", {"M-x"}},
                                           // ComPortCombo has the focus; SpeedCombo and the disabled
                                           // Go button come before the Exit button.
                                           LeaveCase{"ExitButtonByTab", {"Tab", "Tab", "Enter"}},
                                           LeaveCase{"CtrlX", {"C-x"}},
                                           LeaveCase{"FileMenuExit", {"M-f", "x"}}),
                         [](const ::testing::TestParamInfo<LeaveCase>& p) {
                             return std::string(p.param.name);
                         });

// Killed by a signal while the main window is up: the program still gives
// the terminal back before it goes.
class ProgramSignal : public ProgramInteractive, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramSignal, GivesTheTerminalBack) {
    StartAndSeeSplash();
    tmux.SendKeys({"Space"});
    ASSERT_TRUE(tmux.WaitFor(MainWindowShown, 5s)) << tmux.last().Text();
    ASSERT_NE(tmux.TerminalModes(), kPlainTerminalModes) << "the program changes no terminal mode";
    std::optional<pid_t> pid = tmux.FindProcess(QB_BINARY_DIR "/quillbeam");
    ASSERT_TRUE(pid.has_value()) << "the program's process is not in the pane";

    ::kill(*pid, GetParam());
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGTERM  ? "Term"
                                                : p.param == SIGHUP ? "Hangup"
                                                                    : "Interrupt");
                         });

}  // namespace
}  // namespace qb::testing

// Start-up: the defaults, the switches, the start-up error trap, the screen
// colours and the splash screen behind the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/run.h"
#include "core/command_line.h"
#include "core/error_traps.h"
#include "core/exit_program.h"
#include "core/startup.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/program_exit.h"
#include "support/transfer_fixture.h"
#include "ui/splash.h"
#include "ui/windows.h"

namespace qb::testing {
namespace {

namespace headless = forms::headless;

using Startup = TransferFixture;

// Nothing is called here: the values are what the fixture's set-up has left in app.
TEST_F(Startup, LoadDefaultsTakesThePortAndSpeedFromTheWindow) {
    EXPECT_EQ(app.TxBufferSize, 1024);
    EXPECT_EQ(app.RxBufferSize, 1024);
    EXPECT_EQ(app.PortName, "COM1");
    EXPECT_EQ(app.SpeedText, "2400");
    EXPECT_EQ(app.ComChannel, 1);
    EXPECT_EQ(app.MessageChannel, 2);
    EXPECT_FLOAT_EQ(app.BroadcastDelay, 2.0f);
    EXPECT_TRUE(app.MessageFilePath.empty());
}

TEST_F(Startup, SwitchesSetPortSpeedAndBroadcastPause) {
    const struct {
        const char* tail;
        const char* port;
        const char* speed;
        float delay;
        std::vector<std::string> warnings;  // for the switch texts ignored
    } cases[] = {
        {"HELLO.TXT /COM2 /9600", "COM2", "9600", 2.0f, {}},
        {"hello.txt /com2 /9600", "COM2", "9600", 2.0f, {}},
        {"HELLO.TXT /COM1/300", "COM1", "300", 2.0f, {}},
        {"HELLO.TXT /COM3 /110",
         "COM1",
         "2400",
         2.0f,
         {"/COM3: not a port, ignored; the ports are COM1 and COM2 (--device=PATH names any device)",
          "/110: not a speed, ignored; the speeds are 300, 600, 1200, 2400, 4800 and 9600"}},
        {"HELLO.TXT / COM1 /600",
         "COM1",
         "600",
         2.0f,
         {"/ COM1: ignored, since a blank follows the slash (write /COM1)"}},
        {"HELLO.TXT /COM1 /COM2", "COM2", "2400", 2.0f, {}},
        {"HELLO.TXT /GD5", "COM1", "2400", 5.0f, {}},
        {"HELLO.TXT /GD",
         "COM1",
         "2400",
         0.0f,
         {"/GD: not a number of seconds after /GD (/GD5, /GD0.5); the broadcast pause is 0 s"}},
        {"HELLO.TXT /GD0.5 /4800", "COM1", "4800", 0.5f, {}},
        {"HELLO.TXT /GD5 /COM2", "COM2", "2400", 5.0f, {}},
        // The first /GD counts, unlike the port and speed switches.
        {"HELLO.TXT /GD5 /GD1 /GD3",
         "COM1",
         "2400",
         5.0f,
         {"/GD1: ignored, since the first /GD counts (the broadcast pause is 5 s)",
          "/GD3: ignored, since the first /GD counts (the broadcast pause is 5 s)"}},
        {"HELLO.TXT /GDX /GD2",
         "COM1",
         "2400",
         0.0f,
         {"/GDX: not a number of seconds after /GD (/GD5, /GD0.5); the broadcast pause is 0 s",
          "/GD2: ignored, since the first /GD counts (the broadcast pause is 0 s)"}},
        {"HELLO.TXT /1200   /COM2  ", "COM2", "1200", 2.0f, {}},
        {"/SRV/MSGS/W.MSG /COM2", "COM2", "2400", 2.0f, {}},
        {"HELLO.TXT /FAST//9600",
         "COM1",
         "9600",
         2.0f,
         {"/FAST: unknown switch, ignored", "/: an empty switch, ignored"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        forms::SetListIndex(MainControl("ComPortCombo"), 0);
        forms::SetListIndex(MainControl("SpeedCombo"), 3);
        LoadDefaults(app, run.view());
        NormaliseTail(app, c.tail);
        // What a report says of a run that ends before the switches apply.
        const std::string named = PortNamedBySwitches(app.CommandTail);
        SplitCommandTail(app);
        EXPECT_EQ(PortNamedBySwitches(app.CommandTail), named) << "the switch part alone";
        EXPECT_EQ(ApplySwitches(app, run.view()), c.warnings);
        EXPECT_EQ(app.PortName, c.port);
        EXPECT_EQ(named.empty() ? "COM1" : named, c.port);
        EXPECT_EQ(app.SpeedText, c.speed);
        EXPECT_FLOAT_EQ(app.BroadcastDelay, c.delay);
        // The boxes show what the switches chose.
        EXPECT_EQ(forms::Text(MainControl("ComPortCombo")), c.port);
        EXPECT_EQ(forms::Text(MainControl("SpeedCombo")), c.speed);
    }
}

TEST_F(Startup, TheStartupTrapEndsTheProgramForAllButDeviceErrors) {
    app.PortName = "COM2";
    const struct {
        int error;
        const char* text;
        bool exits;
    } cases[] = {{24, "COM2 is unavailable on this computer.", true},
                 {57, "Device I/O error", false},
                 {52, "Bad file name", true},
                 {53, "File not find", true},
                 {54, "File already open", true},
                 {76, "An unexpected FATAL error has occurred.", true},
                 {7, "An unexpected FATAL error has occurred.", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        forms::StartHeadless();  // ExitProgram gives the screen back each time
        headless::OnIdle([] {
            if (headless::ActiveMessageBox() != nullptr) headless::PushKey(forms::kKeyEnter);
        });
        bool exited = false;
        try {
            EndsAsTheProgram(run, [&] {
                if (StartupErrorTrap(run, c.error) == Resume::EndProgram) ExitProgram(-1);
            });
        } catch (const ProgramExited& e) {
            exited = true;
            EXPECT_EQ(e.status, 255);
        }
        EXPECT_EQ(exited, c.exits);
        ASSERT_EQ(headless::MessageBoxes().size(), 1u);
        EXPECT_EQ(headless::MessageBoxes()[0].text, c.text);
        EXPECT_EQ(headless::MessageBoxes()[0].title, "Error #" + std::to_string(c.error));
    }
}

// Formatting that keeps a place for the sign would give "Error # 7".
TEST(ErrorTitle, HasNoBlank) {
    EXPECT_EQ(ErrorTitle(7), "Error #7");
    EXPECT_EQ(ErrorTitle(53), "Error #53");
}

class Splash : public ::testing::Test {
protected:
    void SetUp() override {
        forms::StartHeadless();
        run.app.VersionText = kVersionText;
    }
    void TearDown() override { forms::Shutdown(); }

    ProgramRun run;
};

TEST_F(Splash, ColoursAreSetInRange) {
    ApplyScreenColors();
    for (int i = 0; i < 18; ++i) EXPECT_EQ(forms::Appearance(i), kScreenColors[i]) << i;
}

TEST_F(Splash, LogoAndTextsStandWhereTheyBelong) {
    ApplyScreenColors();
    ShowSplash();
    // Logo rows 9-15 (row 9 is screen row 8 counted from 0): blocks doubled.
    const int colours[7] = {2, 2, 14, 14, 6, 4, 4};
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 39; ++c) {
            bool block = kLogoRows[r][c] == '#';
            for (int half = 0; half < 2; ++half) {
                // Each logo cell fills two screen columns: cell 38, the last, lands on columns 76
                // and 77. An assertion stops at the first wrong cell instead of reporting up to
                // 546 of them.
                forms::Cell cell = headless::At(8 + r, 2 * c + half);
                ASSERT_EQ(cell.ch, block ? 219 : ' ') << "logo row " << r << " cell " << c;
                if (block) {
                    EXPECT_EQ(cell.fg, colours[r]);
                }
            }
        }
    }
    // The version line on row 17 from column 25 (1-based), light grey.
    EXPECT_EQ(headless::Span(16, 24, 30), "Quillbeam for DOS Version 1.04");
    EXPECT_EQ(headless::At(16, 24).fg, 7);
    // The blank row between the logo, which ends on row 14, and the version line on row 16.
    EXPECT_EQ(headless::Row(15), std::string(80, ' '));
    EXPECT_NE(headless::Row(17).find(kMakerNotice), std::string::npos);
    EXPECT_NE(headless::Row(18).find(kSecondNotice), std::string::npos);
    EXPECT_TRUE(forms::DisplayShown());
}

TEST_F(Splash, StaysVisibleBesideTheMainWindow) {
    ApplyScreenColors();
    ShowSplash();
    LoadMainWindow(run);
    forms::Show(MainWindow());
    // The window covers columns 8-70 of rows 4-20; the logo shows left of it
    // and right of it (beyond its shadow).
    for (int r = 0; r < 7; ++r) {
        for (int col : {0, 1, 2, 3, 4, 5, 6, 7, 73, 74, 75, 76, 77}) {
            bool block = kLogoRows[r][col / 2] == '#';
            EXPECT_EQ(headless::At(8 + r, col).ch, block ? 219 : ' ') << "row " << 8 + r << " col " << col;
        }
    }
}

// The exact column is (80 - length) / 2, so only odd lengths give a half. Lengths 29 and 31
// together rule out rounding halves always up (26 and 25) or always down (25 and 24).
TEST(CentredText, RoundsAHalfToTheEvenNeighbour) {
    EXPECT_EQ(CentredColumn(30), 25);
    EXPECT_EQ(CentredColumn(29), 26);  // 25.5 -> 26
    EXPECT_EQ(CentredColumn(31), 24);  // 24.5 -> 24
}

}  // namespace
}  // namespace qb::testing

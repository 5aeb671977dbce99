// Literal snapshots of every screen the program shows (tests/snapshots, read
// by reviewers; tools/update-snapshots writes them anew and shows the diff),
// and the claim that all of it fits rows 0 to 23: on a terminal of 24 rows
// the last row of the 80 x 25 screen, which holds only the desktop, is all
// that is lost. The screens are taken as the terminal would show them: the
// frame last presented, once every change is drawn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/app_state.h"
#include "core/error_traps.h"
#include "platform/clock.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "platform/forms/toolkit_state.h"
#include "support/manual_clock.h"
#include "support/program_exit.h"
#include "support/screen_snapshot.h"
#include "support/transfer_fixture.h"
#include "ui/dialog_window.h"
#include "ui/dialogs.h"
#include "ui/main_window_handlers.h"
#include "ui/splash.h"
#include "ui/window_view.h"
#include "ui/windows.h"

namespace qb::testing {
namespace {

namespace headless = forms::headless;

// The last row of the 80 x 25 screen: a 24-row terminal does not show it.
constexpr int kHiddenRow = forms::kRows - 1;

// The caption clock shows a fixed time, so that the title row is the same
// on every run: 24 December 2026, 6:30 in the morning.
std::string FixedClockCaption() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 24;
    t.tm_hour = 6;
    t.tm_min = 30;
    return NextClockCaption("Quillbeam", t);
}

class ScreenSnapshot : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        // The program's own start: its colours, then the splash screen that
        // becomes the desktop behind the main window.
        forms::Hide(MainWindow());
        ApplyScreenColors();
        ShowSplash();
        backdrop = CurrentScreen();
        forms::SetEnabled(MainControl("Timer1"), false);
        forms::SetCaption(forms::ByNumber(MainWindow(), 0), FixedClockCaption());
        windowView->ShowForInteraction();
        // While a box or the dialog window is up, the steps run in order, one
        // each time the toolkit waits for input; with none left, a box is
        // answered with Enter and the dialog is closed with Esc.
        headless::OnIdle([this] {
            // Other waits (a transfer's) let the manual clock run on.
            bool dialog = forms::IsShown(DialogWindow());
            if (!headless::ActiveMessageBox() && !dialog) return;
            if (!steps.empty()) {
                std::function<void()> step = std::move(steps.front());
                steps.pop_front();
                step();
                return;
            }
            headless::PushKey(headless::ActiveMessageBox() ? forms::kKeyEnter : forms::kKeyEscape);
        });
    }

    // A step: takes the screen as `name`, then presses `key`.
    void TakeThenPress(const std::string& name, int key) {
        steps.push_back([this, name, key] {
            shots[name] = CurrentScreen();
            headless::PushKey(key);
        });
    }

    void Key(int code, int shift = 0) {
        headless::PushKey(code, shift);
        forms::DoEvents();
    }

    // Nothing but the desktop on the row a 24-row terminal loses: every
    // window, shadow, menu and list ends above it.
    void ExpectAboveHiddenRow(const std::string& name, const Snapshot& shot) {
        ASSERT_FALSE(shot.empty()) << name << ": no screen was taken";
        for (int col = 0; col < forms::kCols; ++col) {
            if (shot.At(kHiddenRow, col) == backdrop.At(kHiddenRow, col)) continue;
            ADD_FAILURE() << name << " reaches row " << kHiddenRow << " at column " << col << ":\n"
                          << shot.Row(kHiddenRow);
            return;
        }
    }
    void Check(const std::string& name, const Snapshot& shot) {
        SCOPED_TRACE(name);
        ExpectSnapshot(name, shot);
        ExpectAboveHiddenRow(name, shot);
    }
    void CheckTaken(const std::string& name) { Check(name, shots[name]); }

    Snapshot backdrop;
    std::deque<std::function<void()>> steps;
    std::map<std::string, Snapshot> shots;
    std::string drive;  // the chooser's drive
};

TEST_F(ScreenSnapshot, SplashAndIdleMainWindow) {
    Check("splash", backdrop);
    Check("main_idle", CurrentScreen());
}

TEST_F(ScreenSnapshot, OpenMenusAndDropDownLists) {
    Key('F', forms::kAltMask);
    Check("main_file_menu", CurrentScreen());
    Key(forms::kKeyEscape);
    const struct {
        const char* control;
        const char* name;
    } lists[] = {{"ComPortCombo", "main_port_list"}, {"SpeedCombo", "main_speed_list"}};
    for (const auto& list : lists) {
        forms::SetFocus(MainControl(list.control));
        Key(forms::kKeyF1 + 3);
        Check(list.name, CurrentScreen());
        Key(forms::kKeyEscape);
    }
}

TEST_F(ScreenSnapshot, AboutBox) {
    TakeThenPress("about", forms::kKeyEnter);
    ShowAbout();
    CheckTaken("about");
}

TEST_F(ScreenSnapshot, OpenMessageFileDialogAndItsBoxes) {
    std::filesystem::create_directory(dir + "/ARCHIVE");
    for (const char* name : {"MORNING.MSG", "EVENING.MSG", "NOTES.TXT"})
        std::ofstream(dir + "/" + name) << "x";
    forms::Ctl drives = forms::ByNumber(DialogWindow(), dialogwin::kDrvOpenList);
    // The folder typed into the name box, then a file that is not there.
    steps.push_back([this] {
        headless::PushText(dir);
        headless::PushKey(forms::kKeyEnter);
    });
    TakeThenPress("open_message_file", forms::kKeySpace);  // Space: no key the dialog acts on
    steps.push_back([drives, this] {
        drive = std::get<std::string>(forms::Get(drives, "Drive"));
        headless::PushText("MISSING.MSG");
        headless::PushKey(forms::kKeyEnter);
    });
    TakeThenPress("box_open_file_not_found", forms::kKeyEnter);
    // The drive list dropped, for the rows it may use: as many as it ever
    // shows, whatever this machine's drives (the list reads them when it
    // takes the focus, so they are added once it is open).
    steps.push_back([drives] {
        forms::SetFocus(drives);
        headless::PushKey(forms::kKeyF1 + 3);
    });
    steps.push_back([this, drives] {
        forms::detail::GetCtl(drives).items.resize(32, "/mnt/drive");
        forms::detail::MarkDirty();
        shots["open_drive_list"] = CurrentScreen();
        headless::PushKey(forms::kKeyEscape);
    });
    ChooseMessageFile(app);

    ExpectAboveHiddenRow("open_drive_list", shots["open_drive_list"]);
    EXPECT_NE(shots["open_drive_list"].Text().find("/mnt/drive"), std::string::npos)
        << "the list was open:\n" << shots["open_drive_list"].Text();
    // The folder's name is random; the snapshots show the temporary folder
    // on the drive "/". A list or a box over it may cut the name short on
    // either side; "t-" (of "quillbeam-test-") marks where its random part begins.
    std::string folder = std::filesystem::path(dir).filename().string();
    std::string random = folder.substr(folder.size() - 6);
    for (const char* name : {"open_message_file", "box_open_file_not_found"}) {
        for (size_t shown = random.size(); shown > 0; --shown)
            shots[name].Replace("t-" + random.substr(0, shown), "t-" + std::string(shown, 'X'));
        if (drive == "/") {
            CheckTaken(name);
        } else {
            ExpectAboveHiddenRow(name, shots[name]);
        }
    }
    if (drive != "/")
        GTEST_SKIP() << "the temporary folder is on " << drive << ", not on \"/\": not compared";
}

// Every box the transfer and its error traps show, each as it comes up.
TEST_F(ScreenSnapshot, TransferBoxes) {
    UseMessageFile("<ID01>WELCOME\r\n");
    TakeThenPress("box_completed", forms::kKeyEnter);
    RunTransfer();
    // A board that never answers: the question after six failures, answered
    // with Ignore, then the end.
    fake->respond = nullptr;
    TakeThenPress("box_no_response", 'I');
    TakeThenPress("box_not_completed", forms::kKeyEnter);
    RunTransfer();
    TakeThenPress("box_user_abort", forms::kKeyEscape);
    windowView->ConfirmStop();
    for (const char* name : {"box_completed", "box_no_response", "box_not_completed", "box_user_abort"})
        CheckTaken(name);
}

TEST_F(ScreenSnapshot, ErrorBoxes) {
    const struct {
        const char* name;
        int number;
        bool duringTransfer;
        const char* reason;
    } cases[] = {{"box_port_unavailable", 68, false, ""},
                 {"box_device_io_error", 57, false, ""},
                 {"box_fatal_error", 5, false, ""},
                 // The generic text gets a second line in plain words.
                 {"box_permission_denied", 70, false,
                  "/dev/ttyUSB0: permission denied; it belongs to group dialout: add your user to group "
                  "dialout (sudo usermod -aG dialout $USER), then log in again"},
                 {"box_bad_file_name", 52, true, ""}};
    for (const auto& c : cases) {
        TakeThenPress(c.name, forms::kKeyEnter);
        if (c.duringTransfer) {
            TransferErrorTrap(run, c.number, c.reason);
        } else {
            PortOpenErrorTrap(run, c.number, c.reason);
        }
        CheckTaken(c.name);
    }
}

// The start-up traps end the program after their box.
TEST_F(ScreenSnapshot, StartupErrorBoxes) {
    const struct {
        const char* name;
        int number;
    } cases[] = {{"box_file_not_found", 53}, {"box_file_already_open", 54}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!forms::Started()) {
            TearDown();
            SetUp();
        }
        TakeThenPress(c.name, forms::kKeyEnter);
        EXPECT_EQ(StartupErrorTrap(run, c.number), Resume::EndProgram);
        CheckTaken(c.name);
    }
}

// The broadcast pause serves no events, and it lasts seconds: the line just
// sent (its board id, the counters, the progress bar) must show all along.
struct PauseSight {
    int64_t atMs;
    bool upToDate;
    Snapshot shown;
};
std::vector<PauseSight> gPauseSights;

// A manual-clock wait looks at the screen as it starts.
int64_t LookAtTheScreen() {
    gPauseSights.push_back({clock::NowMs(), ScreenUpToDate(), PresentedScreen()});
    return INT64_MAX;
}

TEST_F(ScreenSnapshot, BroadcastPauseShowsTheLineJustSent) {
    UseMessageFile("<ID01>WELCOME\r\n<ID02>PLATFORM 2\r\n<ID00>TO EVERYONE\r\n");
    app.BroadcastDelay = 5.0f;
    gPauseSights.clear();
    fake->respond = [](const std::string& line, int index) {
        // From the broadcast line on no board answers: the waits need no wake-up.
        if (line.rfind("<ID00>", 0) == 0) qb::testing::manual_clock::SetWakeSource(LookAtTheScreen);
        return EchoIdLine(line, index);
    };
    RunTransfer();
    ASSERT_GE(fake->lines.size(), 4u);
    int64_t sentMs = fake->lineTimesMs[3];
    int64_t pauseEndMs = sentMs + 5000;
    ASSERT_FALSE(gPauseSights.empty());
    // The last wait before the pause ends sleeps through the rest of it.
    const PauseSight* longest = nullptr;
    for (const PauseSight& sight : gPauseSights)
        if (sight.atMs < pauseEndMs) longest = &sight;
    ASSERT_NE(longest, nullptr);
    EXPECT_LE(longest->atMs - sentMs, 16) << "the screen was current within one frame of the send";
    EXPECT_TRUE(longest->upToDate) << "changes were left undrawn through the pause";
    EXPECT_NE(longest->shown.Text().find("<ID00>"), std::string::npos) << longest->shown.Text();
    Check("main_sending", longest->shown);
}

// In the command-line mode the program ends right after the transfer: its
// last counters and the idle state are drawn before that, not at the next
// flush slot, which never comes.
TEST_F(ScreenSnapshot, TheEndOfATransferIsDrawnAtOnce) {
    app.CommandLineMode = kTrue;
    UseMessageFile("<ID01>WELCOME\r\n<ID02>PLATFORM 2\r\n");
    RunTransfer();
    EXPECT_TRUE(ScreenUpToDate());
    Snapshot shown = PresentedScreen();
    EXPECT_NE(shown.Text().find("Line Send --> :  2"), std::string::npos) << shown.Text();
    EXPECT_NE(shown.Text().find("File  Send  Exit"), std::string::npos)
        << "the idle menu bar:\n" << shown.Text();
}

}  // namespace
}  // namespace qb::testing

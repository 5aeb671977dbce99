// The main window: its definition, load step, screen layout, menus and the
// caption clock.
#include <gtest/gtest.h>

#include <ctime>

#include "core/app_state.h"
#include "core/exit_program.h"
#include "core/startup.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/program_exit.h"
#include "support/transfer_fixture.h"
#include "ui/main_window.h"
#include "ui/main_window_def.h"
#include "ui/main_window_handlers.h"
#include "ui/windows.h"

namespace qb::testing {
namespace {

namespace headless = forms::headless;

// Screen cells of the window's client area and of the status frame's interior.
constexpr int kClientRow = 4 + 1 + 1, kClientCol = 8 + 1;
// With the window at row 4 and column 8 the client area begins at row 6, column 9, and the frame's
// interior at row 7, column 42. The positions in the layout tests below build on these, so they
// have to follow if the window moves.
constexpr int kStatusRow = kClientRow + 1, kStatusCol = kClientCol + 32 + 1;

// Reads the screen as it was last composed. After a change to a control, call headless::Screen()
// first or the old cells come back.
std::string Cells(int row, int col, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>(headless::At(row, col + i).ch);
    return out;
}

using MainWindowTest = TransferFixture;

// Centred on the 80 x 25 screen: (25 - 17) / 2 gives row 4, and (80 - 63) / 2 gives column 8 with
// the half dropped. The rest is the state that the other tests start from, with COM1 and 2400 both
// shown in the boxes and stored in app.
TEST_F(MainWindowTest, LoadStepCentresAndFillsTheWindow) {
    forms::Ctl window = forms::ByNumber(MainWindow(), 0);
    EXPECT_EQ(std::get<int32_t>(forms::Get(window, "Top")), 4);
    EXPECT_EQ(std::get<int32_t>(forms::Get(window, "Left")), 8);
    EXPECT_EQ(std::get<int32_t>(forms::Get(window, "Height")), 17);
    EXPECT_EQ(std::get<int32_t>(forms::Get(window, "Width")), 63);
    forms::Ctl ports = MainControl("ComPortCombo");
    forms::Ctl speeds = MainControl("SpeedCombo");
    ASSERT_EQ(forms::ListCount(ports), 2);
    EXPECT_EQ(forms::ListItem(ports, 1), "COM2");
    ASSERT_EQ(forms::ListCount(speeds), 6);
    EXPECT_EQ(forms::ListItem(speeds, 0), "300");
    EXPECT_EQ(forms::ListItem(speeds, 5), "9600");
    EXPECT_EQ(forms::Text(ports), "COM1");
    EXPECT_EQ(forms::Text(speeds), "2400");
    EXPECT_EQ(app.PortName, "COM1");
    EXPECT_EQ(app.SpeedText, "2400");
    EXPECT_EQ(Caption("FileNameLabel"), "(Untitled)");
    for (const char* counter : {"LineNo", "MaxRetry", "RetryNeed"}) EXPECT_EQ(Caption(counter), " 0");
    EXPECT_EQ(Caption("BoardID"), "");
    EXPECT_EQ(std::get<int32_t>(forms::Get(MainControl("Picture1"), "ForeColor")), 14);
    EXPECT_TRUE(forms::Enabled(MainControl("Timer1")));
    EXPECT_FALSE(forms::Enabled(MainControl("MainTimer")));
    EXPECT_FALSE(IsEnabled("GoCMDBt"));
}

// Checked in both directions, since code reaches controls by name through MainControl and by
// number through forms::ByNumber. Renumbering a control must not leave the two pointing at
// different ones.
TEST_F(MainWindowTest, ControlsAreReachedByNameAndNumber) {
    const struct {
        int number;
        const char* name;
    } cases[] = {{2, "FileNameLabel"}, {6, "SpeedCombo"}, {7, "ComPortCombo"}, {8, "MainTimer"},
                 {9, "Timer1"},        {12, "Picture1"},  {16, "RetryNeed"},    {19, "MaxRetry"},
                 {20, "LineNo"},       {21, "BoardID"},   {22, "MNUFile"},      {28, "MNUExit"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MainControl(c.name).number, c.number) << c.name;
        EXPECT_EQ(forms::NameOf(forms::ByNumber(MainWindow(), c.number)), c.name);
    }
}

TEST_F(MainWindowTest, CountersSitWhereTheirLabelsCentreThem) {
    headless::Screen();  // compose
    // The caption is " 0", two characters with a leading blank. Centred in 8 cells it has 3 blanks
    // on either side, so the digit is in the fifth cell; in the 10 cells of MaxRetry there are 4
    // on either side and it is in the sixth.
    EXPECT_EQ(Cells(kStatusRow + 1, kStatusCol + 1, 8), "    0   ") << "RetryNeed";
    EXPECT_EQ(Cells(kStatusRow + 1, kStatusCol + 12, 10), "     0    ") << "MaxRetry";
    EXPECT_EQ(Cells(kStatusRow, kStatusCol + 12, 10), "MAX RETRY ");
    EXPECT_EQ(Cells(kStatusRow, kStatusCol + 1, 8), " RETRY  ");
    EXPECT_EQ(Cells(kClientRow + 7, kClientCol + 2, 7), "File : ");
}

TEST_F(MainWindowTest, ALongPathShowsOnlyItsFirst51Characters) {
    // The path has 77 characters, and the one after the first 51 is still a 'd'. If the label did
    // not cut the text, the last check would find that 'd' in the next cell.
    std::string path = "/" + std::string(70, 'd') + "/w.msg";
    forms::SetCaption(MainControl("FileNameLabel"), path);
    headless::Screen();
    EXPECT_EQ(Cells(kClientRow + 7, kClientCol + 9, 51), path.substr(0, 51));
    EXPECT_NE(headless::At(kClientRow + 7, kClientCol + 9 + 51).ch, 'd');
}

TEST_F(MainWindowTest, MenusChooseTheirEntries) {
    // Alt+F, then X: e&Xit ends the program with status 0.
    headless::PushKey('F', forms::kAltMask);
    headless::PushKey('x');
    try {
        EndsAsTheProgram(run, [] {
            forms::DoEvents();
            forms::DoEvents();
        });
        FAIL() << "File > Exit did not end the program";
    } catch (const ProgramExited& e) {
        EXPECT_EQ(e.status, 0);
    }
}

TEST_F(MainWindowTest, ShortcutKeysWorkOnlyWhileTheFileMenuIsEnabled) {
    forms::SetEnabled(MainControl("MNUFile"), false);
    headless::PushKey(24, forms::kCtrlMask);  // Ctrl+X
    EXPECT_NO_THROW(forms::DoEvents());
    forms::SetEnabled(MainControl("MNUFile"), true);
    headless::PushKey(24, forms::kCtrlMask);
    EXPECT_THROW(EndsAsTheProgram(run, [] { forms::DoEvents(); }), ProgramExited);
}

TEST_F(MainWindowTest, UnloadingTheWindowEndsTheProgram) {
    EXPECT_THROW(EndsAsTheProgram(run, [] { forms::Unload(MainWindow()); }), ProgramExited);
}

TEST_F(MainWindowTest, ComboBoxesReachTheStateOnKeyOrLostFocus) {
    forms::Ctl ports = MainControl("ComPortCombo");
    forms::SetFocus(ports);
    forms::SetListIndex(ports, 1);  // as a mouse choice would
    forms::DoEvents();
    // A new list index alone does not change the state: app keeps COM1 until the focus leaves the
    // box.
    EXPECT_EQ(app.PortName, "COM1");
    headless::PushKey(forms::kKeyTab);  // the focus leaves the box
    forms::DoEvents();
    EXPECT_EQ(app.PortName, "COM2");
    forms::Ctl speeds = MainControl("SpeedCombo");
    forms::SetFocus(speeds);
    // The other way in: a key pressed in the box moves 2400 to 4800 and reaches app at once, with
    // the focus still there.
    headless::PushKey(forms::kKeyDown);
    forms::DoEvents();
    EXPECT_EQ(app.SpeedText, "4800");
}

TEST_F(MainWindowTest, SendWithoutAFileAsksForOneAndStartsNothingOnCancel) {
    headless::PushKey('S', forms::kAltMask);
    forms::DoEvents();
    EXPECT_TRUE(fake->wire.empty());
    // An empty wire is not enough, because a port could be opened and closed without a byte being
    // sent.
    EXPECT_EQ(fake->opens, 0);
}

TEST_F(MainWindowTest, GoStartsTheTransferAndStopOnlyRequestsAnAbort) {
    UseMessageFile("<ID01>A\r\n");
    forms::SetEnabled(MainControl("GoCMDBt"), true);
    forms::EventArgs args;
    args.window = MainWindow();
    app.SendingFlag = kTrue;
    LoadedMainWindow()->GoStopClick(args);
    EXPECT_EQ(app.AbortRequested, kTrue);
    EXPECT_EQ(fake->opens, 0);
    app.SendingFlag = kFalse;
    answers = {{"File transfer completed", forms::kKeyEnter}};
    LoadedMainWindow()->GoStopClick(args);
    EXPECT_EQ(fake->lines.size(), 2u);
}

// Each main window object works on its own window: a second one loaded does
// not take over the handles or the handlers of the first.
TEST_F(MainWindowTest, ASecondMainWindowLeavesTheFirstItsOwnControlsAndHandlers) {
    MainWindowForm* first = LoadedMainWindow();
    ASSERT_NE(first, nullptr);
    MainWindowForm& second = MainWindowForm::Load(run);
    ASSERT_NE(first->window(), second.window());
    EXPECT_EQ(MainWindow(), first->window()) << "the first one loaded is the program's";
    EXPECT_EQ(second.controls().goButton.window(), second.window());
    for (MainWindowForm* m : {first, &second}) forms::SetEnabled(m->controls().mainTimer, true);
    forms::SetCaption(second.controls().window, "second");
    forms::EventArgs args;
    args.window = first->window();
    first->MainTimerTick(args);
    first->CaptionClockTick(args);
    EXPECT_FALSE(forms::Enabled(first->controls().mainTimer));
    EXPECT_TRUE(forms::Enabled(second.controls().mainTimer));
    EXPECT_NE(forms::Caption(first->controls().window).find('\xFF'), std::string::npos);
    EXPECT_EQ(forms::Caption(second.controls().window), "second");
}

// std::tm counts years from 1900 and months from 0, so January 1995 is stored as 95 and 0. Seconds
// and the day of the week stay zero, which means a caption that used them would be wrong here.
std::tm At(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// The day and the hour have no leading zero, while the minute and the year have two digits: 9:05
// on 5 January 1995 gives "5/Jan/95" and "9:05a". Hour 0 is written 12 with "a", hour 12 stays 12
// with "p", and 13 becomes 1. Byte FF marks where the time begins.
TEST(CaptionClock, WritesDateNameAndTime) {
    const std::string pad(12, ' ');
    const struct {
        std::tm when;
        const char* date;
        const char* time;
    } cases[] = {{At(1995, 1, 5, 9, 5), "5/Jan/95", "9:05a"},  {At(2026, 12, 22, 12, 30), "22/Dec/26", "12:30p"},
                 {At(2026, 6, 1, 0, 0), "1/Jun/26", "12:00a"}, {At(2026, 6, 1, 23, 59), "1/Jun/26", "11:59p"},
                 {At(2000, 2, 29, 13, 7), "29/Feb/00", "1:07p"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(NextClockCaption("Quillbeam", c.when),
                  std::string(c.date) + pad + "Quillbeam" + pad + "\xFF" + c.time);
    }
}

TEST(CaptionClock, RewritesOnlyWhenTheTimeTextChanges) {
    std::string first = NextClockCaption("Quillbeam", At(2026, 12, 22, 23, 59));
    ASSERT_FALSE(first.empty());
    // An empty result means that the caption can stay as it is.
    EXPECT_EQ(NextClockCaption(first, At(2026, 12, 22, 23, 59)), "");
    // At midnight the date changes together with the time.
    std::string next = NextClockCaption(first, At(2026, 12, 23, 0, 0));
    // The caption passed in already holds a date and a time. The new date has to take the old
    // one's place at the front, not be put around the whole text.
    EXPECT_EQ(next.substr(0, 9), "23/Dec/26");
    // Without the FF marker find gives npos, and npos + 1 is 0, so the whole caption would be
    // compared and the check would fail.
    EXPECT_EQ(next.substr(next.find('\xFF') + 1), "12:00a");
}

}  // namespace
}  // namespace qb::testing


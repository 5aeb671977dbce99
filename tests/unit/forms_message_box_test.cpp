// Message boxes: the buttons, results and keys of each style, the layout,
// modality (other windows get no input, timers still tick) and nested
// yields: a message box raised by a timer handler while a modal window or
// another message box is up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/headless_window.h"
#include "support/manual_clock.h"

namespace qb::forms {
namespace {

namespace hl = headless;

// Drives blocking MessageBox calls on a headless screen: a test installs an idle hook and then
// calls MessageBox, and the hook runs during that call to inspect the box and queue keys or
// clicks. The hook must be in place first, because the test's next statement is not reached until
// the box is answered. Window handlers append to one global log, which shows what input got
// through and in what order nested calls ended. The enumerators are positions in kMain; the
// bindings and ByNumber rely on that order.
enum : int { kWin, kButton, kTimer, kMenu, kMenuItem };

constexpr ControlDef kMain[] = {
    {.name = "frmMain", .kind = Kind::Window, .top = 0, .left = 0, .height = 10, .width = 30,
     .backColor = 7, .foreColor = 0, .caption = "Main"},
    {.name = "GoCMD", .kind = Kind::CommandButton, .tabStop = true, .top = 1, .left = 1, .height = 2,
     .width = 10, .caption = "&Go", .isDefault = true},
    {.name = "Tick", .kind = Kind::Timer, .enabled = false, .interval = 100},
    {.name = "MNUFile", .kind = Kind::Menu, .caption = "&File"},
    {.name = "MNUFileOpen", .kind = Kind::Menu, .caption = "&Open", .menuLevel = 1, .shortcut = {15, kCtrlMask}},
};

constexpr ControlDef kDialog[] = {
    {.name = "frmDialog", .kind = Kind::Window, .top = 12, .left = 40, .height = 6, .width = 30,
     .caption = "Dialog"},
    {.name = "CancelCMD", .kind = Kind::CommandButton, .tabStop = true, .top = 1, .left = 1, .height = 2,
     .width = 10, .caption = "Cancel", .isCancel = true},
};

// Global because the handlers are plain functions without captures; it outlives each fixture, so
// SetUp empties it.
std::vector<std::string> gLog;
int gTicks = 0;
int (*gOnTick)() = nullptr;  // what the timer handler does; returns a message-box result or 0

// The count goes up before gOnTick runs, so a callback that tests gTicks > 1 opens its box on the
// first tick only. With a callback set, the "box" line is written after it returns, so a tick
// without one is still waiting in its box.
void OnTick(EventArgs&) {
    ++gTicks;
    gLog.push_back("tick " + std::to_string(gTicks));
    if (gOnTick) {
        int r = gOnTick();
        gLog.push_back("tick " + std::to_string(gTicks) + " box " + std::to_string(r));
    }
}

// A "main ..." entry in gLog shows that input got past a box to the main window.
constexpr Binding kMainBindings[] = {
    {kButton, Event::Click, [](EventArgs&) { gLog.push_back("main Go"); }},
    {kMenu, Event::Click, [](EventArgs&) { gLog.push_back("main File"); }},
    {kMenuItem, Event::Click, [](EventArgs&) { gLog.push_back("main Open"); }},
    {kTimer, Event::Timer, OnTick},
};

constexpr Binding kDialogBindings[] = {
    {1, Event::Click, [](EventArgs& a) {
         gLog.push_back("dialog Cancel");
         // Hiding the window ends ShowModal but keeps it loaded, which the modal test checks.
         Hide(a.window);
     }},
};

class FormsMessageBox : public qb::testing::HeadlessWindowTest {
protected:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        main = LoadWindow(WindowDef{kMain, kMainBindings});
        Show(main);
        // Cleared after Show, so a test starts with an empty log whatever loading and showing
        // added.
        gLog.clear();
        gTicks = 0;
        gOnTick = nullptr;
    }
    // Answer the next box with these keys; a box that is still up after
    // them is reported and closed with Esc and Enter.
    void Answer(std::vector<std::pair<int, int>> keys) {
        stuck = false;
        // The first idle pass that sees a box queues all the keys at once; a second pass that
        // still sees one means they did not close it. Passes without a box change nothing, so the
        // hook can be installed early. Calling Answer in a loop relies on the new hook replacing
        // the old one: a leftover hook with sent already true would report the next box as stuck.
        hl::OnIdle([this, keys, sent = false]() mutable {
            if (!hl::ActiveMessageBox()) return;
            if (sent) {
                stuck = true;
                hl::PushKey(kKeyEscape);
                // Enter follows because an Abort/Retry/Ignore box does not react to Esc; without
                // it the call would never return.
                hl::PushKey(kKeyEnter);
                return;
            }
            for (auto [code, shift] : keys) hl::PushKey(code, shift);
            sent = true;
        });
    }
    // The box as text, from its top-left corner.
    std::vector<std::string> BoxRows(int top, int left, int height, int width) {
        std::vector<std::string> out;
        for (int r = top; r < top + height; ++r) out.push_back(hl::Span(r, left, width));
        return out;
    }
    Window main = -1;
    bool stuck = false;
    // Filled by an idle hook while the box is up and compared after MessageBox returns, when the
    // box has left the screen.
    std::vector<std::string> rows;
    int64_t start = 0;
};

TEST_F(FormsMessageBox, KeysAndResultsOfEachStyle) {
    struct Case {
        int style;
        std::vector<std::pair<int, int>> keys;
        int result;
    };
    // Focus starts on the first button and wraps both ways: Left from OK reaches Cancel, and two
    // Rights in a two-button box are back on OK. Letters work with or without Alt, and one that
    // belongs to no button is skipped, as in 'x' then 'o'.
    const Case cases[] = {
        {kMbOk, {{kKeyEnter, 0}}, kIdOk},
        {kMbOk, {{kKeyEscape, 0}}, kIdOk},
        {kMbOk, {{'o', 0}}, kIdOk},
        {kMbOk, {{'O', kAltMask}}, kIdOk},
        {kMbOk, {{kKeySpace, 0}}, kIdOk},
        {kMbOkCancel, {{kKeyEnter, 0}}, kIdOk},
        {kMbOkCancel, {{kKeyRight, 0}, {kKeyEnter, 0}}, kIdCancel},
        {kMbOkCancel, {{kKeyTab, 0}, {kKeyEnter, 0}}, kIdCancel},
        {kMbOkCancel, {{kKeyLeft, 0}, {kKeyEnter, 0}}, kIdCancel},
        {kMbOkCancel, {{kKeyRight, 0}, {kKeyRight, 0}, {kKeyEnter, 0}}, kIdOk},
        {kMbOkCancel, {{kKeyEscape, 0}}, kIdCancel},
        {kMbOkCancel, {{'c', 0}}, kIdCancel},
        {kMbOkCancel, {{'C', kAltMask}}, kIdCancel},
        {kMbOkCancel, {{'x', 0}, {'o', 0}}, kIdOk},
        {kMbAbortRetryIgnore, {{kKeyEnter, 0}}, kIdAbort},
        {kMbAbortRetryIgnore, {{'r', 0}}, kIdRetry},
        {kMbAbortRetryIgnore, {{'I', kAltMask}}, kIdIgnore},
        {kMbAbortRetryIgnore, {{'a', 0}}, kIdAbort},
        {kMbAbortRetryIgnore, {{kKeyRight, 0}, {kKeyEnter, 0}}, kIdRetry},
        {kMbAbortRetryIgnore, {{kKeyLeft, 0}, {kKeyEnter, 0}}, kIdIgnore},
        {kMbAbortRetryIgnore, {{kKeyEscape, 0}, {kKeyEnter, 0}}, kIdAbort},  // Esc does nothing
    };
    for (const Case& c : cases) {
        Answer(c.keys);
        std::string keys;
        for (auto [code, shift] : c.keys) keys += std::to_string(code) + "/" + std::to_string(shift) + " ";
        EXPECT_EQ(MessageBox("Question", c.style, "T"), c.result) << "style " << c.style << " keys " << keys;
        EXPECT_FALSE(stuck) << "style " << c.style << " keys " << keys;
    }
    ASSERT_EQ(hl::MessageBoxes().size(), std::size(cases));
    // The records are in call order, so index 6 is the seventh case: Right, then Enter, in an
    // OK/Cancel box.
    EXPECT_EQ(hl::MessageBoxes()[6].style, kMbOkCancel);
    EXPECT_EQ(hl::MessageBoxes()[6].result, kIdCancel);
    EXPECT_EQ(hl::MessageBoxes()[6].text, "Question");
    EXPECT_EQ(hl::MessageBoxes()[6].title, "T");
    EXPECT_TRUE(gLog.empty()) << "no key reached the main window";
}

// The Abort result comes from the fallback in Answer: Esc leaves the box up, the next idle pass
// sets stuck, and the Enter queued there presses the focused first button.
TEST_F(FormsMessageBox, EscDoesNothingInStyleTwo) {
    Answer({{kKeyEscape, 0}});
    EXPECT_EQ(MessageBox("x", kMbAbortRetryIgnore), kIdAbort);
    EXPECT_TRUE(stuck) << "the box stayed up after Esc";
}

TEST_F(FormsMessageBox, CentredAndSizedToItsText) {
    hl::OnIdle([this] {
        if (!hl::ActiveMessageBox()) return;
        // Two text lines make a box of 2 + 6 = 8 rows, so its top is (25 - 8) / 2 = 8; at 28
        // columns wide its left edge is (80 - 28) / 2 = 26.
        rows = BoxRows(8, 26, 8, 28);
        hl::PushKey(kKeyEnter);
    });
    MessageBox("Hello there\r\nSecond line", kMbOkCancel, "Title");
    const std::vector<std::string> expected = {
        "┌───────── Title ──────────┐",
        "│                          │",
        "│  Hello there             │",
        "│  Second line             │",
        "│                          │",
        "│   ► OK ◄  ▄   Cancel  ▄  │",
        "│   ▀▀▀▀▀▀▀▀▀   ▀▀▀▀▀▀▀▀▀  │",
        "└──────────────────────────┘",
    };
    EXPECT_EQ(rows, expected);
    // This cell lay inside the box and is outside the main window, which ends at row 9 and column
    // 29, so the desktop fill must be back.
    EXPECT_EQ(hl::Span(12, 40, 4), "▒▒▒▒") << "the box is gone";
}

TEST_F(FormsMessageBox, NoTitleLeavesTheTitleLineEmpty) {
    hl::OnIdle([this] {
        if (!hl::ActiveMessageBox()) return;
        // One text line gives 7 rows, hence row (25 - 7) / 2 = 9, and 16 columns start at (80 -
        // 16) / 2 = 32.
        rows = BoxRows(9, 32, 1, 16);
        hl::PushKey(kKeyEnter);
    });
    MessageBox("Done", kMbOk);
    EXPECT_EQ(rows, std::vector<std::string>{"┌──────────────┐"});
}

TEST_F(FormsMessageBox, LineEndsAndWrapping) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    std::string words;
    for (int i = 0; i < 12; ++i) words += "word" + std::to_string(i) + " wider ";
    // CR, LF and CR LF each end one line, and a line end at the very end adds no empty line. Lines
    // hold up to 70 columns and break at a space where there is one: the first line of the word
    // case stops at 65 characters because " wider" would make 71. A run without spaces is cut at
    // 70, so 100 letters become 70 and 30.
    const Case cases[] = {
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"one\r\n\r\nthree\r\n", {"one", "", "three"}},
        {std::string(100, 'A'), {std::string(70, 'A'), std::string(30, 'A')}},
        {words,
         {"word0 wider word1 wider word2 wider word3 wider word4 wider word5",
          "wider word6 wider word7 wider word8 wider word9 wider word10 wider",
          "word11 wider"}},
    };
    Hide(main);  // nothing else on the screen draws a vertical line
    for (const Case& c : cases) {
        std::vector<std::string> shown;
        hl::OnIdle([&] {
            if (!hl::ActiveMessageBox()) return;
            // Text rows start two rows below the top border, two columns in.
            int height = int(c.lines.size()) + 6;
            int top = (25 - height) / 2;
            for (int r = 0; r < int(c.lines.size()); ++r) {
                std::string row = hl::RowBytes(top + 2 + r);
                // The first vertical line in the row is the box's left border; one column for the
                // border and two of padding put the text at left + 3.
                size_t left = row.find('\xB3');
                std::string text = row.substr(left + 3, c.lines[size_t(r)].size());
                shown.push_back(text);
            }
            hl::PushKey(kKeyEnter);
        });
        MessageBox(c.text, kMbOk);
        EXPECT_EQ(shown, c.lines) << c.text;
    }
}

TEST_F(FormsMessageBox, OtherWindowsGetNoInputButTimersTick) {
    SetEnabled(ByNumber(main, kTimer), true);
    int idle = 0;
    hl::OnIdle([&] {
        if (!hl::ActiveMessageBox()) return;
        // The input is queued only once, on the first pass with the box up; later passes wait for
        // the third tick before they answer.
        if (++idle == 1) {
            hl::PushKey(15, kCtrlMask);    // the main window's shortcut
            hl::PushKey('F', kAltMask);    // its menu
            hl::PushClick(2, 3);           // its button
            hl::PushKey(kKeyTab);
            return;
        }
        if (gTicks >= 3) hl::PushKey(kKeyEnter);
    });
    int64_t began = clock::NowMs();
    EXPECT_EQ(MessageBox("Wait", kMbOk), kIdOk);
    EXPECT_EQ(gLog, (std::vector<std::string>{"tick 1", "tick 2", "tick 3"}));
    // Exact equality works because the clock is simulated: three 100 ms intervals pass and Enter
    // is queued before a fourth can.
    EXPECT_EQ(clock::NowMs() - began, 300);
}

TEST_F(FormsMessageBox, MouseClickOnAButton) {
    hl::OnIdle([] {
        if (!hl::ActiveMessageBox()) return;
        // Style 1 box "x": 8 rows from row 8, 28 columns from column 26;
        // Cancel's face is on row 13, columns 40 to 48.
        hl::PushClick(8, 2);  // outside the box: ignored
        // Coming second, this click also shows that the one outside neither closed the box nor
        // blocked later input.
        hl::PushClick(13, 44);
    });
    EXPECT_EQ(MessageBox("x", kMbOkCancel), kIdCancel);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(FormsMessageBox, TimerHandlerRaisesABoxWhileAModalWindowIsUp) {
    Window dialog = LoadWindow(WindowDef{kDialog, kDialogBindings});
    SetEnabled(ByNumber(main, kTimer), true);
    gOnTick = [] {
        if (gTicks > 1) return 0;
        return MessageBox("From the timer", kMbOkCancel, "Tick");
    };
    int idle = 0;
    hl::OnIdle([&] {
        ++idle;
        const hl::MessageBoxRecord* box = hl::ActiveMessageBox();
        if (box) {
            // Ticks come due while the handler waits in its box; the
            // handler is not entered again meanwhile.
            EXPECT_EQ(gTicks, 1);
            qb::testing::manual_clock::Advance(300);
            hl::PushKey(clock::NowMs() > start + 800 ? 'c' : 'x');  // x: no button of this box
            return;
        }
        if (gTicks >= 2) hl::PushKey(kKeyEscape);  // the dialog's Cancel button
    });
    start = clock::NowMs();
    ShowModal(dialog);
    EXPECT_EQ(gLog, (std::vector<std::string>{"tick 1", "tick 1 box 2", "tick 2", "tick 2 box 0", "dialog Cancel"}));
    EXPECT_TRUE(IsLoaded(dialog));
    EXPECT_FALSE(IsShown(dialog));
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    EXPECT_EQ(hl::MessageBoxes()[0].result, kIdCancel);
}

TEST_F(FormsMessageBox, BoxInsideABox) {
    SetEnabled(ByNumber(main, kTimer), true);
    gOnTick = [] {
        if (gTicks > 1) return 0;
        return MessageBox("Inner", kMbOk, "Inner");
    };
    hl::OnIdle([] {
        const hl::MessageBoxRecord* box = hl::ActiveMessageBox();
        if (!box) return;
        // The newest open box is the active one, so Inner is answered first. Outer gets its 'c'
        // once gLog holds both "tick 1" and its box line, that is, after the nested call has
        // returned.
        if (box->text == "Inner") hl::PushKey(kKeyEnter);
        else if (gTicks >= 1 && gLog.size() >= 2) hl::PushKey('c');
    });
    EXPECT_EQ(MessageBox("Outer", kMbOkCancel, "Outer"), kIdCancel);
    ASSERT_EQ(hl::MessageBoxes().size(), 2u);
    // Records are ordered by when a box opened, not when it closed, so Outer comes first although
    // Inner ended earlier.
    EXPECT_EQ(hl::MessageBoxes()[0].text, "Outer");
    EXPECT_EQ(hl::MessageBoxes()[0].result, kIdCancel);
    EXPECT_EQ(hl::MessageBoxes()[1].text, "Inner");
    EXPECT_EQ(hl::MessageBoxes()[1].result, kIdOk);
    EXPECT_EQ(hl::ActiveMessageBox(), nullptr);
}

TEST_F(FormsMessageBox, ShownOverTheTextScreenWhileTheDisplayIsHidden) {
    HideDisplay();
    Cls();
    Print("plain text");
    hl::OnIdle([this] {
        if (!hl::ActiveMessageBox()) return;
        rows = BoxRows(9, 32, 1, 16);
        hl::PushKey(kKeyEnter);
    });
    MessageBox("Done", kMbOk);
    EXPECT_EQ(rows, std::vector<std::string>{"┌──────────────┐"});
    // The box covered rows 9 to 15 only; the text on row 0 must still be there after it closes.
    EXPECT_EQ(hl::Span(0, 0, 10), "plain text");
}

TEST_F(FormsMessageBox, WithoutAStartedToolkitTheFirstButtonAnswers) {
    // With the toolkit shut down no idle hook is needed: the call returns at once with the style's
    // first button, here Abort, and writes "title: text" to stderr.
    Shutdown();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox("No screen", kMbAbortRetryIgnore, "Error"), kIdAbort);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: No screen\n");
}

}  // namespace
}  // namespace qb::forms

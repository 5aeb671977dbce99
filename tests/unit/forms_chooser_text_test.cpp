// Text box: editing at the caret and over the selection, the selection by
// SelStart / SelLength, drawing with the selection and the caret, sideways
// scrolling, the mouse, and the keys it leaves to the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/headless_window.h"

namespace qb::forms {
namespace {

namespace hl = headless;

// Drives a window with two text boxes and two buttons on the headless screen and checks text,
// selection, colours and events. For each test the fixture loads and shows a new window; the test
// sets properties or queues keys and clicks, lets DoEvents serve them, and reads back properties
// or screen cells. Handlers append to one global log, which the fixture empties after the start-up
// events have run. The enumerators are positions in kDef and also the numbers that C() and the
// bindings use, so the two lists must keep the same order.
enum : int { kWin, kName, kBoxed, kOK, kCancel };

// Positions are relative to the client area, so they fix every screen position used below.
// txtBoxed at top 3, left 2 has its border's corner on row 6, column 13; its text lies one cell
// further in, and a width of 12 leaves ten text cells. The window's colours, 0 on 7, are the pair
// the drawing test expects to find swapped on selected cells.
constexpr ControlDef kDef[] = {
    {.name = "frmText", .kind = Kind::Window, .top = 2, .left = 10, .height = 12, .width = 40,
     .backColor = 7, .foreColor = 0, .caption = "Text", .controlBox = false},
    {.name = "txtName", .kind = Kind::TextBox, .tabStop = true, .top = 1, .left = 2, .height = 1, .width = 10,
     .tabIndex = 0},
    {.name = "txtBoxed", .kind = Kind::TextBox, .tabStop = true, .top = 3, .left = 2, .height = 3, .width = 12,
     .tabIndex = 1, .borderStyle = 1},
    {.name = "cmdOK", .kind = Kind::CommandButton, .tabStop = true, .top = 7, .left = 2, .height = 1, .width = 8,
     .tabIndex = 2, .caption = "OK", .isDefault = true},
    {.name = "cmdCancel", .kind = Kind::CommandButton, .tabStop = true, .top = 7, .left = 12, .height = 1,
     .width = 8, .tabIndex = 3, .caption = "Cancel", .isCancel = true},
};

// The handlers capture nothing and so report through this global. It outlives a test, which is why
// SetUp clears it.
std::vector<std::string> gSeen;
constexpr Binding kBindings[] = {
    {kBoxed, Event::GotFocus, [](EventArgs&) { gSeen.push_back("GotFocus"); }},
    {kOK, Event::Click, [](EventArgs&) { gSeen.push_back("OK"); }},
    {kCancel, Event::Click, [](EventArgs&) { gSeen.push_back("Cancel"); }},
};

// The client area starts at screen row 3, column 11: txtName's cells are
// row 4, columns 13 to 22; txtBoxed's text row is 7, columns 14 to 23.
constexpr int kNameRow = 4, kNameCol = 13, kBoxedRow = 7, kBoxedCol = 14;

// With the default shift, {'a'} in a list is a plain key and {kKeyLeft, shift} a shifted one.
struct Key {
    int code;
    int shift = 0;
};

// Its keys are a list of its own (Press), not the shared Key.
class FormsText : public qb::testing::HeadlessToolkitTest {
protected:
    // The log is cleared last, after DoEvents has run whatever handlers loading and showing the
    // window had queued.
    void SetUp() override {
        HeadlessToolkitTest::SetUp();
        w = LoadWindow(WindowDef{kDef, kBindings});
        Show(w);
        DoEvents();
        gSeen.clear();
    }
    Ctl C(int n) { return ByNumber(w, n); }
    // Queues the whole list before serving any of it, so a test sees only the state after the last
    // key.
    void Press(const std::vector<Key>& keys) {
        for (const Key& k : keys) hl::PushKey(k.code, k.shift);
        DoEvents();
    }
    // std::get throws if the property holds another type, so a selection property that stops being
    // a 32-bit integer fails the test too.
    int Sel(const char* property) { return std::get<int32_t>(Get(C(kName), property)); }
    Window w = -1;
};

TEST_F(FormsText, EditsAtTheCaretAndOverTheSelection) {
    struct Case {
        const char* what;
        const char* text;
        int selStart, selLength;
        std::vector<Key> keys;
        const char* expected;
        int expectStart, expectLength;
    };
    const int shift = kShiftMask;
    // Each row gives a text and selection, the keys, then the expected text and selection. Traced
    // for "a stretched selection is replaced": from caret 5, two Shift+Left give start 3 and
    // length 2, which is "lo"; typing p replaces it, leaving "help" with the caret at 4.
    const Case cases[] = {
        {"typing replaces a selection", "*.MSG", 0, 5, {{'a'}, {'b'}}, "ab", 2, 0},
        {"typing inserts at the caret", "hello", 2, 0, {{'X'}}, "heXllo", 3, 0},
        {"Backspace before the caret", "hello", 5, 0, {{kKeyBackspace}}, "hell", 4, 0},
        {"Delete after the caret", "hello", 0, 0, {{kKeyDelete}}, "ello", 0, 0},
        {"Backspace at the start does nothing", "hello", 0, 0, {{kKeyBackspace}}, "hello", 0, 0},
        {"Delete at the end does nothing", "hello", 5, 0, {{kKeyDelete}}, "hello", 5, 0},
        {"Backspace removes the selection", "hello", 1, 3, {{kKeyBackspace}}, "ho", 1, 0},
        {"Delete removes the selection", "hello", 1, 2, {{kKeyDelete}}, "hlo", 1, 0},
        {"Home, Right, Right then typing", "hello", 5, 0, {{kKeyHome}, {kKeyRight}, {kKeyRight}, {'-'}}, "he-llo", 3, 0},
        {"Left ends a selection at its start", "hello", 1, 3, {{kKeyLeft}, {'['}}, "h[ello", 2, 0},
        {"Right ends a selection at its end", "hello", 1, 3, {{kKeyRight}, {']'}}, "hell]o", 5, 0},
        {"Shift+Left stretches the selection", "hello", 5, 0, {{kKeyLeft, shift}, {kKeyLeft, shift}}, "hello", 3, 2},
        {"a stretched selection is replaced", "hello", 5, 0, {{kKeyLeft, shift}, {kKeyLeft, shift}, {'p'}}, "help", 4, 0},
        {"Shift+Home selects to the start", "hello", 3, 0, {{kKeyHome, shift}}, "hello", 0, 3},
        {"Shift+End selects to the end", "hello", 2, 0, {{kKeyEnd, shift}}, "hello", 2, 3},
        {"Right stops at the end", "ab", 2, 0, {{kKeyRight}, {'c'}}, "abc", 3, 0},
        {"bytes above 127 are text too", "", 0, 0, {{0x81}, {0xFF}}, "\x81\xFF", 2, 0},
    };
    // Keys go to the focused control. Once is enough, because no key in the table moves the focus.
    SetFocus(C(kName));
    for (const Case& c : cases) {
        // Some cases end with the same "hello" the next one starts from. Going through an empty
        // text first makes the next assignment a real change.
        SetText(C(kName), "");
        SetText(C(kName), c.text);
        // SelStart has to come before SelLength, because setting SelStart drops any selection.
        Set(C(kName), "SelStart", c.selStart);
        Set(C(kName), "SelLength", c.selLength);
        Press(c.keys);
        EXPECT_EQ(Text(C(kName)), c.expected) << c.what;
        EXPECT_EQ(Sel("SelStart"), c.expectStart) << c.what;
        EXPECT_EQ(Sel("SelLength"), c.expectLength) << c.what;
    }
}

TEST_F(FormsText, SelectionPropertiesStayWithinTheText) {
    SetText(C(kName), "abcdef");
    EXPECT_EQ(Sel("SelStart"), 6) << "a new text puts the caret at its end";
    EXPECT_EQ(Sel("SelLength"), 0);
    // From position 2 only four of the six characters remain, so a length of 10 is cut to 4. The
    // later SelStart of 9 is cut to 6, the end of the text.
    Set(C(kName), "SelStart", 2);
    Set(C(kName), "SelLength", 10);
    EXPECT_EQ(Sel("SelLength"), 4) << "a selection ends with the text";
    Set(C(kName), "SelStart", 9);
    EXPECT_EQ(Sel("SelStart"), 6);
    EXPECT_EQ(Sel("SelLength"), 0) << "SelStart ends the selection";
    for (const char* property : {"SelStart", "SelLength"}) {
        // Too large a value is cut, but a negative one is an error. ADD_FAILURE is reached only if
        // Set returns normally; catching by hand lets the error number be checked.
        try {
            Set(C(kName), property, -1);
            ADD_FAILURE() << property << " took a negative value";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 5) << property;
        }
    }
    EXPECT_THROW(Get(C(kOK), "SelStart"), Error) << "only text boxes have a selection";
    EXPECT_THROW(Get(C(kName), "ListIndex"), Error);
}

TEST_F(FormsText, DrawsTheSelectionAndTheCaretWhileFocused) {
    SetText(C(kName), "abcdef");
    Set(C(kName), "SelStart", 1);
    Set(C(kName), "SelLength", 2);
    EXPECT_EQ(hl::Span(kNameRow, kNameCol, 10), "abcdef    ");
    EXPECT_EQ(hl::At(kNameRow, kNameCol + 1).bg, 0) << "no selection shows without the focus";
    SetFocus(C(kName));
    // Start 1 and length 2 cover offsets 1 and 2. All ten cells are checked, so a caret drawn
    // beside the selection, or colour spilling into the blanks, would fail.
    for (int i = 0; i < 10; ++i) {
        bool selected = i == 1 || i == 2;
        EXPECT_EQ(hl::At(kNameRow, kNameCol + i).bg, selected ? 0 : 7) << "cell " << i;
        EXPECT_EQ(hl::At(kNameRow, kNameCol + i).fg, selected ? 7 : 0) << "cell " << i;
    }
    // No selection: the caret's cell in reversed colours.
    Set(C(kName), "SelStart", 6);
    // Position 6 lies after the last character, so the caret stands on a blank cell and the "f"
    // before it keeps its normal colours.
    EXPECT_EQ(hl::At(kNameRow, kNameCol + 6).bg, 0);
    EXPECT_EQ(hl::At(kNameRow, kNameCol + 6).fg, 7);
    EXPECT_EQ(hl::At(kNameRow, kNameCol + 5).bg, 7);
    // The boxed one: a border, double while it has the focus.
    SetText(C(kBoxed), "xyz");
    EXPECT_EQ(hl::Span(kBoxedRow - 1, kBoxedCol - 1, 12), "┌──────────┐");
    EXPECT_EQ(hl::Span(kBoxedRow, kBoxedCol - 1, 12), "│xyz       │");
    SetFocus(C(kBoxed));
    EXPECT_EQ(hl::Span(kBoxedRow - 1, kBoxedCol - 1, 2), "╔═");
}

TEST_F(FormsText, ALongTextScrollsToKeepTheCaretInView) {
    SetFocus(C(kName));
    // Twelve characters put the caret at position 12. It must fit in the tenth cell, so the view
    // starts at offset 3.
    Press({{'0'}, {'1'}, {'2'}, {'3'}, {'4'}, {'5'}, {'6'}, {'7'}, {'8'}, {'9'}, {'A'}, {'B'}});
    // Ten cells: the last nine characters and the caret after them.
    EXPECT_EQ(hl::Span(kNameRow, kNameCol, 10), "3456789AB ");
    EXPECT_EQ(hl::At(kNameRow, kNameCol + 9).bg, 0) << "the caret";
    Press({{kKeyHome}});
    EXPECT_EQ(hl::Span(kNameRow, kNameCol, 10), "0123456789");
    EXPECT_EQ(hl::At(kNameRow, kNameCol).bg, 0);
    // After the two deletions the caret is at 10 and the view starts at offset 1. It has moved
    // back from 3, so the box stays filled up to the caret.
    Press({{kKeyEnd}, {kKeyBackspace}, {kKeyBackspace}});
    EXPECT_EQ(Text(C(kName)), "0123456789");
    EXPECT_EQ(hl::Span(kNameRow, kNameCol, 10), "123456789 ");
}

TEST_F(FormsText, ClickPutsTheCaretAndDoubleClickSelectsAll) {
    SetText(C(kName), "abcdef");
    // The text is not scrolled, so the cell offset is the caret position: two cells in gives
    // SelStart 2.
    hl::PushClick(kNameRow, kNameCol + 2);
    DoEvents();
    EXPECT_EQ(NameOf(Focused()), "txtName");
    EXPECT_EQ(Sel("SelStart"), 2);
    EXPECT_EQ(Sel("SelLength"), 0);
    hl::PushClick(kNameRow, kNameCol + 8);  // past the end: at the end
    DoEvents();
    EXPECT_EQ(Sel("SelStart"), 6);
    // The last argument makes it a double click. The cell hit does not matter then: the selection
    // runs from 0 over all six characters.
    hl::PushClick(kNameRow, kNameCol + 1, true);
    DoEvents();
    EXPECT_EQ(Sel("SelStart"), 0);
    EXPECT_EQ(Sel("SelLength"), 6);
}

TEST_F(FormsText, EnterEscAndTabAreLeftToTheWindow) {
    SetFocus(C(kName));
    Press({{'x'}, {kKeyEnter}});
    EXPECT_EQ(gSeen, std::vector<std::string>{"OK"}) << "Enter presses the Default button";
    Press({{kKeyEscape}});
    EXPECT_EQ(gSeen, (std::vector<std::string>{"OK", "Cancel"})) << "Esc presses the Cancel button";
    EXPECT_EQ(Text(C(kName)), "x");
    // Tab goes from tabIndex 0 to 1. Landing on txtBoxed therefore also shows that Enter and Esc
    // pressed their buttons without taking the focus from txtName.
    Press({{kKeyTab}});
    EXPECT_EQ(NameOf(Focused()), "txtBoxed");
    EXPECT_EQ(gSeen.back(), "GotFocus") << "taking the focus raises GotFocus";
    Press({{'q', kAltMask}, {'q', kCtrlMask}});
    EXPECT_EQ(Text(C(kBoxed)), "") << "Alt and Ctrl keys are not typed";
}

TEST_F(FormsText, ADisabledBoxTakesNoKeysAndShowsDisabled) {
    SetText(C(kName), "abc");
    SetEnabled(C(kName), false);
    EXPECT_THROW(SetFocus(C(kName)), Error);
    // Disabled text is drawn in colour 8 instead of the window's 0.
    EXPECT_EQ(hl::At(kNameRow, kNameCol).fg, 8);
    hl::PushClick(kNameRow, kNameCol);
    DoEvents();
    // Only txtName is ruled out; which control has the focus after the click is left open.
    EXPECT_NE(NameOf(Focused()), "txtName");
}

}  // namespace
}  // namespace qb::forms

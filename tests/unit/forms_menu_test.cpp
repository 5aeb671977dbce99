// Menus: the bar and drop-downs as drawn, opening with Alt+letter and the
// mouse, moving and choosing, separators, access keys, shortcut keys and the
// rule that entries under a disabled or hidden menu are skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/headless_window.h"

namespace qb::forms {
namespace {

namespace hl = headless;

// The order must match kDef below, because ByNumber, C and the bindings use these values as
// positions in that table. A control added to one has to go in the same place in the other.
enum : int {
    kWin, kFile, kOpen, kSep, kSave, kHidden, kExit, kEdit, kCopy, kSalt, kSend, kQuit, kLabel,
};

// Function key codes follow one another from kKeyF1, so F2 is one further, just as the F10 in the
// key cases is kKeyF1 + 9.
constexpr int kF2 = kKeyF1 + 1;

// An entry with menuLevel 1 belongs to the nearest bar entry above it, so Open to Exit hang under
// File, while Send and Quit have no drop-down. The text after the tab in a caption is only the
// label drawn at the right; the key that acts is in shortcut, where a Ctrl letter is its place in
// the alphabet: O is 15, S is 19.
constexpr ControlDef kDef[] = {
    {.name = "frmMenus", .kind = Kind::Window, .top = 2, .left = 5, .height = 12, .width = 50,
     .backColor = 7, .foreColor = 0, .caption = "Menus"},
    {.name = "MNUFile", .kind = Kind::Menu, .caption = "&File"},
    {.name = "MNUFileOpen", .kind = Kind::Menu, .caption = "&Open\tCtrl+O", .menuLevel = 1,
     .shortcut = {15, kCtrlMask}},
    {.name = "MNUFileSep", .kind = Kind::Menu, .caption = "-", .menuLevel = 1, .separator = true},
    {.name = "MNUFileSave", .kind = Kind::Menu, .enabled = false, .caption = "&Save", .menuLevel = 1,
     .shortcut = {19, kCtrlMask}},
    {.name = "MNUFileHidden", .kind = Kind::Menu, .visible = false, .caption = "&Hidden", .menuLevel = 1,
     .shortcut = {kF2, 0}},
    {.name = "MNUFileExit", .kind = Kind::Menu, .caption = "e&Xit\tCtrl+X", .menuLevel = 1,
     .shortcut = {24, kCtrlMask}},
    {.name = "MNUEdit", .kind = Kind::Menu, .caption = "&Edit"},
    {.name = "MNUEditCopy", .kind = Kind::Menu, .caption = "&Copy\tCtrl+C", .menuLevel = 1,
     .shortcut = {3, kCtrlMask}},
    {.name = "MNUEditSalt", .kind = Kind::Menu, .caption = "Salt && &Pepper", .menuLevel = 1},
    {.name = "MNUSend", .kind = Kind::Menu, .caption = "&Send"},
    {.name = "MNUQuit", .kind = Kind::Menu, .caption = "&Quit"},
    {.name = "Body", .kind = Kind::Label, .top = 1, .left = 1, .height = 1, .width = 30,
     .caption = "....................."},
};

// Names of the clicked entries, oldest first. It is global because the handler in the constexpr
// binding table is a plain function, so it outlives a test and has to be cleared before what is to
// be measured.
std::vector<std::string> gClicks;
void Clicked(EventArgs& a) { gClicks.push_back(NameOf(ByNumber(a.window, a.control))); }

// Save and Hidden are bound although they start out disabled and hidden, so that a click let
// through by mistake would show in gClicks.
constexpr Binding kBindings[] = {
    {kFile, Event::Click, Clicked}, {kOpen, Event::Click, Clicked}, {kSave, Event::Click, Clicked},
    {kHidden, Event::Click, Clicked}, {kExit, Event::Click, Clicked}, {kEdit, Event::Click, Clicked},
    {kCopy, Event::Click, Clicked}, {kSalt, Event::Click, Clicked}, {kSend, Event::Click, Clicked},
    {kQuit, Event::Click, Clicked},
};

// Screen places: the window's top-left is (2, 5); the bar is row 3 with the
// slots File 7-12, Edit 13-18, Send 19-24, Quit 25-30; drop-downs start on row 4.
class FormsMenu : public qb::testing::HeadlessWindowTest {
protected:
    // The log is cleared after the window is open, so a test starts from an empty list whatever an
    // earlier one left there.
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        Open(WindowDef{kDef, kBindings});
        gClicks.clear();
    }
    // The whole sequence is queued before DoEvents runs, so later keys meet the menu state left by
    // earlier ones. An open menu also lasts from one call to the next, which lets a test look at
    // the screen in between.
    void Keys(std::initializer_list<std::pair<int, int>> keys) {
        for (auto [code, shift] : keys) hl::PushKey(code, shift);
        DoEvents();
    }
    // Width counts screen columns, not bytes: a box-drawing character takes several bytes in the
    // returned text but one column.
    std::vector<std::string> Rows(int top, int left, int height, int width) {
        std::vector<std::string> out;
        for (int r = top; r < top + height; ++r) out.push_back(hl::Span(r, left, width));
        return out;
    }
};

TEST_F(FormsMenu, AltLetterOpensTheDropDown) {
    // From column 6, one blank before the bar slots, to column 31, one blank after them.
    EXPECT_EQ(hl::Span(3, 6, 26), "  File  Edit  Send  Quit  ");
    Keys({{'F', kAltMask}});
    // The inside is 15 columns: a blank, "Open" (4), a gap of 3, "Ctrl+O" (6) and a blank. With
    // its borders the box covers columns 7 to 23 and rows 4 to 9, so the shadow checked below is
    // in column 24.
    const std::vector<std::string> expected = {
        "┌───────────────┐",
        "│ Open   Ctrl+O │",
        "├───────────────┤",
        "│ Save          │",
        "│ eXit   Ctrl+X │",
        "└───────────────┘",
    };
    EXPECT_EQ(Rows(4, 7, 6, 17), expected) << "the hidden item is not listed";
    struct Case {
        const char* what;
        int row, col, fg, bg;
    };
    // Row 5 is Open, highlighted as soon as the menu opens, and row 8 is eXit, whose access letter
    // is its second one, in column 10. Access letters keep foreground 4 on either background.
    const Case cases[] = {
        {"open bar entry", 3, 9, 7, 0},
        {"highlighted item", 5, 10, 7, 0},
        {"access letter on the highlight", 5, 9, 4, 0},
        {"shortcut label on the highlight", 5, 16, 7, 0},
        {"plain item", 8, 9, 0, 15},
        {"access letter on the menu", 8, 10, 4, 15},
        {"disabled item", 7, 9, 8, 15},
        {"separator", 6, 10, 0, 15},
        {"drop-down shadow", 7, 24, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hl::At(c.row, c.col).fg, c.fg) << c.what;
        EXPECT_EQ(hl::At(c.row, c.col).bg, c.bg) << c.what;
    }
    EXPECT_EQ(gClicks, std::vector<std::string>{"MNUFile"}) << "opening a drop-down clicks its bar entry";
}

TEST_F(FormsMenu, UpDownSkipSeparatorsAndDisabledItems) {
    // One Down goes from Open past the separator, the disabled Save and the unlisted Hidden to
    // eXit. In these checks background 0 marks the highlight and 15 an ordinary item.
    Keys({{'F', kAltMask}, {kKeyDown, 0}});
    EXPECT_EQ(hl::At(8, 10).bg, 0) << "eXit highlighted";
    EXPECT_EQ(hl::At(5, 10).bg, 15);
    Keys({{kKeyDown, 0}});
    EXPECT_EQ(hl::At(5, 10).bg, 0) << "wrapped round to Open";
    // Up from Open wraps the other way, back to eXit.
    Keys({{kKeyUp, 0}, {kKeyEnter, 0}});
    EXPECT_EQ(gClicks, (std::vector<std::string>{"MNUFile", "MNUFileExit"}));
    // Column 5 is the window border and the dots of the label start in column 7, where the left
    // edge of the drop-down was: closing has to bring back what lay beneath.
    EXPECT_EQ(hl::Span(5, 5, 5), "│ ...") << "the drop-down closed after choosing";
}

TEST_F(FormsMenu, KeysInAnOpenMenu) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> keys;
        std::vector<std::string> clicks;
        bool stillOpen;
    };
    // Moving to a bar entry that has a drop-down opens and clicks it at once, so Edit is logged on
    // Right alone. Send and Quit are only selected by the arrows and are logged on Enter.
    const Case cases[] = {
        {"letter chooses", {{'F', kAltMask}, {'x', 0}}, {"MNUFile", "MNUFileExit"}, false},
        {"Alt+letter chooses", {{'F', kAltMask}, {'O', kAltMask}}, {"MNUFile", "MNUFileOpen"}, false},
        {"disabled item's letter", {{'F', kAltMask}, {'s', 0}}, {"MNUFile"}, true},
        {"hidden item's letter", {{'F', kAltMask}, {'h', 0}}, {"MNUFile"}, true},
        {"Esc closes", {{'F', kAltMask}, {kKeyEscape, 0}}, {"MNUFile"}, false},
        {"Right opens the next", {{'F', kAltMask}, {kKeyRight, 0}}, {"MNUFile", "MNUEdit"}, true},
        {"Right to an entry without drop-down, Enter acts",
         {{'F', kAltMask}, {kKeyRight, 0}, {kKeyRight, 0}, {kKeyEnter, 0}},
         {"MNUFile", "MNUEdit", "MNUSend"}, false},
        {"Left wraps round", {{'F', kAltMask}, {kKeyLeft, 0}, {kKeyEnter, 0}}, {"MNUFile", "MNUQuit"}, false},
        {"&& shows one &", {{'E', kAltMask}, {'p', 0}}, {"MNUEdit", "MNUEditSalt"}, false},
        {"Alt+other bar letter switches", {{'F', kAltMask}, {'E', kAltMask}}, {"MNUFile", "MNUEdit"}, true},
        {"F10 opens the first", {{kKeyF1 + 9, 0}}, {"MNUFile"}, true},
        {"F10, Right, Enter", {{kKeyF1 + 9, 0}, {kKeyRight, 0}, {kKeyDown, 0}, {kKeyEnter, 0}},
         {"MNUFile", "MNUEdit", "MNUEditSalt"}, false},
        {"Shift+F10 is no menu key", {{kKeyF1 + 9, kShiftMask}}, {}, false},
    };
    for (const Case& c : cases) {
        // A fresh screen and window for each case, since some cases leave a menu open that would
        // swallow the next case's keys.
        StartHeadless();
        w = LoadWindow(WindowDef{kDef, kBindings});
        Show(w);
        gClicks.clear();
        for (auto [code, shift] : c.keys) hl::PushKey(code, shift);
        DoEvents();
        EXPECT_EQ(gClicks, c.clicks) << c.what;
        // The top left corner of a drop-down is on row 4, in column 7 for File and 13 for Edit.
        // The label starts a row lower, so that row is otherwise blank there.
        bool open = hl::Span(4, 7, 1) == "┌" || hl::Span(4, 13, 1) == "┌";
        EXPECT_EQ(open, c.stillOpen) << c.what;
    }
}

TEST_F(FormsMenu, AmpersandsAndShortcutLabels) {
    Keys({{'E', kAltMask}});
    // The widest text, "Salt & Pepper" (13), sets the column of the shortcut labels: "Copy" is
    // padded to 13, then comes the gap of 3.
    EXPECT_EQ(hl::Span(5, 13, 26), "│ Copy            Ctrl+C │");
    EXPECT_EQ(hl::Span(6, 13, 16), "│ Salt & Pepper ");
    EXPECT_EQ(hl::At(6, 22).fg, 4) << "P is the access letter, not the &";
}

TEST_F(FormsMenu, EntryWithoutDropDownActsAtOnce) {
    Keys({{'S', kAltMask}});
    EXPECT_EQ(gClicks, std::vector<std::string>{"MNUSend"});
    // Column 20 lies in the Send slot; an open bar entry would have background 0 here.
    EXPECT_EQ(hl::At(3, 20).bg, 15) << "nothing stays open";
}

TEST_F(FormsMenu, ShortcutKeys) {
    struct Case {
        const char* what;
        void (*before)(Window);
        int code, shift;
        std::vector<std::string> clicks;
    };
    // The unary plus turns the lambda into a plain function pointer, the type of the before
    // member.
    auto none = +[](Window) {};
    // A shortcut clicks the item alone, without the bar entry above it. In the "menu above" cases
    // Open and eXit are themselves still enabled and visible; the state of File is what stops
    // them.
    const Case cases[] = {
        {"Ctrl+O", none, 15, kCtrlMask, {"MNUFileOpen"}},
        {"Ctrl+X", none, 24, kCtrlMask, {"MNUFileExit"}},
        {"Ctrl+C of another menu", none, 3, kCtrlMask, {"MNUEditCopy"}},
        {"shift state must match", none, 15, kCtrlMask | kShiftMask, {}},
        {"plain letter is no shortcut", none, 15, 0, {}},
        {"disabled item", none, 19, kCtrlMask, {}},
        {"enabled again", [](Window x) { SetEnabled(ByNumber(x, kSave), true); }, 19, kCtrlMask,
         {"MNUFileSave"}},
        {"hidden item", none, kF2, 0, {}},
        {"menu above disabled", [](Window x) { SetEnabled(ByNumber(x, kFile), false); }, 15, kCtrlMask, {}},
        {"menu above hidden", [](Window x) { SetVisible(ByNumber(x, kFile), false); }, 24, kCtrlMask, {}},
        {"other menu unaffected", [](Window x) { SetEnabled(ByNumber(x, kFile), false); }, 3, kCtrlMask,
         {"MNUEditCopy"}},
    };
    for (const Case& c : cases) {
        StartHeadless();
        w = LoadWindow(WindowDef{kDef, kBindings});
        Show(w);
        c.before(w);
        // Cleared after the change, so that just the clicks caused by the key are compared.
        gClicks.clear();
        Keys({{c.code, c.shift}});
        EXPECT_EQ(gClicks, c.clicks) << c.what;
        EXPECT_EQ(hl::Span(4, 7, 1), " ") << c.what << ": no menu opened";
    }
}

TEST_F(FormsMenu, DisabledBarEntryCannotBeOpened) {
    SetEnabled(C(kFile), false);
    // Column 8 holds the F, so the access letter takes the disabled colour too.
    EXPECT_EQ(hl::At(3, 8).fg, 8) << "drawn in the disabled colour";
    Keys({{'F', kAltMask}});
    EXPECT_TRUE(gClicks.empty());
    hl::PushClick(3, 9);
    DoEvents();
    EXPECT_TRUE(gClicks.empty());
    EXPECT_EQ(hl::Span(4, 7, 1), " ");
}

TEST_F(FormsMenu, Mouse) {
    hl::PushClick(3, 15);  // Edit
    DoEvents();
    EXPECT_EQ(hl::Span(4, 13, 1), "┌");
    hl::PushClick(5, 16);  // Copy
    DoEvents();
    EXPECT_EQ(gClicks, (std::vector<std::string>{"MNUEdit", "MNUEditCopy"}));
    hl::PushClick(3, 8);   // File
    hl::PushClick(6, 10);  // the separator: nothing, the menu stays
    DoEvents();
    EXPECT_EQ(hl::Span(4, 7, 1), "┌");
    hl::PushClick(7, 10);  // Save is disabled: nothing either
    // One click both closes File and acts on Send, so no second click is needed.
    hl::PushClick(3, 21);  // Send on the bar while File is open
    DoEvents();
    EXPECT_EQ(gClicks, (std::vector<std::string>{"MNUEdit", "MNUEditCopy", "MNUFile", "MNUSend"}));
    hl::PushClick(3, 8);
    hl::PushClick(12, 40);  // outside: closes, chooses nothing
    DoEvents();
    EXPECT_EQ(hl::Span(4, 7, 1), " ");
    // The fifth click is File being opened again; the one outside adds none.
    EXPECT_EQ(gClicks.size(), 5u);
}

}  // namespace
}  // namespace qb::forms

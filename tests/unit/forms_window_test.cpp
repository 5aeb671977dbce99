// Windows as data: a test window holding every control kind drawn as text
// and colours, the window life cycle (Load, Show, Hide, Unload with its
// cancel flag), controls by name and number, and properties by name.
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

// Loads windows from constant tables on a simulated 25 by 80 screen and checks the drawn cells,
// the events and the property values that result. Most tests share one table and its two handlers:
// Load fills the combo box, which later tests count on, and Unload copies a global into the cancel
// flag. The enumerators are positions in that table and serve as control numbers in ByNumber, in
// bindings and as container values, so the enum and the table must change together.
enum : int {
    kWin, kFrame, kPortLabel, kCombo, kMid, kGo, kExit, kBar, kTick, kWrap, kOff,
    kMnuFile, kMnuOpen, kMnuSep, kMnuQuit, kMnuHelp,
};

// Positions count from the inside of the container. The window's inner area starts at row 3, below
// its border and menu bar, so PortCombo lands on row 3 + 1 + 1 = 5, one for the frame's border and
// one for its own top. Its column is 5 + 1 + 1 for the frame, plus 1 + 1, which is 9. Moving or
// resizing an entry shifts the expected pictures and cell coordinates below.
constexpr ControlDef kTestWindow[] = {
    {.name = "frmTest", .kind = Kind::Window, .top = 1, .left = 5, .height = 17, .width = 50,
     .backColor = 7, .foreColor = 0, .caption = "Test", .borderStyle = 1},
    {.name = "OptFrame", .kind = Kind::Frame, .top = 0, .left = 1, .height = 5, .width = 24,
     .caption = "&Options"},
    {.name = "PortLabel", .kind = Kind::Label, .container = kFrame, .top = 0, .left = 1, .height = 1,
     .width = 5, .caption = "Port"},
    {.name = "PortCombo", .kind = Kind::ComboBox, .container = kFrame, .tabStop = true, .top = 1,
     .left = 1, .height = 1, .width = 9, .tabIndex = 1},
    {.name = "Mid", .kind = Kind::Label, .container = kFrame, .top = 2, .left = 1, .height = 1,
     .width = 20, .caption = "Mid", .alignment = kAlignCenter},
    {.name = "GoCMD", .kind = Kind::CommandButton, .tabStop = true, .top = 6, .left = 1, .height = 3,
     .width = 12, .tabIndex = 2, .caption = "&Go", .isDefault = true},
    {.name = "ExitCMD", .kind = Kind::CommandButton, .tabStop = true, .top = 6, .left = 15,
     .height = 3, .width = 12, .tabIndex = 3, .caption = "E&xit", .isCancel = true},
    {.name = "Bar", .kind = Kind::PictureBox, .tabStop = true, .top = 10, .left = 1, .height = 3,
     .width = 20, .tabIndex = 4, .foreColor = 14, .borderStyle = 1},
    {.name = "Tick", .kind = Kind::Timer, .interval = 1000},
    {.name = "Wrap", .kind = Kind::Label, .top = 0, .left = 27, .height = 3, .width = 10,
     .caption = "one two three four five six"},
    {.name = "Off", .kind = Kind::Label, .enabled = false, .top = 4, .left = 27, .height = 1,
     .width = 8, .caption = "Disabled"},
    {.name = "MNUFile", .kind = Kind::Menu, .caption = "&File"},
    {.name = "MNUFileOpen", .kind = Kind::Menu, .caption = "&Open\tCtrl+O", .menuLevel = 1,
     .shortcut = {15, kCtrlMask}},
    {.name = "MNUFileSep", .kind = Kind::Menu, .caption = "-", .menuLevel = 1, .separator = true},
    {.name = "MNUFileQuit", .kind = Kind::Menu, .caption = "&Quit", .menuLevel = 1},
    {.name = "MNUHelp", .kind = Kind::Menu, .caption = "&Help"},
};

// Events seen by the handlers, as "name:event" texts.
std::vector<std::string> gSeen;
// Copied into the cancel flag by OnUnload: 0 lets the window go, and the tests use -1 to refuse.
int16_t gRefuseUnload = 0;

void OnLoad(EventArgs& a) {
    gSeen.push_back("Load");
    // The window is complete while its Load handler runs.
    Ctl combo = ByNumber(a.window, kCombo);
    // These two entries are why the tests expect a ListCount of 2, the text "COM1" and an error
    // for ListIndex 2.
    AddItem(combo, "COM1");
    AddItem(combo, "COM2");
    SetListIndex(combo, 0);
}
void OnUnload(EventArgs& a) {
    // Logged before the answer is given, so refused attempts appear in gSeen as well.
    gSeen.push_back("Unload");
    *a.cancel = gRefuseUnload;
}

constexpr Binding kBindings[] = {
    {kWin, Event::Load, OnLoad},
    {kWin, Event::Unload, OnUnload},
};

// Only the toolkit is started here; each test loads its own windows, so the window count starts at
// zero.
class FormsWindow : public qb::testing::HeadlessToolkitTest {
protected:
    void SetUp() override {
        HeadlessToolkitTest::SetUp();
        // Both globals outlive a test; a refusal left over from one would keep windows of the next
        // from unloading.
        gSeen.clear();
        gRefuseUnload = 0;
    }
    // Runs OnLoad before it returns and leaves the window hidden; a test that looks at the screen
    // must call Show.
    Window LoadTest() { return LoadWindow(WindowDef{kTestWindow, kBindings}); }
    // The window's rows as text, columns 5 to 54.
    static std::vector<std::string> WindowRows() {
        std::vector<std::string> rows;
        for (int r = 1; r <= 17; ++r) rows.push_back(hl::Span(r, 5, 50));
        return rows;
    }
};

TEST_F(FormsWindow, EveryControlKindDrawsAsText) {
    Window w = LoadTest();
    Show(w);
    // The bytes are code page 437 glyphs, which Span returns as "▒" in the expected rows.
    PicturePrint(Find(w, "Bar"), "\xB1\xB1\xB1\xB1");
    // The label wraps at its width of 10 columns even inside a word, so "three" is split into "th"
    // and "ree". The timer draws nothing, and the closed File menu shows only its title.
    const std::vector<std::string> expected = {
        "┌[■]────────────────── Test ─────────────────────┐",
        "│  File  Help                                    │",
        "│ ┌ Options ─────────────┐  one two th           │",
        "│ │ Port                 │  ree four f           │",
        "│ │ COM1    ↓            │  ive six              │",
        "│ │         Mid          │                       │",
        "│ └──────────────────────┘  Disabled             │",
        "│                                                │",
        "│     Go     ▄     Exit    ▄                     │",
        "│            █             █                     │",
        "│  ▀▀▀▀▀▀▀▀▀▀▀   ▀▀▀▀▀▀▀▀▀▀▀                     │",
        "│                                                │",
        "│ ┌──────────────────┐                           │",
        "│ │▒▒▒▒              │                           │",
        "│ └──────────────────┘                           │",
        "│                                                │",
        "└────────────────────────────────────────────────┘",
    };
    EXPECT_EQ(WindowRows(), expected);
    // Outside the window the desktop shows its fill character.
    EXPECT_EQ(hl::Span(0, 0, 4), "▒▒▒▒");
}

TEST_F(FormsWindow, ColoursFollowTheRolesOfTheAppearanceSettings) {
    // Distinct values, so that every role can be told apart.
    const int values[18] = {4, 3, 15, 1, 0, 3, 7, 177, 8, 15, 0, 0, 7, 7, 0, 1, 1, 14};
    for (int i = 0; i < 18; ++i) SetAppearance(i, values[i]);
    Window w = LoadTest();
    Show(w);
    struct Case {
        const char* what;
        int row, col, fg, bg;
    };
    // Coordinates follow from the table: the disabled label is at row 3 + 4 = 7 and column 6 + 27
    // = 33, and the drop arrow is the last of the combo's columns 9 to 17. The shadow starts just
    // past the window, at column 5 + 50 = 55 and row 1 + 17 = 18.
    const Case cases[] = {
        {"active border", 1, 5, 15, 3},
        {"close mark", 1, 7, 15, 3},
        {"title", 1, 28, 14, 1},
        {"menu bar text", 2, 9, 0, 15},
        {"menu access letter", 2, 8, 4, 15},
        {"frame caption access letter", 3, 9, 4, 7},
        {"frame caption", 3, 10, 0, 7},
        {"focused combo (first tab stop)", 5, 9, 7, 0},
        {"drop arrow", 5, 17, 0, 7},
        {"button caption", 9, 12, 0, 7},
        {"button access letter", 9, 11, 4, 7},
        {"button shadow", 11, 18, 0, 7},
        {"picture print in ForeColor", 14, 8, 14, 7},
        {"disabled label", 7, 33, 8, 7},
        {"desktop", 0, 0, 7, 3},
        {"shadow right of the window", 5, 55, 8, 0},
        {"shadow under the window", 18, 30, 8, 0},
    };
    for (const Case& c : cases) {
        Cell cell = hl::At(c.row, c.col);
        EXPECT_EQ(cell.fg, c.fg) << c.what;
        EXPECT_EQ(cell.bg, c.bg) << c.what;
    }
    // The shadow keeps the desktop's glyphs.
    EXPECT_EQ(hl::At(18, 30).ch, 177);
}

TEST_F(FormsWindow, InactiveWindowUsesItsOwnColoursAndHasNoShadow) {
    SetAppearance(1, 3);
    SetAppearance(2, 15);
    Window first = LoadTest();
    Show(first);
    constexpr ControlDef kOther[] = {
        {.name = "frmOther", .kind = Kind::Window, .top = 20, .left = 60, .height = 3, .width = 10,
         .backColor = 2, .foreColor = 14, .caption = "B"},
    };
    Window second = LoadWindow(WindowDef{kOther, {}});
    // Showing the second window makes it the active one, so the first loses the border colours set
    // above and its shadow.
    Show(second);
    Cell border = hl::At(1, 5);
    // 0 on 7 are the foreColor and backColor of the first window's own definition.
    EXPECT_EQ(border.fg, 0);
    EXPECT_EQ(border.bg, 7);
    EXPECT_EQ(hl::At(1, 28).bg, 7) << "title of the inactive window";
    EXPECT_EQ(hl::At(5, 55).bg, 3) << "no shadow beside the inactive window";
    EXPECT_EQ(hl::At(20, 60).bg, 3) << "the active window's border";
    // The shadow's column is 60 + 10 = 70, and it is read one row below the window's top.
    EXPECT_EQ(hl::At(21, 70).fg, 8) << "the active window's shadow";
}

TEST_F(FormsWindow, ShadowOnlyForWindowsAtLeastThreeByTwo) {
    struct Case {
        int height, width;
        bool shadow;
    };
    // The fields are height, then width: 2 rows by 3 columns is the smallest size with a shadow,
    // while one row or two columns are too few, however large the other side is.
    for (Case c : {Case{2, 3, true}, Case{1, 10, false}, Case{5, 2, false}}) {
        // A fresh start in each round removes the previous window, whose shadow could otherwise be
        // read by mistake.
        StartHeadless();
        ControlDef def[] = {{.name = "w", .kind = Kind::Window, .top = 5, .left = 5, .height = c.height,
                             .width = c.width, .controlBox = false}};
        Show(LoadWindow(WindowDef{def, {}}));
        // The cell diagonally past the bottom right corner, (7, 8) for the 2 by 3 window;
        // foreground 8 marks a shadow.
        bool shaded = hl::At(5 + c.height, 5 + c.width).fg == 8;
        EXPECT_EQ(shaded, c.shadow) << c.height << " x " << c.width;
    }
}

TEST_F(FormsWindow, LoadRunsTheLoadEventAndLeavesTheWindowHidden) {
    Window w = LoadTest();
    EXPECT_EQ(gSeen, std::vector<std::string>{"Load"});
    EXPECT_TRUE(IsLoaded(w));
    EXPECT_FALSE(IsShown(w));
    EXPECT_EQ(LoadedWindowCount(), 1);
    // The text comes from OnLoad, so the handler's changes are already in place when LoadWindow
    // returns.
    EXPECT_EQ(Text(ByNumber(w, kCombo)), "COM1");
    EXPECT_EQ(hl::Span(1, 5, 4), "▒▒▒▒") << "not drawn before it is shown";
    Show(w);
    EXPECT_TRUE(IsShown(w));
    Hide(w);
    EXPECT_FALSE(IsShown(w));
    EXPECT_TRUE(IsLoaded(w));
    EXPECT_EQ(hl::Span(1, 5, 4), "▒▒▒▒");
}

TEST_F(FormsWindow, UnloadHandlerCanRefuse) {
    Window w = LoadTest();
    Show(w);
    gRefuseUnload = -1;
    // A refusal returns false and leaves the window both loaded and shown; the handler is asked
    // afresh on the next call, hence two "Unload" entries.
    EXPECT_FALSE(Unload(w));
    EXPECT_TRUE(IsLoaded(w));
    EXPECT_TRUE(IsShown(w));
    gRefuseUnload = 0;
    EXPECT_TRUE(Unload(w));
    EXPECT_FALSE(IsLoaded(w));
    EXPECT_EQ(LoadedWindowCount(), 0);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"Load", "Unload", "Unload"}));
    // A stale handle is refused, not mistaken for another window.
    Window again = LoadTest();
    // The new window must get a different handle, or the old one would silently reach it in the
    // calls below.
    EXPECT_NE(again, w);
    EXPECT_THROW(Find(w, "GoCMD"), Error);
    EXPECT_TRUE(Unload(w)) << "unloading a window that is gone is harmless";
}

TEST_F(FormsWindow, ControlBoxClickUnloads) {
    Window w = LoadTest();
    Show(w);
    // The close mark is the third cell of the top border, at column 5 + 2 = 7. The click is only
    // queued here; DoEvents delivers it and runs the Unload handler.
    hl::PushClick(1, 7);
    DoEvents();
    EXPECT_FALSE(IsLoaded(w));
    EXPECT_EQ(gSeen.back(), "Unload");
}

TEST_F(FormsWindow, LoadHandlerFailureLeavesNoWindow) {
    // The error raised by the handler must pass out of LoadWindow to the caller, and the
    // half-loaded window must be removed on the way.
    constexpr Binding kThrowing[] = {{0, Event::Load, [](EventArgs&) { Raise(53); }}};
    EXPECT_THROW(LoadWindow(WindowDef{kTestWindow, kThrowing}), Error);
    EXPECT_EQ(LoadedWindowCount(), 0);
}

TEST_F(FormsWindow, ControlsByNameAndNumber) {
    Window w = LoadTest();
    EXPECT_EQ(Find(w, "GoCMD").number, kGo);
    EXPECT_EQ(Find(w, "gocmd").number, kGo) << "names compare without case";
    EXPECT_EQ(Find(w, "frmTest").number, 0);
    EXPECT_EQ(NameOf(ByNumber(w, kMnuHelp)), "MNUHelp");
    // The unary plus turns each lambda into a function pointer, giving the list one element type.
    // An unknown name, a number past the last control and a negative number must all raise error
    // 5.
    for (auto bad : {+[](Window x) { Find(x, "NoSuch"); }, +[](Window x) { ByNumber(x, 99); },
                     +[](Window x) { ByNumber(x, -1); }}) {
        try {
            bad(w);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 5);
        }
    }
}

TEST_F(FormsWindow, PropertiesReadBack) {
    Window w = LoadTest();
    struct Case {
        int control;
        const char* property;
        Value value;
    };
    // Flags read as -1 for true and 0 for false. The Scale sizes leave out the border: 50 - 2 = 48
    // for the window, and 20 - 2 = 18 by 3 - 2 = 1 for the bordered picture box.
    const Case cases[] = {
        {kWin, "Caption", std::string("Test")},
        {kWin, "Height", 17},
        {kWin, "ScaleWidth", 48},
        {kWin, "ScaleHeight", 14},  // border and menu bar taken off
        {kWin, "Visible", 0},
        {kGo, "Caption", std::string("&Go")},
        {kGo, "Default", -1},
        {kGo, "Cancel", 0},
        {kExit, "Cancel", -1},
        {kCombo, "Text", std::string("COM1")},
        {kCombo, "ListIndex", 0},
        {kCombo, "ListCount", 2},
        {kCombo, "BackColor", 7},  // from its container
        {kBar, "ScaleWidth", 18},
        {kBar, "ScaleHeight", 1},
        {kBar, "ForeColor", 14},
        {kBar, "BorderStyle", 1},
        {kTick, "Interval", 1000},
        {kTick, "Enabled", -1},
        {kOff, "Enabled", 0},
        {kMid, "Tag", std::string()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(ByNumber(w, c.control), c.property), c.value) << c.property << " of " << c.control;
}

TEST_F(FormsWindow, PropertyErrorsRaiseFive) {
    Window w = LoadTest();
    struct Case {
        int control;
        const char* property;
        Value value;
    };
    // The cases cover an unknown name, values out of range, a property the kind of control does
    // not have, a value of the wrong type, text that is not in the combo's list, and ScaleWidth,
    // which can be read but not set.
    const Case cases[] = {
        {kMid, "NoSuchProperty", 0},
        {kMid, "ForeColor", 16},
        {kMid, "BackColor", -1},
        {kMid, "ListIndex", 0},
        {kTick, "Caption", std::string("x")},
        {kTick, "Interval", -5},
        {kCombo, "ListIndex", 2},
        {kCombo, "ListIndex", -2},
        {kCombo, "Text", std::string("COM3")},
        {kBar, "ScaleWidth", 5},
        {kBar, "BorderStyle", 2},
        {kGo, "Width", -1},
        {kGo, "Left", std::string("left")},
        {kMid, "CurrentX", 0},
    };
    for (const Case& c : cases) {
        try {
            Set(ByNumber(w, c.control), c.property, c.value);
            // Reached only if Set accepted the value; the failure is recorded and the loop goes on
            // with the remaining cases.
            ADD_FAILURE() << c.property << " of " << c.control << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 5) << c.property;
        }
    }
}

TEST_F(FormsWindow, SettingPropertiesByName) {
    Window w = LoadTest();
    Show(w);
    // The text is matched against the list without case and selects the entry, so "com2" moves
    // ListIndex from 0 to 1.
    Set(ByNumber(w, kCombo), "Text", std::string("com2"));
    EXPECT_EQ(ListIndex(ByNumber(w, kCombo)), 1);
    // A number given for a text property is stored as its decimal text.
    Set(ByNumber(w, kMid), "Caption", 42);
    EXPECT_EQ(Caption(ByNumber(w, kMid)), "42");
    // Making one button the default takes the flag away from the other, so Go reads 0 without
    // being set.
    Set(ByNumber(w, kExit), "Default", -1);
    EXPECT_EQ(Get(ByNumber(w, kGo), "Default"), Value(0)) << "one Default button per window";
    Set(ByNumber(w, kWin), "Visible", 0);
    EXPECT_FALSE(IsShown(w));
    Set(ByNumber(w, kWin), "Visible", -1);
    EXPECT_TRUE(IsShown(w));
    SetVisible(ByNumber(w, kFrame), false);
    // Row 5 from column 7 held the frame's left border and the combo box; both must be blank.
    EXPECT_EQ(hl::Span(5, 7, 10), "          ") << "the frame hides its controls too";
}

TEST_F(FormsWindow, MoveAndScreenSize) {
    EXPECT_EQ(ScreenRows(), 25);
    EXPECT_EQ(ScreenColumns(), 80);
    Window w = LoadTest();
    Show(w);
    // The arguments are left, then top, the reverse of Span, which takes the row first.
    Move(ByNumber(w, kWin), 20, 4);
    EXPECT_EQ(hl::Span(4, 20, 4), "┌[■]");
    Move(ByNumber(w, kMid), 1, 2, 5, 1);
    // The label follows its moved window: row 4 + 2 + 1 + 2 = 9 and column 20 + 1 + 1 + 1 + 1 =
    // 24. In 5 columns, "Mid" is left with one blank on each side.
    EXPECT_EQ(hl::Span(9, 24, 5), " Mid ") << "narrowed label, centred again";
    // Menus have no position of their own, so moving one raises an error.
    EXPECT_THROW(Move(ByNumber(w, kMnuFile), 0, 0), Error);
}

TEST_F(FormsWindow, BadDefinitionsAreRefused) {
    constexpr ControlDef kNoWindow[] = {{.name = "x", .kind = Kind::Label}};
    // The label names entry 2 as its container, but a container must come before the controls it
    // holds.
    constexpr ControlDef kLateContainer[] = {
        {.name = "w", .kind = Kind::Window, .height = 5, .width = 10},
        {.name = "l", .kind = Kind::Label, .container = 2},
        {.name = "f", .kind = Kind::Frame},
    };
    // Entry 1 does come earlier, but it is a label, and a label cannot hold controls.
    constexpr ControlDef kLabelContainer[] = {
        {.name = "w", .kind = Kind::Window, .height = 5, .width = 10},
        {.name = "l", .kind = Kind::Label},
        {.name = "m", .kind = Kind::Label, .container = 1},
    };
    // A menu entry of level 1 needs a level 0 entry before it to belong to.
    constexpr ControlDef kOrphanItem[] = {
        {.name = "w", .kind = Kind::Window, .height = 5, .width = 10},
        {.name = "i", .kind = Kind::Menu, .caption = "&Item", .menuLevel = 1},
    };
    // The table has 16 entries, numbered 0 to 15, so 70 refers to no control.
    constexpr Binding kBadBinding[] = {{70, Event::Click, [](EventArgs&) {}}};
    const WindowDef defs[] = {
        {kNoWindow, {}}, {kLateContainer, {}}, {kLabelContainer, {}}, {kOrphanItem, {}},
        {kTestWindow, kBadBinding},
    };
    for (const WindowDef& d : defs) EXPECT_THROW(LoadWindow(d), Error);
    // A refused definition must leave nothing behind, including the last one, whose control table
    // is valid and only its binding is bad.
    EXPECT_EQ(LoadedWindowCount(), 0);
}

}  // namespace
}  // namespace qb::forms

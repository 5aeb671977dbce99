// Combo box as a drop-down list: the closed box, Up/Down on the closed box,
// the keys that open the list, moving and choosing in the open list, the
// mouse, and where the list drops.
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

// Drives two drop-down combo boxes by key and mouse and checks the selection, the Click events and
// the cells drawn. The fixture fills both with the same six items, selects the fourth in
// SpeedCombo and shows the window; the tests then mostly act on SpeedCombo, which has the focus
// from the start. Whether its list is open is read from the screen, so the fixed rows and columns
// in the tests depend on the layout in kDef. The enumerators are positions in kDef and must follow
// its order.
enum : int { kWin, kSpeed, kLow, kOther };

// Row 4 for SpeedCombo comes from window top 2, one row of border and control top 1. LowCombo, at
// top 16, lands on row 19, low enough that its list has to open upwards. Other begins at column
// 31, clear of the list.
constexpr ControlDef kDef[] = {
    {.name = "frmCombo", .kind = Kind::Window, .top = 2, .left = 10, .height = 20, .width = 40,
     .backColor = 7, .foreColor = 0, .caption = "Combo", .controlBox = false},
    {.name = "SpeedCombo", .kind = Kind::ComboBox, .tabStop = true, .top = 1, .left = 2, .height = 1,
     .width = 8, .tabIndex = 0},
    {.name = "LowCombo", .kind = Kind::ComboBox, .tabStop = true, .top = 16, .left = 2, .height = 1,
     .width = 8, .tabIndex = 1},
    {.name = "Other", .kind = Kind::CommandButton, .tabStop = true, .top = 1, .left = 20, .height = 1,
     .width = 8, .tabIndex = 2, .caption = "Other"},
};

// Counts Click events of SpeedCombo alone; the other controls have no handler.
int gClicks = 0;
constexpr Binding kBindings[] = {{kSpeed, Event::Click, [](EventArgs&) { ++gClicks; }}};

// The order matters: index 3 is "2400", "300" in first place is what ListOpen looks for, and
// "9600" is the only item the key 9 can match.
constexpr const char* kSpeeds[] = {"300", "600", "1200", "2400", "4800", "9600"};

// The closed SpeedCombo is on screen row 4, columns 13 to 20 (arrow at 20);
// its list drops in a frame from row 5 (columns 12 to 21), items from row 6.
class FormsCombo : public qb::testing::HeadlessWindowTest {
protected:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        w = LoadWindow(WindowDef{kDef, kBindings});
        for (const char* s : kSpeeds) AddItem(C(kSpeed), s);
        for (const char* s : kSpeeds) AddItem(C(kLow), s);
        SetListIndex(C(kSpeed), 3);
        // Showing the window gives SpeedCombo, tabIndex 0, the focus, so tests can send keys
        // without calling SetFocus.
        Show(w);
        DoEvents();
        gClicks = 0;
    }
    // Looks for the first item on the first list row, so it holds only for SpeedCombo with the
    // fixture's items and the list not scrolled.
    bool ListOpen() { return hl::Span(6, 13, 3) == "300"; }
};

TEST_F(FormsCombo, ClosedBoxShowsTheSelectedItem) {
    // The arrow takes the last of the eight cells, which leaves seven for the item's text.
    EXPECT_EQ(hl::Span(4, 13, 8), "2400   ↓");
    EXPECT_EQ(Text(C(kSpeed)), "2400");
    SetListIndex(C(kSpeed), -1);
    EXPECT_EQ(hl::Span(4, 13, 8), "       ↓");
    EXPECT_EQ(Text(C(kSpeed)), "");
    EXPECT_EQ(gClicks, 0) << "setting ListIndex from code raises no Click";
}

TEST_F(FormsCombo, UpAndDownChangeTheSelectionWhileClosed) {
    struct Case {
        int start;
        int key;
        int expected;
    };
    // The ends stop rather than wrap: Down at 5 stays at 5. With nothing selected, Down picks item
    // 0, and a typed 9 jumps to "9600" at index 5.
    const Case cases[] = {
        {3, kKeyDown, 4}, {3, kKeyUp, 2}, {5, kKeyDown, 5}, {0, kKeyUp, 0},
        {-1, kKeyDown, 0}, {3, kKeyHome, 0}, {1, kKeyEnd, 5}, {0, '9', 5},
    };
    for (const Case& c : cases) {
        SetListIndex(C(kSpeed), c.start);
        gClicks = 0;
        Key(c.key);
        EXPECT_EQ(ListIndex(C(kSpeed)), c.expected) << "from " << c.start << " key " << c.key;
        // A key raises Click only if the selection changed, so the two cases at the ends expect
        // none.
        EXPECT_EQ(gClicks, c.start == c.expected ? 0 : 1) << "from " << c.start << " key " << c.key;
        EXPECT_FALSE(ListOpen());
    }
}

TEST_F(FormsCombo, KeysThatOpenTheList) {
    struct Case {
        const char* what;
        int code, shift;
    };
    for (Case c : {Case{"Alt+Down", kKeyDown, kAltMask}, Case{"F4", kKeyF1 + 3, 0},
                   Case{"Enter", kKeyEnter, 0}, Case{"Space", kKeySpace, 0}}) {
        Key(c.code, c.shift);
        EXPECT_TRUE(ListOpen()) << c.what;
        // Closing with Esc lets the next case start from a closed box; in an open list Enter would
        // choose instead of open.
        Key(kKeyEscape);
        EXPECT_FALSE(ListOpen()) << c.what;
    }
}

TEST_F(FormsCombo, OpenListMovesAHighlightAndEnterChooses) {
    Key(kKeyEnter);
    std::vector<std::string> rows;
    for (int r = 6; r < 12; ++r) rows.push_back(hl::Span(r, 13, 8));
    EXPECT_EQ(rows, (std::vector<std::string>{"300     ", "600     ", "1200    ", "2400    ", "4800    ",
                                              "9600    "}));
    // Index 3 is on row 6 + 3 = 9. Two presses of Down then take the highlight to row 11, index 5.
    EXPECT_EQ(hl::At(9, 13).bg, 0) << "the selected item is highlighted";
    EXPECT_EQ(hl::At(6, 13).bg, 15) << "the list in menu colours";
    Key(kKeyDown);
    Key(kKeyDown);
    EXPECT_EQ(ListIndex(C(kSpeed)), 3) << "moving the highlight does not choose";
    EXPECT_EQ(hl::At(11, 13).bg, 0);
    Key(kKeyEnter);
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(ListIndex(C(kSpeed)), 5);
    // One Click for the choice, none for the highlight's moves.
    EXPECT_EQ(gClicks, 1);
    EXPECT_EQ(hl::Span(4, 13, 8), "9600   ↓");
}

TEST_F(FormsCombo, OpenListIsAFramedShadowedBoxOverTheWindow) {
    Key(kKeyEnter);
    // Six items and two frame lines take rows 5 to 12.
    EXPECT_EQ(hl::Span(5, 12, 10), "┌────────┐");
    EXPECT_EQ(hl::Span(6, 12, 10), "│300     │");
    EXPECT_EQ(hl::Span(12, 12, 10), "└────────┘");
    for (int col : {12, 21}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(hl::At(6, col).bg, 15) << "the frame in menu colours";
        EXPECT_EQ(hl::At(6, col).fg, 0);
    }
    // The shadow: two columns right of the frame from its second row, and the
    // row under it from its third column; the window shows beside it.
    struct Place {
        int row, col;
        bool shaded;
    };
    // The frame covers rows 5 to 12 and columns 12 to 21, so the shadow is columns 22 and 23 from
    // row 6 to 13, and row 13 from column 14. The unshaded places lie just outside it: above at
    // 5,22, right at 6,24, left at 13,13 and below at 14,14.
    for (Place p : {Place{5, 22, false}, Place{6, 22, true}, Place{12, 23, true}, Place{13, 23, true},
                    Place{6, 24, false}, Place{13, 13, false}, Place{13, 14, true}, Place{14, 14, false}}) {
        SCOPED_TRACE(std::to_string(p.row) + "," + std::to_string(p.col));
        Cell cell = hl::At(p.row, p.col);
        EXPECT_EQ(cell.fg == 8 && cell.bg == 0, p.shaded) << int(cell.fg) << " on " << int(cell.bg);
    }
    Key(kKeyEscape);
    EXPECT_EQ(hl::At(6, 22).bg, 7) << "closed: the window again";
}

TEST_F(FormsCombo, EscClosesWithoutChoosing) {
    Key(kKeyEnter);
    // Moves the highlight to index 2, so that an Esc which chose it would show in ListIndex.
    Key(kKeyUp);
    Key(kKeyEscape);
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(ListIndex(C(kSpeed)), 3);
    EXPECT_EQ(gClicks, 0);
}

TEST_F(FormsCombo, TabClosesTheListAndMovesOn) {
    Key(kKeyEnter);
    Key(kKeyDown);
    // Unlike Enter, Tab drops the highlighted item: the highlight is on 4, but the selection stays
    // 3.
    Key(kKeyTab);
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(ListIndex(C(kSpeed)), 3);
    EXPECT_EQ(NameOf(Focused()), "LowCombo");
}

TEST_F(FormsCombo, Mouse) {
    hl::PushClick(4, 20);  // the arrow
    DoEvents();
    EXPECT_TRUE(ListOpen());
    hl::PushClick(6, 12);  // the list's frame: nothing happens
    DoEvents();
    EXPECT_TRUE(ListOpen());
    hl::PushClick(7, 15);  // "600"
    DoEvents();
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(ListIndex(C(kSpeed)), 1);
    EXPECT_EQ(gClicks, 1);
    // Both clicks are queued before either is served: the first opens the list and the second
    // closes it.
    hl::PushClick(4, 14);
    hl::PushClick(4, 14);  // a second click on the box closes the list
    DoEvents();
    EXPECT_FALSE(ListOpen());
    hl::PushClick(4, 14);
    hl::PushClick(4, 32);  // elsewhere: closes, and the click goes on to the button
    DoEvents();
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(NameOf(Focused()), "Other");
    EXPECT_EQ(ListIndex(C(kSpeed)), 1);
}

TEST_F(FormsCombo, ListDropsAboveWhenThereIsNoRoomBelow) {
    // LowCombo sits on screen row 19: six rows, the frame and the shadow do
    // not fit above the last row below it.
    SetFocus(C(kLow));
    Key(kKeyEnter);
    // The frame's bottom line is on row 18, directly above the box on 19. Six items fill rows 12
    // to 17, which puts the top line on row 11.
    EXPECT_EQ(hl::Span(11, 12, 10), "┌────────┐");
    EXPECT_EQ(hl::Span(12, 13, 4), "300 ");
    EXPECT_EQ(hl::Span(17, 13, 4), "9600");
    EXPECT_EQ(hl::Span(18, 12, 10), "└────────┘");
    EXPECT_EQ(hl::Span(19, 13, 8), "       ↓") << "nothing chosen yet";
}

TEST_F(FormsCombo, ListOfManyItemsScrolls) {
    ClearItems(C(kSpeed));
    EXPECT_EQ(ListIndex(C(kSpeed)), -1);
    for (int i = 0; i < 20; ++i) AddItem(C(kSpeed), "item" + std::to_string(i));
    EXPECT_EQ(ListCount(C(kSpeed)), 20);
    EXPECT_EQ(ListItem(C(kSpeed), 19), "item19");
    EXPECT_THROW(ListItem(C(kSpeed), 20), Error);
    // Clearing the items left nothing selected, so the list opens with item0 at the top.
    Key(kKeyEnter);
    EXPECT_EQ(hl::Span(6, 13, 8), "item0  ■") << "eight rows and a scroll bar";
    EXPECT_EQ(hl::Span(13, 13, 8), "item7  ░");
    Key(kKeyEnd);
    // End scrolls just far enough to bring item19 to the eighth and last row, and the scroll bar's
    // mark moves down with it.
    EXPECT_EQ(hl::Span(13, 13, 8), "item19 ■");
    Key(kKeyEnter);
    EXPECT_EQ(Text(C(kSpeed)), "item19");
}

}  // namespace
}  // namespace qb::forms

// Appearance settings (range rules, repaint), the text screen and the window
// display, and the desktop image taken from the text screen (setting 7 = 0).
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/error_of.h"
#include "support/headless_window.h"

namespace qb::forms {
namespace {

namespace hl = headless;
using qb::testing::ErrorOf;

// The frame's corner lands on screen cell (5, 10), and a control's position counts from the cell
// inside the frame. The button at top 1, left 1 is therefore drawn from row 5 + 1 + 1 = 7 and
// column 10 + 1 + 1 = 12, which the cells tested below rely on.
constexpr ControlDef kWin[] = {
    {.name = "frmW", .kind = Kind::Window, .top = 5, .left = 10, .height = 8, .width = 30,
     .backColor = 7, .foreColor = 0, .caption = "W"},
    {.name = "Btn", .kind = Kind::CommandButton, .top = 1, .left = 1, .height = 2, .width = 8, .caption = "B"},
};

class FormsAppearance : public qb::testing::HeadlessToolkitTest {};

// Tries limits from both sides: setting 0 takes 0 to 15 and setting 7 takes 0 to 255, while
// settings 3 and 15 also take values such as 12345 and 99. A refused value has to raise error 5
// and leave the old one in place.
TEST_F(FormsAppearance, RangeRules) {
    struct Case {
        int index, value;
        bool accepted;
    };
    const Case cases[] = {
        {0, 0, true},     {0, 15, true},     {0, 16, false},   {0, -1, false},  {17, 15, true},
        {16, 20, false},  {3, 12345, true},  {3, -7, true},    {15, 99, true},  {7, 0, true},
        {7, 255, true},   {7, 256, false},   {7, -1, false},   {18, 0, false},  {-1, 0, false},
        {5, 3, true},     {9, 300, false},
    };
    for (const Case& c : cases) {
        StartHeadless();
        // Reading a setting outside 0 to 17 raises error 5 as well, and this line stands outside
        // the try block, so such an index gets a plain 0.
        int before = c.index >= 0 && c.index <= 17 ? Appearance(c.index) : 0;
        try {
            SetAppearance(c.index, c.value);
            EXPECT_TRUE(c.accepted) << c.index << " = " << c.value;
            EXPECT_EQ(Appearance(c.index), c.value);
        } catch (const Error& e) {
            EXPECT_FALSE(c.accepted) << c.index << " = " << c.value;
            EXPECT_EQ(e.number(), 5);
            if (c.index >= 0 && c.index <= 17) {
                EXPECT_EQ(Appearance(c.index), before) << "left as it was";
            }
        }
    }
    EXPECT_EQ(ErrorOf([] { Appearance(18); }), 5);
}

TEST_F(FormsAppearance, ChangesRepaint) {
    Show(LoadWindow(WindowDef{kWin, {}}));
    SetAppearance(5, 2);
    SetAppearance(6, 14);
    SetAppearance(7, '#');
    EXPECT_EQ(hl::At(0, 0).ch, '#');
    EXPECT_EQ(hl::At(0, 0).bg, 2);
    EXPECT_EQ(hl::At(0, 0).fg, 14);
    SetAppearance(16, 4);
    EXPECT_EQ(hl::At(5, 25).bg, 4) << "title bar";
    // Row 13 = 5 + 8 is the first row below the window. With the shadow gone the cell goes back to
    // the desktop's text colour, the 14 set above.
    EXPECT_EQ(hl::At(13, 20).fg, 8) << "shadow on";
    SetAppearance(3, 0);
    EXPECT_EQ(hl::At(13, 20).fg, 14) << "shadow off";
    // The button's face is 7 columns and a shadow column with the 3-D look,
    // all 8 columns without it.
    EXPECT_EQ(hl::Span(7, 12, 8), "   B   ▄");
    SetAppearance(15, 0);
    EXPECT_EQ(hl::Span(7, 12, 8), "   B    ");
    EXPECT_EQ(hl::Span(8, 12, 8), "        ");
    SetAppearance(4, 12);
    EXPECT_EQ(hl::At(7, 15).fg, 12) << "button text";
}

TEST_F(FormsAppearance, DesktopImageFromTheTextScreen) {
    HideDisplay();
    Cls();
    SetTextColor(2, 0);
    // Locate counts rows and columns from 1, the headless cells from 0, so text put at (9, 1) is
    // read back at (8, 0).
    Locate(9, 1);
    Print("logo");
    SetTextColor(7, 1);
    Locate(25, 77);
    Print("end");
    EXPECT_EQ(hl::Span(8, 0, 4), "logo") << "the text screen shows while the display is hidden";
    // Set while the display is still hidden, so ShowDisplay finds it and the desktop starts out as
    // what was printed above.
    SetAppearance(7, 0);
    ShowDisplay();
    EXPECT_EQ(Appearance(7), 0);
    EXPECT_EQ(hl::Span(8, 0, 5), "logo ");
    EXPECT_EQ(hl::At(8, 0).fg, 2);
    EXPECT_EQ(hl::Span(24, 76, 4), "end ") << "all 25 rows";
    EXPECT_EQ(hl::At(24, 76).bg, 1);
    // Later text does not reach the desktop.
    Locate(1, 1);
    Print("later");
    EXPECT_EQ(hl::Span(0, 0, 5), "     ");
    // Windows draw over the image; the rest of it stays.
    Show(LoadWindow(WindowDef{kWin, {}}));
    EXPECT_EQ(hl::Span(8, 0, 4), "logo");
    EXPECT_EQ(hl::Span(5, 10, 1), "┌");
    SetAppearance(7, 177);
    EXPECT_EQ(hl::Span(8, 0, 4), "▒▒▒▒") << "a fill character replaces the image";
}

TEST_F(FormsAppearance, TextScreenPrinting) {
    HideDisplay();
    SetTextColor(7, 0);
    Cls();
    // CR LF is one line break, and a lone CR or LF is one too, so the letters land in column 0 of
    // rows 0 to 3. Counting CR LF twice would put b on row 2.
    Print("a\r\nb\rc\nd");
    EXPECT_EQ(hl::Span(0, 0, 1) + hl::Span(1, 0, 1) + hl::Span(2, 0, 1) + hl::Span(3, 0, 1), "abcd");
    Locate(5, 79);
    Print("xyz");  // wraps at column 80
    EXPECT_EQ(hl::Span(4, 78, 2), "xy");
    EXPECT_EQ(hl::Span(5, 0, 1), "z");
    Locate(25, 1);
    // The line break on the last row scrolls the screen up by one: "bottom" moves from cell row 24
    // to 23, and b moves from row 1 to row 0, where a was.
    Print("bottom\r\nscrolled");
    EXPECT_EQ(hl::Span(23, 0, 6), "bottom");
    EXPECT_EQ(hl::Span(24, 0, 8), "scrolled");
    EXPECT_EQ(hl::Span(0, 0, 1), "b") << "the top row scrolled away";
    Print("\x01\x07");  // control bytes show as their glyphs
    EXPECT_EQ(hl::Span(24, 8, 2), "☺•");
    Cls();
    EXPECT_EQ(hl::Span(24, 0, 8), "        ");
    EXPECT_EQ(ErrorOf([] { Locate(0, 1); }), 5);
    EXPECT_EQ(ErrorOf([] { Locate(26, 1); }), 5);
    EXPECT_EQ(ErrorOf([] { Locate(1, 81); }), 5);
    EXPECT_EQ(ErrorOf([] { SetTextColor(16, 0); }), 5);
    EXPECT_EQ(ErrorOf([] { SetTextColor(7, -1); }), 5);
}

// The screen's last row holds only the desktop: 24 rows are enough.
TEST_F(FormsAppearance, ShowDisplayNeedsEightyByTwentyFour) {
    HideDisplay();
    // Sizes are rows, then columns: this one is a single column short, and 23 by 132 below is a
    // single row short.
    hl::SetTerminalSize(25, 79);
    EXPECT_EQ(ErrorOf([] { ShowDisplay(); }), 5);
    EXPECT_FALSE(DisplayShown());
    hl::SetTerminalSize(23, 132);
    EXPECT_EQ(ErrorOf([] { ShowDisplay(); }), 5);
    hl::SetTerminalSize(24, 80);
    ShowDisplay();
    EXPECT_TRUE(DisplayShown());
    HideDisplay();
    hl::SetTerminalSize(50, 132);
    ShowDisplay();
    EXPECT_TRUE(DisplayShown());
}

}  // namespace
}  // namespace qb::forms

// Labels (alignment, centring that rounds down, wrapping at the width, line
// ends, as many lines as the label is high), text measurement, and picture
// boxes (print position, no line break, clipping at the inner edge, clear).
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

// A bare window whose client area starts at screen (1, 1).
constexpr ControlDef kBare[] = {
    {.name = "frmBare", .kind = Kind::Window, .top = 0, .left = 0, .height = 20, .width = 70,
     .backColor = 7, .foreColor = 0, .controlBox = false},
    {.name = "Text", .kind = Kind::Label, .top = 0, .left = 0, .height = 1, .width = 10},
    {.name = "Pic", .kind = Kind::PictureBox, .top = 8, .left = 0, .height = 3, .width = 12,
     .foreColor = 14, .borderStyle = 1},
    {.name = "Flat", .kind = Kind::PictureBox, .top = 12, .left = 0, .height = 2, .width = 6},
};

class FormsLabelPicture : public qb::testing::HeadlessWindowTest {
protected:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        Open(WindowDef{kBare, {}});
    }
    Ctl C(const char* name) { return Find(w, name); }
    std::vector<std::string> LabelRows(int rows, int width) {
        std::vector<std::string> out;
        for (int r = 0; r < rows; ++r) out.push_back(hl::Span(1 + r, 1, width));
        return out;
    }
};

TEST_F(FormsLabelPicture, AlignmentAndCentring) {
    struct Case {
        int width, alignment;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {8, kAlignCenter, " 0", "    0   "},          // (8 - 2) / 2 = 3 columns in
        {10, kAlignCenter, " 0", "     0    "},       // 4 columns in
        {10, kAlignCenter, "MAX RETRY", "MAX RETRY "},  // (10 - 9) / 2 rounds down to 0
        {10, kAlignCenter, "RETRY", "  RETRY   "},
        {10, kAlignLeft, "abc", "abc       "},
        {10, kAlignRight, "abc", "       abc"},
        {4, kAlignCenter, "toolong", "tool"},          // cut at the width, on one row
        {6, kAlignLeft, "R&D", "R&D   "},                // a label shows "&" as it is
    };
    for (const Case& c : cases) {
        Ctl label = C("Text");
        Set(label, "Width", c.width);
        Set(label, "Alignment", c.alignment);
        SetCaption(label, c.text);
        EXPECT_EQ(hl::Span(1, 1, c.width), c.shown) << "\"" << c.text << "\" in " << c.width;
    }
}

TEST_F(FormsLabelPicture, WrappingAndLineEnds) {
    struct Case {
        int height, width, alignment;
        std::string text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {3, 6, kAlignLeft, "one\r\ntwo\rthree\nfour", {"one   ", "two   ", "three "}},
        {3, 4, kAlignLeft, "abcdefghij", {"abcd", "efgh", "ij  "}},
        {1, 10, kAlignLeft, "<IDAB>\r\n", {"<IDAB>    "}},  // a one-row label shows the first line
        {3, 6, kAlignLeft, "a\r\n\r\nb", {"a     ", "      ", "b     "}},
        {3, 6, kAlignCenter, "ab\r\nabcd\r\nabcdef", {"  ab  ", " abcd ", "abcdef"}},
        {2, 5, kAlignCenter, "abcdefg", {"abcde", " fg  "}},
    };
    for (const Case& c : cases) {
        Ctl label = C("Text");
        Move(label, 0, 0, c.width, c.height);
        Set(label, "Alignment", c.alignment);
        SetCaption(label, c.text);
        EXPECT_EQ(LabelRows(c.height, c.width), c.rows) << c.text;
        EXPECT_EQ(hl::Span(1 + c.height, 1, c.width), std::string(size_t(c.width), ' '))
            << c.text << ": nothing below the label";
    }
}

TEST_F(FormsLabelPicture, TextWidthAndHeight) {
    struct Case {
        const char* text;
        int width, height;
    };
    const Case cases[] = {
        {"", 0, 1}, {"abc", 3, 1}, {"ab\r\nabcd", 4, 2}, {"abc\r\n", 3, 2}, {"a\rbb\ncccc", 4, 3},
        {"\r\n\r\n", 0, 3}, {"x\n\r", 1, 3},  // LF then a lone CR: two line ends
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextWidth(c.text), c.width) << c.text;
        EXPECT_EQ(TextHeight(c.text), c.height) << c.text;
    }
}

TEST_F(FormsLabelPicture, PicturePrintsFromCurrentXYAndClipsAtTheInnerEdge) {
    Ctl pic = C("Pic");
    EXPECT_EQ(std::get<int32_t>(Get(pic, "ScaleWidth")), 10);
    EXPECT_EQ(std::get<int32_t>(Get(pic, "ScaleHeight")), 1);
    PicturePrint(pic, "ab");
    PicturePrint(pic, "cd");  // no line break: goes on after "ab"
    EXPECT_EQ(hl::Span(10, 1, 12), "│abcd      │");
    SetCurrentXY(pic, 0, 0);
    PicturePrint(pic, std::string(59, '\xB1'));  // a progress bar longer than the picture
    EXPECT_EQ(hl::Span(10, 1, 12), "│▒▒▒▒▒▒▒▒▒▒│");
    EXPECT_EQ(hl::Span(9, 1, 12), "┌──────────┐") << "the border is not overwritten";
    EXPECT_EQ(std::get<int32_t>(Get(pic, "CurrentX")), 59) << "CurrentX moves past the edge";
    EXPECT_EQ(hl::At(10, 2).fg, 14);
    SetForeColor(pic, 12);
    SetCurrentXY(pic, 8, 0);
    PicturePrint(pic, "xyz");
    EXPECT_EQ(hl::Span(10, 1, 12), "│▒▒▒▒▒▒▒▒xy│");
    EXPECT_EQ(hl::At(10, 10).fg, 12) << "printed in the ForeColor of its time";
    EXPECT_EQ(hl::At(10, 2).fg, 14) << "earlier text keeps its colour";
    SetCurrentXY(pic, 2, 1);  // below the only inner row
    PicturePrint(pic, "hidden");
    SetCurrentXY(pic, -3, 0);
    PicturePrint(pic, "abcd");  // the first three fall off the left edge
    EXPECT_EQ(hl::Span(10, 1, 12), "│d▒▒▒▒▒▒▒xy│");
}

TEST_F(FormsLabelPicture, PictureClearEmptiesItAndResetsThePosition) {
    Ctl pic = C("Pic");
    SetCurrentXY(pic, 3, 0);
    PicturePrint(pic, "abc");
    PictureClear(pic);
    EXPECT_EQ(std::get<int32_t>(Get(pic, "CurrentX")), 0);
    EXPECT_EQ(std::get<int32_t>(Get(pic, "CurrentY")), 0);
    EXPECT_EQ(hl::Span(10, 1, 12), "│          │");
    PicturePrint(pic, "z");
    EXPECT_EQ(hl::Span(10, 1, 12), "│z         │");
}

TEST_F(FormsLabelPicture, PictureWithoutBorderUsesItsWholeArea) {
    Ctl flat = C("Flat");
    EXPECT_EQ(std::get<int32_t>(Get(flat, "ScaleWidth")), 6);
    EXPECT_EQ(std::get<int32_t>(Get(flat, "ScaleHeight")), 2);
    SetCurrentXY(flat, 4, 1);
    PicturePrint(flat, "abcdef");
    EXPECT_EQ(hl::Span(13, 1, 7), "       ");
    EXPECT_EQ(hl::Span(14, 1, 7), "    ab ");
    // Made larger, it keeps what it showed.
    Move(flat, 0, 12, 8, 2);
    EXPECT_EQ(hl::Span(14, 1, 9), "    ab   ");
}

}  // namespace
}  // namespace qb::forms

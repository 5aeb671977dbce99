// Composition of the changed cells alone: after a label's new text or a
// picture's new cells only their rectangles are composed again, and the
// frame must still be the one a composition of the whole screen gives, with
// whatever lies over those cells (a frame around them, a child control, a
// window above and its shadow, the text screen while the windows are hidden).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "platform/forms/toolkit_state.h"
#include "support/headless_window.h"

namespace qb::forms {
namespace {

constexpr int kStatus = 2, kBar = 5;

constexpr ControlDef kUnder[] = {
    {.name = "frmUnder", .kind = Kind::Window, .top = 1, .left = 2, .height = 16, .width = 60,
     .backColor = 7, .foreColor = 0, .caption = "Under"},
    {.name = "Count", .kind = Kind::Label, .top = 1, .left = 2, .height = 2, .width = 12, .caption = " 0"},
    {.name = "Status", .kind = Kind::Frame, .top = 3, .left = 1, .height = 5, .width = 40, .caption = "&Status"},
    {.name = "BoardID", .kind = Kind::Label, .container = kStatus, .top = 1, .left = 30, .height = 1,
     .width = 14, .caption = "<ID01>", .alignment = kAlignRight},  // wider than the frame's inside
    {.name = "Note", .kind = Kind::Label, .top = 9, .left = 20, .height = 1, .width = 10},
    {.name = "Bar", .kind = Kind::PictureBox, .top = 10, .left = 1, .height = 3, .width = 50,
     .backColor = 1, .foreColor = 14, .borderStyle = 1},
    {.name = "Inside", .kind = Kind::Label, .container = kBar, .top = 0, .left = 20, .height = 1, .width = 6,
     .backColor = 4, .caption = "child"},
    // Apart from each other and from the rest: more changed rectangles than
    // a composition keeps apart.
    {.name = "Far1", .kind = Kind::Label, .top = 13, .left = 1, .height = 1, .width = 6},
    {.name = "Far2", .kind = Kind::Label, .top = 13, .left = 20, .height = 1, .width = 6},
    {.name = "Far3", .kind = Kind::Label, .top = 14, .left = 40, .height = 1, .width = 6},
};

// Shown over the right half of frmUnder: its border, client and shadow lie
// over Count's neighbours, BoardID and the bar.
constexpr ControlDef kOver[] = {
    {.name = "frmOver", .kind = Kind::Window, .top = 4, .left = 38, .height = 8, .width = 24,
     .backColor = 3, .foreColor = 15, .caption = "Over"},
    {.name = "Text", .kind = Kind::Label, .top = 1, .left = 1, .height = 1, .width = 20, .caption = "on top"},
};

class FormsCompose : public qb::testing::HeadlessWindowTest {
public:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        Open(WindowDef{kUnder, {}});
        over = LoadWindow(WindowDef{kOver, {}});
        DoEvents();
    }
    Ctl C(const char* name) { return Find(w, name); }
    Window over = -1;

    // The frame as the toolkit composed it, and then as it presented it
    // (only the rows composed again are compared and copied), against a
    // composition of the whole screen from the same state; the first
    // differing cell is named.
    static ::testing::AssertionResult AsComposedWhole() {
        const Frame& shown = detail::CurrentFrame();
        static Frame whole;
        detail::Compose(whole, detail::Rect{0, 0, kRows, kCols});
        if (auto composed = SameCells("composed", shown, whole); !composed) return composed;
        DrawPendingNow();
        return SameCells("presented", detail::Tk().presented, whole);
    }
    static ::testing::AssertionResult SameCells(const char* what, const Frame& shown, const Frame& whole) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const Cell& a = shown[r][c];
                const Cell& b = whole[r][c];
                if (a == b) continue;
                return ::testing::AssertionFailure()
                       << "cell (" << r << ", " << c << "): " << what << " byte " << int(a.ch) << " in " << int(a.fg)
                       << "/" << int(a.bg) << ", whole " << int(b.ch) << " in " << int(b.fg) << "/" << int(b.bg);
            }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(FormsCompose, ChangedCellsComposeAsTheWholeScreenWould) {
    struct Step {
        const char* what;
        std::function<void(FormsCompose&)> change;
    };
    const Step steps[] = {
        {"a longer counter", [](FormsCompose& t) { SetCaption(t.C("Count"), " 12345"); }},
        {"a shorter counter", [](FormsCompose& t) { SetCaption(t.C("Count"), " 1"); }},
        {"two lines", [](FormsCompose& t) { SetCaption(t.C("Count"), "one\r\ntwo lines cut at the width"); }},
        {"a label cut by its frame", [](FormsCompose& t) { SetCaption(t.C("BoardID"), "<ID99> and more"); }},
        {"an empty label", [](FormsCompose& t) { SetCaption(t.C("Note"), ""); }},
        {"the bar under its child",
         [](FormsCompose& t) {
             SetCurrentXY(t.C("Bar"), 0, 0);
             PicturePrint(t.C("Bar"), std::string(30, char(177)));
         }},
        {"the window above shown", [](FormsCompose& t) { Show(t.over); }},
        {"a label under the window above", [](FormsCompose& t) { SetCaption(t.C("BoardID"), "<ID07>"); }},
        {"the bar under the window and its shadow",
         [](FormsCompose& t) {
             SetCurrentXY(t.C("Bar"), 0, 1);
             PicturePrint(t.C("Bar"), std::string(48, 'x'));
         }},
        {"the window above's own label", [](FormsCompose& t) { SetCaption(Find(t.over, "Text"), "changed"); }},
        {"two labels far apart, one frame",
         [](FormsCompose& t) {
             SetCaption(t.C("Count"), " 7");
             PicturePrint(t.C("Bar"), "end");
         }},
        {"more changes far apart than are kept apart, one frame",
         [](FormsCompose& t) {
             SetCaption(t.C("Count"), " 10");
             SetCaption(t.C("BoardID"), "<ID11>");
             SetCaption(t.C("Note"), "note");
             SetCaption(t.C("Far1"), "one");
             SetCaption(t.C("Far2"), "two");
             SetCaption(t.C("Far3"), "three");
             SetCaption(Find(t.over, "Text"), "over");
             PicturePrint(t.C("Bar"), "more");
         }},
        {"changes that touch, one frame",
         [](FormsCompose& t) {
             SetCaption(t.C("Far1"), "1");
             SetCaption(t.C("Note"), "a longer note");
             SetCaption(t.C("Far2"), "2");
         }},
        {"the window above hidden", [](FormsCompose& t) { Hide(t.over); }},
        {"the bar cleared", [](FormsCompose& t) { PictureClear(t.C("Bar")); }},
        {"the windows hidden", [](FormsCompose&) { HideDisplay(); }},
        {"a label while the text screen shows", [](FormsCompose& t) { SetCaption(t.C("Count"), " 8"); }},
        {"the windows shown again", [](FormsCompose&) { ShowDisplay(); }},
        {"a label after the text screen", [](FormsCompose& t) { SetCaption(t.C("Count"), " 9"); }},
    };
    ASSERT_TRUE(AsComposedWhole()) << "before any change";
    for (const Step& step : steps) {
        step.change(*this);
        EXPECT_TRUE(AsComposedWhole()) << "after " << step.what;
    }
}

}  // namespace
}  // namespace qb::forms

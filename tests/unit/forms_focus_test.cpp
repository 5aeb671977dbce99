// Focus: tab order among enabled, visible tab stops; focus moving on when the
// focused control is disabled or hidden; Enter, Esc and the Default and
// Cancel buttons; the focus events and KeyUp.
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

enum : int { kWin, kFrame, kCombo, kOk, kCancel, kPic, kLabel, kNoStop, kAccess };

// Tab indexes on purpose out of definition order: Pic 1, Combo 2, Ok 3,
// Cancel 4, AccessBtn 5; NoStop is focusable but not a tab stop.
constexpr ControlDef kDef[] = {
    {.name = "frmFocus", .kind = Kind::Window, .top = 2, .left = 2, .height = 16, .width = 60,
     .backColor = 7, .foreColor = 0, .caption = "Focus"},
    {.name = "Box", .kind = Kind::Frame, .top = 0, .left = 0, .height = 4, .width = 20, .caption = "&Box"},
    {.name = "Combo", .kind = Kind::ComboBox, .container = kFrame, .tabStop = true, .top = 0, .left = 1,
     .height = 1, .width = 10, .tabIndex = 2},
    {.name = "Ok", .kind = Kind::CommandButton, .tabStop = true, .top = 5, .left = 1, .height = 2,
     .width = 10, .tabIndex = 3, .caption = "OK", .isDefault = true},
    {.name = "Cancel", .kind = Kind::CommandButton, .tabStop = true, .top = 5, .left = 14, .height = 2,
     .width = 10, .tabIndex = 4, .caption = "Cancel", .isCancel = true},
    {.name = "Pic", .kind = Kind::PictureBox, .tabStop = true, .top = 8, .left = 1, .height = 3,
     .width = 10, .tabIndex = 1, .borderStyle = 1},
    {.name = "Text", .kind = Kind::Label, .tabStop = true, .top = 12, .left = 1, .height = 1, .width = 10,
     .tabIndex = 0, .caption = "label"},
    {.name = "NoStop", .kind = Kind::CommandButton, .top = 5, .left = 30, .height = 2, .width = 10,
     .tabIndex = 6, .caption = "Quiet"},
    {.name = "AccessBtn", .kind = Kind::CommandButton, .tabStop = true, .top = 8, .left = 30, .height = 2,
     .width = 10, .tabIndex = 5, .caption = "&Press"},
};

std::vector<std::string> gLog;

void Log(EventArgs& a, const char* what) {
    std::string entry = NameOf(ByNumber(a.window, a.control)) + ":" + what;
    if (a.keyCode) entry += "(" + std::to_string(a.keyCode) + "," + std::to_string(a.shift) + ")";
    gLog.push_back(entry);
}

constexpr Binding kBindings[] = {
    {kCombo, Event::GotFocus, [](EventArgs& a) { Log(a, "GotFocus"); }},
    {kCombo, Event::LostFocus, [](EventArgs& a) { Log(a, "LostFocus"); }},
    {kCombo, Event::KeyUp, [](EventArgs& a) { Log(a, "KeyUp"); }},
    {kOk, Event::Click, [](EventArgs& a) { Log(a, "Click"); }},
    {kOk, Event::GotFocus, [](EventArgs& a) { Log(a, "GotFocus"); }},
    {kCancel, Event::Click, [](EventArgs& a) { Log(a, "Click"); }},
    {kAccess, Event::Click, [](EventArgs& a) { Log(a, "Click"); }},
    {kNoStop, Event::Click, [](EventArgs& a) { Log(a, "Click"); }},
};

class FormsFocus : public qb::testing::HeadlessWindowTest {
protected:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        Open(WindowDef{kDef, kBindings});
        DoEvents();
        gLog.clear();
    }
    std::string FocusName() {
        Ctl f = Focused();
        return f.window < 0 ? "" : NameOf(f);
    }
};

TEST_F(FormsFocus, TabWalksTabStopsByTabIndex) {
    EXPECT_EQ(FocusName(), "Pic") << "the first tab stop takes the focus on show";
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        Key(kKeyTab);
        order.push_back(FocusName());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Combo", "Ok", "Cancel", "AccessBtn", "Pic"}));
    Key(kKeyTab, kShiftMask);
    EXPECT_EQ(FocusName(), "AccessBtn");
    Key(kKeyTab, kShiftMask);
    EXPECT_EQ(FocusName(), "Cancel");
}

TEST_F(FormsFocus, DisabledAndHiddenControlsAreSkipped) {
    struct Case {
        const char* what;
        void (*change)(Window);
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"Ok disabled", [](Window x) { SetEnabled(ByNumber(x, kOk), false); },
         {"Combo", "Cancel", "AccessBtn", "Pic"}},
        {"Cancel hidden", [](Window x) { SetVisible(ByNumber(x, kCancel), false); },
         {"Combo", "Ok", "AccessBtn", "Pic"}},
        {"frame disabled", [](Window x) { SetEnabled(ByNumber(x, kFrame), false); },
         {"Ok", "Cancel", "AccessBtn", "Pic"}},
        {"tab stop off", [](Window x) { Set(ByNumber(x, kOk), "TabStop", 0); },
         {"Combo", "Cancel", "AccessBtn", "Pic"}},
    };
    for (const Case& c : cases) {
        StartHeadless();
        w = LoadWindow(WindowDef{kDef, kBindings});
        Show(w);
        c.change(w);
        std::vector<std::string> order;
        for (size_t i = 0; i < c.order.size(); ++i) {
            Key(kKeyTab);
            order.push_back(FocusName());
        }
        EXPECT_EQ(order, c.order) << c.what;
    }
}

TEST_F(FormsFocus, DisablingTheFocusedControlMovesTheFocusOn) {
    SetFocus(C(kOk));
    SetEnabled(C(kOk), false);
    EXPECT_EQ(FocusName(), "Cancel");
    SetVisible(C(kCancel), false);
    EXPECT_EQ(FocusName(), "AccessBtn");
    SetFocus(C(kCombo));
    SetEnabled(C(kFrame), false);  // the container goes, and the combo with it
    EXPECT_EQ(FocusName(), "AccessBtn") << "Ok and Cancel are out, so the next is AccessBtn";
    DoEvents();
    EXPECT_EQ(gLog, (std::vector<std::string>{"Ok:GotFocus", "Combo:GotFocus", "Combo:LostFocus"}));
}

TEST_F(FormsFocus, SetFocusRefusesControlsThatCannotTakeIt) {
    SetEnabled(C(kOk), false);
    for (int n : {kOk, kLabel, kFrame}) {
        try {
            SetFocus(C(n));
            ADD_FAILURE() << "focus given to " << n;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 5);
        }
    }
    SetFocus(C(kNoStop));  // not a tab stop, but it can hold the focus
    EXPECT_EQ(FocusName(), "NoStop");
}

TEST_F(FormsFocus, EnterAndEsc) {
    struct Case {
        int focus;
        int key;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {kPic, kKeyEnter, {"Ok:Click"}},          // the Default button
        {kPic, kKeyEscape, {"Cancel:Click"}},     // the Cancel button
        {kCancel, kKeyEnter, {"Cancel:Click"}},   // the focused button, not the Default one
        {kAccess, kKeySpace, {"AccessBtn:Click"}},
        {kCombo, kKeyEscape, {"Cancel:Click", "Combo:KeyUp(27,0)"}},
    };
    for (const Case& c : cases) {
        SetFocus(C(c.focus));
        DoEvents();
        gLog.clear();
        Key(c.key);
        EXPECT_EQ(gLog, c.log) << "focus " << c.focus << " key " << c.key;
    }
    SetEnabled(C(kOk), false);
    SetFocus(C(kPic));
    DoEvents();
    gLog.clear();
    Key(kKeyEnter);
    EXPECT_TRUE(gLog.empty()) << "a disabled Default button is not pressed";
}

TEST_F(FormsFocus, FocusEventsComeBeforeTheClickThatMovedTheFocus) {
    SetFocus(C(kCombo));
    DoEvents();
    gLog.clear();
    // Ok's face is at screen row 2 + 1 + 5 = 8, from column 2 + 1 + 1 = 4.
    hl::PushClick(8, 6);
    DoEvents();
    EXPECT_EQ(gLog, (std::vector<std::string>{"Combo:LostFocus", "Ok:GotFocus", "Ok:Click"}));
    EXPECT_EQ(FocusName(), "Ok");
}

TEST_F(FormsFocus, KeyUpFollowsEveryKeyOnTheFocusedControl) {
    SetFocus(C(kCombo));
    DoEvents();
    gLog.clear();
    Key('x');
    Key(kKeyDown, kShiftMask);
    Key(kKeyTab);  // the key's release lands on the control that has the focus then
    EXPECT_EQ(gLog, (std::vector<std::string>{"Combo:KeyUp(120,0)", "Combo:KeyUp(257,1)", "Combo:LostFocus",
                                              "Ok:GotFocus"}));
}

TEST_F(FormsFocus, AltAccessKeys) {
    Key('P', kAltMask);
    EXPECT_EQ(FocusName(), "AccessBtn");
    EXPECT_EQ(gLog, std::vector<std::string>{"AccessBtn:Click"});
    Key('B', kAltMask);  // a frame hands the focus to the first tab stop after it
    EXPECT_EQ(FocusName(), "Combo");
    gLog.clear();
    Key('p');  // a letter alone is just a key for the focused control
    EXPECT_EQ(gLog, std::vector<std::string>{"Combo:KeyUp(112,0)"});
}

// The focused button shows by shape (pointers either side of its caption)
// and by shade, so that it is plain to see without colours as well.
TEST_F(FormsFocus, FocusedButtonShowsItsCaptionHighlightedBetweenPointers) {
    // Ok's caption "OK" sits on row 8, centred in the 9-column face from column 4.
    int normal = hl::At(8, 8).fg;
    EXPECT_EQ(hl::Span(8, 4, 9), "   OK    ");
    SetFocus(C(kOk));
    EXPECT_EQ(hl::Span(8, 4, 9), " ► OK ◄  ");
    EXPECT_NE(hl::At(8, 8).fg, normal);
    EXPECT_EQ(hl::At(8, 5).fg, hl::At(8, 8).fg) << "the pointers in the caption's shade";
    EXPECT_EQ(hl::At(8, 8).bg, 7);
    SetFocus(C(kCancel));
    EXPECT_EQ(hl::Span(8, 4, 9), "   OK    ") << "the pointers go with the focus";
}

}  // namespace
}  // namespace qb::forms

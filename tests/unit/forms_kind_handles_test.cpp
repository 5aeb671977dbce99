// Handles of a known kind: made only for a control of that kind, and taking
// only the properties the kind has (the latter is checked when this file
// compiles).
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/forms.h"
#include "support/error_of.h"
#include "support/headless_window.h"

namespace qb::forms {
namespace {

enum : int { kWin, kName, kTick, kGo, kSpeeds, kBar };

constexpr ControlDef kDef[] = {
    {.name = "frmKinds", .kind = Kind::Window, .top = 2, .left = 2, .height = 10, .width = 40},
    {.name = "NameLabel", .kind = Kind::Label, .top = 0, .left = 0, .height = 1, .width = 10},
    {.name = "Tick", .kind = Kind::Timer},
    {.name = "GoCMDBt", .kind = Kind::CommandButton, .tabStop = true, .top = 2, .left = 0, .height = 2,
     .width = 8, .caption = "&Go"},
    {.name = "SpeedCombo", .kind = Kind::ComboBox, .tabStop = true, .top = 5, .left = 0, .height = 1,
     .width = 8},
    {.name = "Bar", .kind = Kind::PictureBox, .top = 7, .left = 0, .height = 1, .width = 20},
};

template <class Handle>
concept TakesCaption = requires(Handle h) { SetCaption(h, "x"); };
template <class Handle>
concept TakesListIndex = requires(Handle h) { SetListIndex(h, 0); };
template <class Handle>
concept TakesFocus = requires(Handle h) { SetFocus(h); };
template <class Handle>
concept TakesPrint = requires(Handle h) { PicturePrint(h, "x"); };

static_assert(TakesCaption<LabelCtl> && TakesCaption<ButtonCtl> && TakesCaption<MenuCtl>);
static_assert(!TakesCaption<TimerCtl> && !TakesCaption<ComboCtl> && !TakesCaption<PictureCtl>);
static_assert(TakesListIndex<ComboCtl> && !TakesListIndex<LabelCtl> && !TakesListIndex<ButtonCtl>);
static_assert(TakesFocus<ButtonCtl> && TakesFocus<ComboCtl>);
static_assert(!TakesFocus<LabelCtl> && !TakesFocus<TimerCtl> && !TakesFocus<MenuCtl>);
static_assert(TakesPrint<PictureCtl> && !TakesPrint<LabelCtl>);
// A value of the wrong type does not convert.
template <class Handle>
concept TakesNumberAsCaption = requires(Handle h) { SetCaption(h, 5); };
template <class Handle>
concept TakesTextAsListIndex = requires(Handle h) { SetListIndex(h, "2400"); };
static_assert(!TakesNumberAsCaption<LabelCtl> && !TakesTextAsListIndex<ComboCtl>);

class FormsKindHandles : public qb::testing::HeadlessWindowTest {};

TEST_F(FormsKindHandles, AHandleIsMadeOnlyForAControlOfItsKind) {
    Open(WindowDef{kDef, {}});
    struct Case {
        int control;
        Kind kind;
        bool made;
    };
    const Case cases[] = {
        {kName, Kind::Label, true},      {kName, Kind::CommandButton, false}, {kTick, Kind::Timer, true},
        {kTick, Kind::Label, false},     {kGo, Kind::CommandButton, true},    {kSpeeds, Kind::ComboBox, true},
        {kSpeeds, Kind::TextBox, false}, {kBar, Kind::PictureBox, true},      {kWin, Kind::Window, true},
        {kWin, Kind::Frame, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(C(c.control)) + " as kind " + std::to_string(int(c.kind)));
        int error = qb::testing::ErrorOf([&] { OfKind(C(c.control), c.kind); });
        EXPECT_EQ(error, c.made ? 0 : int(kErrIllegalFunctionCall));
    }
}

// Handles are kept for as long as the program runs: one kept from a window
// that has been unloaded must not reach the window loaded after it.
TEST_F(FormsKindHandles, AHandleFromAnUnloadedWindowIsRefused) {
    Open(WindowDef{kDef, {}});
    LabelCtl name(Find(w, "NameLabel"));
    ASSERT_TRUE(Unload(w));
    Open(WindowDef{kDef, {}});
    EXPECT_EQ(qb::testing::ErrorOf([&] { SetCaption(name, "x"); }), int(kErrIllegalFunctionCall));
    EXPECT_EQ(Caption(C(kName)), "");
}

}  // namespace
}  // namespace qb::forms

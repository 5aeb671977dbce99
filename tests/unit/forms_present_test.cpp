// Presentation: only changed cells go out, in one call per flush; flushes
// are capped in rate but the latest state is always shown soon after the last
// change; an idle toolkit presents nothing.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/headless_window.h"
#include "support/manual_clock.h"

namespace qb::forms {
namespace {

namespace hl = headless;

constexpr ControlDef kDef[] = {
    {.name = "frmP", .kind = Kind::Window, .top = 2, .left = 2, .height = 6, .width = 30, .caption = "P"},
    {.name = "Count", .kind = Kind::Label, .top = 0, .left = 0, .height = 1, .width = 10, .caption = "ab"},
};

class FormsPresent : public qb::testing::HeadlessWindowTest {
protected:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        Open(WindowDef{kDef, {}});
        Settle();
    }
    // Long enough after the last change for any pending flush to go out.
    void Settle() {
        qb::testing::manual_clock::Advance(1000);
        DoEvents();
    }
    Ctl Label() { return Find(w, "Count"); }
};

TEST_F(FormsPresent, TheFirstFrameIsDrawnWhole) {
    StartHeadless();
    EXPECT_EQ(hl::FramesPresented(), 1u);
    EXPECT_EQ(hl::CellsPresented(), 25u * 80u);
}

TEST_F(FormsPresent, AnIdleToolkitPresentsNothing) {
    uint64_t frames = hl::FramesPresented(), cells = hl::CellsPresented();
    for (int i = 0; i < 1000; ++i) DoEvents();
    WaitEvents(clock::NowMs() + 60'000);
    EXPECT_FALSE(WaitForKey(clock::NowMs() + 3'000));
    EXPECT_EQ(hl::FramesPresented(), frames);
    EXPECT_EQ(hl::CellsPresented(), cells);
}

TEST_F(FormsPresent, TenThousandChangesBetweenTwoFlushesPresentOneFrame) {
    SetCaption(Label(), "x");
    DoEvents();  // long after the last frame: this change goes out at once
    uint64_t frames = hl::FramesPresented();
    for (int i = 0; i < 10'000; ++i) {
        SetCaption(Label(), std::to_string(i));
        DoEvents();
    }
    EXPECT_EQ(hl::FramesPresented(), frames) << "within the same flush interval";
    uint64_t cells = hl::CellsPresented();
    // The pending flush has a deadline that a wait honours.
    WaitEvents(clock::NowMs() + 5'000);
    EXPECT_EQ(hl::FramesPresented(), frames + 1);
    EXPECT_EQ(hl::CellsPresented() - cells, 4u) << "\"x\" became \"9999\": four cells changed";
    EXPECT_EQ(hl::Span(3, 3, 4), "9999");
}

TEST_F(FormsPresent, OnlyChangedCellsArePresented) {
    uint64_t cells = hl::CellsPresented();
    SetCaption(Label(), "ax");
    Settle();
    EXPECT_EQ(hl::CellsPresented() - cells, 1u);
}

TEST_F(FormsPresent, AChangeUndoneBeforeTheFlushPresentsNothing) {
    uint64_t frames = hl::FramesPresented();
    SetCaption(Label(), "changed");
    SetCaption(Label(), "ab");
    Settle();
    EXPECT_EQ(hl::FramesPresented(), frames);
}

TEST_F(FormsPresent, AResizeRedrawsEverything) {
    uint64_t cells = hl::CellsPresented();
    hl::PushResize();
    DoEvents();
    Settle();
    EXPECT_EQ(hl::CellsPresented() - cells, 25u * 80u);
}

}  // namespace
}  // namespace qb::forms

// Drawing from a wait that serves no events: DrawPending keeps to the flush
// cap and says when the rest may go out; DrawPendingNow draws at once.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/manual_clock.h"

namespace qb::forms {
namespace {

namespace hl = headless;

constexpr ControlDef kDef[] = {
    {.name = "frmD", .kind = Kind::Window, .top = 2, .left = 2, .height = 6, .width = 30, .caption = "D"},
    {.name = "Count", .kind = Kind::Label, .top = 0, .left = 0, .height = 1, .width = 10, .caption = "0"},
};

constexpr int64_t kFrameMs = 16;  // the flush cap: a frame every 16 ms

// A window whose last frame went out at `drawnAt`, and a change made since.
class FormsDrawPending : public ::testing::Test {
protected:
    void SetUp() override {
        qb::testing::manual_clock::Install();
        StartHeadless();
        w = LoadWindow(WindowDef{kDef, {}});
        Show(w);
        qb::testing::manual_clock::Advance(1000);
        DoEvents();
        drawnAt = clock::NowMs();
        frames = hl::FramesPresented();
        qb::testing::manual_clock::Advance(5);
        SetCaption(Find(w, "Count"), "1");
    }
    void TearDown() override {
        Shutdown();
        qb::testing::manual_clock::Uninstall();
    }
    // The label as the terminal shows it (the headless screen composes the
    // current state, the frame count tells whether it went out).
    bool Drawn() const { return hl::FramesPresented() > frames; }

    Window w = -1;
    int64_t drawnAt = 0;
    uint64_t frames = 0;
};

TEST_F(FormsDrawPending, InsideTheFlushIntervalItSaysWhenTheChangeMayBeDrawn) {
    EXPECT_EQ(DrawPending(), drawnAt + kFrameMs);
    EXPECT_FALSE(Drawn());
    qb::testing::manual_clock::Set(drawnAt + kFrameMs);
    EXPECT_EQ(DrawPending(), INT64_MAX) << "nothing left to draw";
    EXPECT_TRUE(Drawn());
    EXPECT_EQ(hl::Span(3, 3, 1), "1");
    EXPECT_EQ(DrawPending(), INT64_MAX);
    EXPECT_EQ(hl::FramesPresented(), frames + 1) << "an unchanged screen is not drawn again";
}

TEST_F(FormsDrawPending, NowDrawsInsideTheIntervalAndStartsTheNextOne) {
    DrawPendingNow();
    EXPECT_TRUE(Drawn());
    SetCaption(Find(w, "Count"), "2");
    EXPECT_EQ(DrawPending(), clock::NowMs() + kFrameMs) << "the cap counts from the frame drawn now";
}

// Serving events between the steps of a piece of work leaves the program's
// own change to the next wait; what an event changed is drawn at once.
TEST_F(FormsDrawPending, DoEventsDrawLaterLeavesTheFrameToTheNextWait) {
    qb::testing::manual_clock::Set(drawnAt + kFrameMs);
    DoEventsDrawLater();
    EXPECT_FALSE(Drawn());
    EXPECT_EQ(DrawPending(), INT64_MAX);
    EXPECT_TRUE(Drawn());
    EXPECT_EQ(hl::Span(3, 3, 1), "1");

    frames = hl::FramesPresented();
    qb::testing::manual_clock::Advance(kFrameMs);
    SetCaption(Find(w, "Count"), "2");
    hl::PushResize();  // an event: the frame goes out with it
    DoEventsDrawLater();
    EXPECT_TRUE(Drawn());
}

TEST_F(FormsDrawPending, DrawsNothingWhenTheToolkitIsNotStarted) {
    Shutdown();
    EXPECT_EQ(DrawPending(), INT64_MAX);
    DrawPendingNow();
    StartHeadless();
}

}  // namespace
}  // namespace qb::forms

// Event processing and waits: timers on the manual clock (intervals, restart,
// no bursts, no re-entry), where handlers run, WaitEvents on a descriptor,
// WaitForKey, the event loop, and the bounds that keep a headless wait from
// hanging.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/headless_window.h"
#include "support/manual_clock.h"

namespace qb::forms {
namespace {

namespace hl = headless;

// Checks timers, waits and the event loop, nearly all on a manual clock that a wait moves forward
// instead of sleeping. Handlers log their name and the milliseconds since set-up, so a test can
// compare a whole timeline exactly. RunFor serves events up to a given time, and a test can hang
// extra work on T1's handler through gT1Extra to make it slow, yield or fail. The window is loaded
// but not shown: its timers run anyway, and tests that need the focus call Show. The enumerators
// are positions in kDef and must follow its order.
enum : int { kWin, kT1, kT2, kT0, kButton, kCombo };

// T1 runs from loading, T2 starts disabled, and T0 is enabled with an interval of 0. Combo has the
// lowest tabIndex, so it takes the focus although Quit is listed first. The & in "&Quit" makes
// Alt+Q press that button.
constexpr ControlDef kDef[] = {
    {.name = "frmT", .kind = Kind::Window, .top = 0, .left = 0, .height = 8, .width = 30, .caption = "T"},
    {.name = "T1", .kind = Kind::Timer, .interval = 100},
    {.name = "T2", .kind = Kind::Timer, .enabled = false, .interval = 50},
    {.name = "T0", .kind = Kind::Timer, .interval = 0},
    {.name = "Quit", .kind = Kind::CommandButton, .tabStop = true, .top = 1, .left = 1, .height = 2,
     .width = 8, .tabIndex = 1, .caption = "&Quit"},
    {.name = "Combo", .kind = Kind::ComboBox, .tabStop = true, .top = 4, .left = 1, .height = 1, .width = 8,
     .tabIndex = 0},
};

int64_t gStart = 0;
std::vector<std::string> gLog;
// A plain function pointer, so the lambdas put here cannot capture; they work through globals and
// static variables.
void (*gT1Extra)() = nullptr;
// How many runs of OnT1 are active now, and the most there have been at once; more than 1 would
// mean re-entry.
int gDepth = 0, gMaxDepth = 0;

// The time is relative to gStart, so an entry reads "T1@100" whatever the clock showed at set-up.
void Note(const char* what) { gLog.push_back(std::string(what) + "@" + std::to_string(clock::NowMs() - gStart)); }

// The tick is logged before the extra work, so its time is that of the handler's start even if the
// work moves the clock. An error thrown by gT1Extra skips the decrement of gDepth.
void OnT1(EventArgs&) {
    ++gDepth;
    gMaxDepth = std::max(gMaxDepth, gDepth);
    Note("T1");
    if (gT1Extra) gT1Extra();
    --gDepth;
}

constexpr Binding kBindings[] = {
    {kT1, Event::Timer, OnT1},
    {kT2, Event::Timer, [](EventArgs&) { Note("T2"); }},
    {kT0, Event::Timer, [](EventArgs&) { Note("T0"); }},
    {kButton, Event::Click, [](EventArgs& a) {
         Note("Quit");
         Unload(a.window);
     }},
    {kCombo, Event::GotFocus, [](EventArgs&) { Note("GotFocus"); }},
};

class FormsEvents : public qb::testing::HeadlessWindowTest {
protected:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        gLog.clear();
        gT1Extra = nullptr;
        gDepth = gMaxDepth = 0;
        // Taken just before loading, because T1's countdown starts when the window is loaded.
        gStart = clock::NowMs();
        w = LoadWindow(WindowDef{kDef, kBindings});
    }
    // Serve events until the manual clock reaches start + ms.
    void RunFor(int64_t ms) {
        // WaitEvents can return before its deadline, for example after a tick, hence the loop. A
        // tick due exactly at the end is still served.
        int64_t end = clock::NowMs() + ms;
        while (clock::NowMs() < end) WaitEvents(end);
    }
};

TEST_F(FormsEvents, TimerTicksEveryInterval) {
    RunFor(500);
    EXPECT_EQ(gLog, (std::vector<std::string>{"T1@100", "T1@200", "T1@300", "T1@400", "T1@500"}))
        << "a disabled timer and one with interval 0 never tick";
}

TEST_F(FormsEvents, EnablingAndSettingTheIntervalRestartTheCountdown) {
    RunFor(30);
    SetEnabled(C(kT2), true);  // T2 every 50 ms from now
    RunFor(20);
    // The interval keeps its value of 100, yet setting it restarts the countdown: T1 ticks at 150
    // instead of 100. T2, enabled at 30, ticks at 80 and 130, and both are stopped at 160.
    SetInterval(C(kT1), 100);  // T1 counts again from 50
    RunFor(110);
    SetEnabled(C(kT2), false);
    SetEnabled(C(kT1), false);
    RunFor(300);
    EXPECT_EQ(gLog, (std::vector<std::string>{"T2@80", "T2@130", "T1@150"}));
}

TEST_F(FormsEvents, MissedTicksFireOnceNotInABurst) {
    gT1Extra = [] {
        if (gLog.size() == 1) qb::testing::manual_clock::Advance(550);  // the handler takes five intervals and more
    };
    RunFor(800);
    EXPECT_EQ(gLog, (std::vector<std::string>{"T1@100", "T1@650", "T1@750"}));
}

TEST_F(FormsEvents, TimerHandlerIsNotReenteredWhileItYields) {
    SetEnabled(C(kT2), true);
    gT1Extra = [] {
        if (gLog.size() != 2) return;  // the first T1 tick (after T2@50)
        int64_t until = clock::NowMs() + 350;
        while (clock::NowMs() < until) WaitEvents(until);
        Note("T1 done");
    };
    // T1's handler waits from 100 to 450 while T2 keeps ticking every 50 ms inside it. T1's own
    // ticks are held back until the handler returns, then run once at 450.
    RunFor(500);
    EXPECT_EQ(gMaxDepth, 1);
    // T2's tick due at 100 with T1's runs inside T1's wait.
    std::vector<std::string> expected = {"T2@50",  "T1@100", "T2@100", "T2@150", "T2@200", "T2@250",
                                         "T2@300", "T2@350", "T2@400", "T2@450", "T1 done@450",
                                         "T1@450", "T2@500"};
    EXPECT_EQ(gLog, expected);
}

TEST_F(FormsEvents, TimedWaitOnADisabledTimer) {
    // The program's timed wait: interval, enable, serve events until the tick.
    static bool pending;
    // The handler stops its own timer, so there is one tick per wait; pending is static because
    // the lambda cannot capture it.
    constexpr Binding kWait[] = {{kT2, Event::Timer, [](EventArgs& a) {
                                      Ctl t = ByNumber(a.window, kT2);
                                      SetEnabled(t, false);
                                      SetInterval(t, 0);
                                      pending = false;
                                  }}};
    Window waiter = LoadWindow(WindowDef{kDef, kWait});
    Unload(w);
    pending = true;
    Ctl t = ByNumber(waiter, kT2);
    // Replaces T2's 50 ms while it is still disabled; the countdown starts with the enabling
    // below.
    SetInterval(t, 500);
    SetEnabled(t, true);
    int64_t began = clock::NowMs();
    while (pending) WaitEvents(INT64_MAX);
    EXPECT_EQ(clock::NowMs() - began, 500);
    EXPECT_FALSE(Enabled(t));
}

TEST_F(FormsEvents, HandlersRunOnlyInsideEventProcessing) {
    Show(w);  // the combo takes the focus: its GotFocus is queued
    EXPECT_TRUE(gLog.empty());
    qb::testing::manual_clock::Advance(250);  // T1 is due twice over
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(DoEvents(), 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"GotFocus@250", "T1@250"}));
    EXPECT_EQ(clock::NowMs() - gStart, 250) << "DoEvents never moves the clock";
}

TEST_F(FormsEvents, HandlerErrorsReachTheCaller) {
    static int calls;
    calls = 0;
    gT1Extra = [] {
        if (++calls == 1) Raise(57);
    };
    qb::testing::manual_clock::Advance(100);
    try {
        DoEvents();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 57);
    }
    gDepth = 0;
    RunFor(200);
    EXPECT_EQ(calls, 3) << "the timer goes on ticking after its handler failed";
}

TEST_F(FormsEvents, WaitEventsReturnsWhenTheDescriptorIsReadable) {
    Unload(w);  // no timers
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int64_t began = clock::NowMs();
    WaitEvents(began + 1000, fds[0]);
    EXPECT_EQ(clock::NowMs() - began, 1000) << "nothing to read: the wait ran to its deadline";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    // The deadline is far off, so an unchanged clock proves that the byte ended the wait.
    WaitEvents(began + 100'000, fds[0]);
    EXPECT_EQ(clock::NowMs() - began, 1000) << "readable: the wait returned at once";
    close(fds[0]);
    close(fds[1]);
    WaitEvents(began + 100'000, fds[0]);
    EXPECT_EQ(clock::NowMs() - began, 1000) << "a closed descriptor: back at once for the caller to see";
}

TEST_F(FormsEvents, WaitEventsWakesOnTheDescriptorInRealTime) {
    Unload(w);
    qb::testing::manual_clock::Uninstall();
    StartHeadless();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        (void)!write(fds[1], "x", 1);
    });
    int64_t deadline = clock::NowMs() + 20'000;
    WaitEvents(deadline, fds[0]);
    writer.join();
    pollfd p{fds[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << "returned because the byte came";
    EXPECT_LT(clock::NowMs(), deadline);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(FormsEvents, HeadlessWaitsNeverHang) {
    Unload(w);
    qb::testing::manual_clock::Advance(100);
    DoEvents();  // the last frame is out: nothing at all is pending
    int idle = 0;
    hl::OnIdle([&] { ++idle; });
    EXPECT_THROW(WaitEvents(INT64_MAX), hl::Stalled) << "no input, no deadline";
    EXPECT_EQ(idle, 1) << "the idle hook had its chance first";
    hl::OnIdle([&] { hl::PushKey('a'); });
    EXPECT_NO_THROW(WaitEvents(INT64_MAX));
    // A loop kept alive by a timer alone ends with an error too.
    Window again = LoadWindow(WindowDef{kDef, kBindings});
    Show(again);
    hl::OnIdle(nullptr);
    hl::SetIdleLimit(50);
    EXPECT_THROW(RunEventLoop(), hl::Stalled);
}

TEST_F(FormsEvents, WaitForKey) {
    hl::PushKey('k');
    EXPECT_TRUE(WaitForKey(clock::NowMs() + 3000));
    EXPECT_FALSE(hl::InputPending()) << "the key is consumed";
    EXPECT_EQ(clock::NowMs(), gStart);
    // Without a key the wait runs to its deadline and returns false; the tick due at that same
    // moment, 300, is still served.
    EXPECT_FALSE(WaitForKey(clock::NowMs() + 300));
    EXPECT_EQ(clock::NowMs() - gStart, 300);
    EXPECT_EQ(gLog, (std::vector<std::string>{"T1@100", "T1@200", "T1@300"})) << "timers tick meanwhile";
}

TEST_F(FormsEvents, EventLoopRunsWhileAWindowIsLoaded) {
    Show(w);
    SetEnabled(C(kT1), false);
    // Alt+Q is pushed once the loop has nothing to do. It presses Quit, whose handler unloads the
    // only window, and that ends the loop.
    hl::OnIdle([] { hl::PushKey('Q', kAltMask); });
    RunEventLoop();
    EXPECT_FALSE(IsLoaded(w));
    EXPECT_EQ(gLog, (std::vector<std::string>{"GotFocus@0", "Quit@0"}));
    EXPECT_EQ(DoEvents(), 0);
}

}  // namespace
}  // namespace qb::forms

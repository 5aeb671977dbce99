// Timers tick on the program's elapsed-time clock. A timer fires once its
// Interval has passed since it was enabled (or its interval set) or since its
// last tick; the next tick counts from the moment a tick fires, so ticks that
// were missed while handlers ran come as one tick, not a burst. A timer whose
// handler is still running is not fired again until it returns.
#include <algorithm>

#include "platform/clock.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {

template <typename F>
void ForTimers(F f) {
    for (auto& w : Tk().windows) {
        if (!w) continue;
        for (Control& c : w->controls)
            if (c.kind == Kind::Timer) f(*w, c);
    }
}

}  // namespace

void ArmTimer(Control& c) {
    c.due = c.enabled && c.interval > 0 ? clock::NowMs() + c.interval : kNever;
    Tk().timersChanged = true;
}

int64_t NextTimerDue() {
    Toolkit& tk = Tk();
    if (tk.timersChanged) {
        int64_t next = kNever;
        ForTimers([&](Win&, Control& c) {
            if (!c.timerRunning && !c.timerQueued) next = std::min(next, c.due);
        });
        tk.nextTimerDue = next;
        tk.timersChanged = false;
    }
    return tk.nextTimerDue;
}

bool QueueDueTimers(int64_t now) {
    if (NextTimerDue() > now) return false;
    bool queued = false;
    ForTimers([&](Win& w, Control& c) {
        if (c.timerRunning || c.timerQueued || c.due > now) return;
        c.due = now + c.interval;
        if (!HasHandler(w, c.number, Event::Timer)) return;
        c.timerQueued = true;
        Post(w.handle, c.number, Event::Timer);
        queued = true;
    });
    Tk().timersChanged = true;
    return queued;
}

void RunTimer(const Pending& p, Handler h, EventArgs& args) {
    Win* w = FindWin(p.window);
    Control& c = w->controls[size_t(p.control)];
    c.timerQueued = false;
    Tk().timersChanged = true;
    // Disabled (or set to 0) after the tick was queued: the tick is void.
    if (!c.enabled || c.interval <= 0) return;
    c.timerRunning = true;
    // The handler may unload the window; look it up again afterwards.
    struct Done {
        Window window;
        int number;
        ~Done() {
            if (Win* again = FindWin(window)) {
                again->controls[size_t(number)].timerRunning = false;
                Tk().timersChanged = true;
            }
        }
    } done{p.window, p.control};
    h(args);
}

}  // namespace qb::forms::detail

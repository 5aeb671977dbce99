// Event processing. DoEvents serves what is pending and never blocks; the
// waits (WaitEvents, WaitForKey, modal shows, message boxes, the event loop)
// wait on the toolkit's event loop (platform/common/event_loop.h), which
// serves the toolkit as one of its sources and otherwise sleeps on the
// terminal's input, the caller's descriptor and the next deadline (caller's,
// timer, pending flush). With the manual clock a sleep moves the clock to
// the deadline instead.
#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace detail {
namespace {

// Inputs served by one pass; the rest waits for the next pass so that a
// flood of input cannot starve timers and the screen.
constexpr int kInputsPerPass = 64;

void RequireStarted() {
    if (!Tk().started) throw Error(kErrIllegalFunctionCall, "the forms toolkit is not started");
}

// One pass: queued events, input, due timers, then the screen. Returns true
// when input was taken or a handler ran. `keyTaken` (WaitForKey) takes the
// first key instead of routing it. `exhausted` tells that no input is left.
// With `drawIdle` false a pass that served nothing leaves the screen to the
// next wait. With `sleepAsks` the pass is followed by a sleep that watches
// the terminal, which tells at once whether anything came from it: the
// terminal is asked only when a sleep saw it readable.
bool ServeOnce(bool* keyTaken, bool& exhausted, bool drawIdle = true, bool sleepAsks = false) {
    Toolkit& tk = Tk();
    bool served = DispatchQueue();
    exhausted = false;
    // The terminal is asked for input at most once a millisecond unless a
    // sleep saw it readable: transfer loops call DoEvents tens of thousands
    // of times a second, and each ask costs system calls.
    int64_t now = clock::NowMs();
    bool askInput = tk.headless || tk.inputSignalled || (!sleepAsks && now != tk.lastInputAskMs);
    if (askInput) {
        tk.lastInputAskMs = now;
        tk.inputSignalled = false;
    } else {
        exhausted = true;
    }
    for (int i = 0; askInput && i < kInputsPerPass; ++i) {
        if (!tk.backend) return served;  // a handler shut the toolkit down
        Input in;
        if (!tk.backend->ReadInput(in)) {
            exhausted = true;
            break;
        }
        tk.idleWaits = 0;
        served = true;
        if (keyTaken && in.type == Input::Type::Key) {
            *keyTaken = true;
            return true;
        }
        HandleInput(in);
        DispatchQueue();
    }
    if (!tk.backend) return served;
    if (askInput) now = clock::NowMs();
    if (QueueDueTimers(now)) {
        served = DispatchQueue() || served;
        now = clock::NowMs();  // the handlers took their time
    }
    if (served || drawIdle) FlushIfDue(now);
    return served;
}

}  // namespace

// ---- the toolkit as a source of the event loop -------------------------------

int ToolkitSource::Descriptor(events::Mode mode) {
    Toolkit& tk = Tk();
    if (!tk.started || !tk.backend) return -1;
    if (!events::IsQuiet(mode)) return tk.backend->InputFd();
    // A pause wakes for a stop signal until one has come; a drain does not:
    // the line is leaving either way, and the window acts on the signal at
    // the next serving wait.
    if (mode != events::Mode::Pause || StopSignalReceived() != 0) return -1;
    return StopSignalDescriptor();
}

int64_t ToolkitSource::Due(events::Mode mode) {
    Toolkit& tk = Tk();
    if (!tk.started) return kNever;
    int64_t now = clock::NowMs();
    if (events::IsQuiet(mode)) return FlushDeadline(now);
    return std::min(NextTimerDue(), FlushDeadline(now));
}

void ToolkitSource::Woken(events::Mode mode) {
    if (!events::IsQuiet(mode)) Tk().inputSignalled = true;
}

// A sleep that watched the terminal and found nothing in it counts as an
// ask: the pass that follows it need not ask again.
void ToolkitSource::Watched(events::Mode mode) {
    if (!events::IsQuiet(mode)) Tk().lastInputAskMs = clock::NowMs();
}

events::Served ToolkitSource::Serve(const events::Pass& pass) {
    Toolkit& tk = Tk();
    events::Served served;
    if (!tk.started) return served;
    if (events::IsQuiet(pass.mode)) {
        // The changes made before the wait show while it lasts.
        if (tk.backend) FlushIfDue(clock::NowMs());
        served.endsRun = StopSignalReceived() != 0;
        return served;
    }
    // Only the outermost wait of WaitForKey takes its key: a handler's own
    // wait (a message box it opens) routes keys as usual.
    bool* keyTarget = std::exchange(tk.keyTarget, nullptr);
    struct Restore {
        bool* target;
        ~Restore() { Tk().keyTarget = target; }
    } restore{keyTarget};
    bool exhausted = false;
    // Before a sleep the terminal is not asked: the sleep watches it.
    bool sleepsNext = pass.mode == events::Mode::Serving && !pass.last && clock::NowMs() < pass.deadlineMs &&
                      tk.backend && tk.backend->InputFd() >= 0;
    served.any = ServeOnce(keyTarget, exhausted, pass.mode != events::Mode::Pending, sleepsNext);
    // A handler that shut the toolkit down ends the wait: its caller looks.
    if (!tk.backend) served.any = true;
    served.more = !exhausted;
    return served;
}

// Bounds for scripted runs: a timer alone keeping a loop alive, a hook that
// keeps supplying input that never ends the wait, or a wait that nothing can
// end.
bool ToolkitSource::BeforeSleep(int64_t wakeMs) {
    Toolkit& tk = Tk();
    if (!tk.started) return false;
    if (tk.beforeIdleWait) {
        if (++tk.hookCalls > tk.idleLimit * 10) RaiseStalled("the idle hook was called too often");
        if (tk.beforeIdleWait()) return true;  // input was supplied
        if (++tk.idleWaits > tk.idleLimit) RaiseStalled("waits kept finding no input");
    }
    if (tk.headless && wakeMs == kNever) RaiseStalled("a wait with no input and no deadline");
    return false;
}
}  // namespace detail

using namespace detail;

int DoEvents() {
    if (Tk().started) {
        bool exhausted;
        ServeOnce(nullptr, exhausted);
    }
    return LoadedCount();
}

int DoEventsDrawLater() {
    if (Tk().started) {
        bool exhausted;
        ServeOnce(nullptr, exhausted, false);
    }
    return LoadedCount();
}

int WaitEvents(int64_t deadlineMs, int fd) {
    RequireStarted();
    Tk().loop.WaitServing(deadlineMs, fd);
    return LoadedCount();
}

events::Loop& EventLoop() { return Tk().loop; }

void RunEventLoop() {
    RequireStarted();
    while (LoadedCount() > 0 && Tk().started) WaitEvents(kNever);
}

bool WaitForKey(int64_t deadlineMs) {
    RequireStarted();
    Toolkit& tk = Tk();
    bool key = false;
    struct Target {
        bool* was;
        ~Target() { Tk().keyTarget = was; }
    } target{std::exchange(tk.keyTarget, &key)};
    for (;;) {
        tk.loop.WaitServing(deadlineMs);
        if (key) return true;
        if (!tk.backend || clock::NowMs() >= deadlineMs) return false;
    }
}

void ShowModal(Window w) {
    RequireStarted();
    Show(w);
    Toolkit& tk = Tk();
    tk.modal.push_back(w);
    struct Pop {
        Window w;
        ~Pop() {
            auto& m = Tk().modal;
            auto it = std::find(m.rbegin(), m.rend(), w);
            if (it != m.rend()) m.erase(std::next(it).base());
        }
    } pop{w};
    for (;;) {
        Win* win = FindWin(w);
        if (!win || !win->shown || !tk.started) break;
        WaitEvents(kNever);
    }
}

}  // namespace qb::forms

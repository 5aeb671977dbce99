// Event processing. DoEvents serves what is pending and never blocks; the
// waits (WaitEvents, WaitForKey, modal shows, message boxes, the event loop)
// serve events and otherwise sleep in poll() on the terminal's input, the
// caller's descriptor and the next deadline (caller's, timer, pending flush).
// With the manual clock a sleep moves the clock to the deadline instead.
#include <poll.h>

#include <algorithm>
#include <cerrno>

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

// Sleeps until the deadline, input or `fd`; true when `fd` is readable.
bool Sleep(int64_t deadline, int fd) {
    Toolkit& tk = Tk();
    if (tk.beforeIdleWait) {
        // Bounds for scripted runs: a timer alone keeping a loop alive, or a
        // hook that keeps supplying input that never ends the wait.
        if (++tk.hookCalls > tk.idleLimit * 10) RaiseStalled("the idle hook was called too often");
        if (tk.beforeIdleWait()) return false;  // input was supplied
        if (++tk.idleWaits > tk.idleLimit) RaiseStalled("waits kept finding no input");
    }
    pollfd fds[2];
    nfds_t n = 0;
    int inputFd = tk.backend->InputFd();
    if (inputFd >= 0) fds[n++] = pollfd{inputFd, POLLIN, 0};
    if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    // Readable, at its end, or not a descriptor at all: each is for the caller
    // to look at now (waiting on a closed descriptor would spin).
    constexpr short kReady = POLLIN | POLLHUP | POLLERR | POLLNVAL;
    // What the poll saw: input for the next pass, and the caller's descriptor.
    auto seen = [&](int ready) {
        if (ready <= 0) return false;
        if (inputFd >= 0 && (fds[0].revents & kReady) != 0) tk.inputSignalled = true;
        return fd >= 0 && (fds[n - 1].revents & kReady) != 0;
    };
    bool manual = clock::IsManual();
    if (manual || (tk.headless && deadline == kNever)) {
        int ready = n > 0 ? poll(fds, n, 0) : 0;
        if (ready > 0) return seen(ready);
        if (deadline == kNever) {
            if (tk.headless) RaiseStalled("a wait with no input and no deadline");
            return seen(poll(fds, n, -1));
        }
        // Stop early where the clock's wake source (a fake device) says so.
        int64_t wake = clock::ManualWakeTime(deadline);
        if (clock::NowMs() < wake) clock::SetMs(wake);
        return false;
    }
    int timeout = -1;
    if (deadline != kNever) timeout = int(std::clamp<int64_t>(deadline - clock::NowMs(), 0, 1'000'000));
    // EINTR (a signal, a resize) simply ends the sleep; the caller loops.
    int ready = poll(n > 0 ? fds : nullptr, n, timeout);
    // A sleep that watched the terminal and found nothing in it counts as an
    // ask: the pass that follows it need not ask again.
    if (ready >= 0 && inputFd >= 0 && (fds[0].revents & kReady) == 0) tk.lastInputAskMs = clock::NowMs();
    return seen(ready);
}

int64_t WakeAt(int64_t deadline) {
    int64_t now = clock::NowMs();
    return std::min({deadline, NextTimerDue(), FlushDeadline(now)});
}

}  // namespace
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
    Toolkit& tk = Tk();
    for (;;) {
        bool exhausted;
        // Before a sleep the terminal is not asked: the sleep watches it.
        bool sleepsNext = clock::NowMs() < deadlineMs && tk.backend && tk.backend->InputFd() >= 0;
        bool served = ServeOnce(nullptr, exhausted, true, sleepsNext);
        if (!tk.backend) break;
        if (served || clock::NowMs() >= deadlineMs) break;
        if (!exhausted) continue;
        if (Sleep(WakeAt(deadlineMs), fd)) {
            // The terminal's input, seen with the caller's descriptor, is
            // served before the caller looks at its descriptor, as it is
            // when it was there before the sleep.
            if (tk.inputSignalled && tk.backend) ServeOnce(nullptr, exhausted);
            break;
        }
    }
    return LoadedCount();
}

void RunEventLoop() {
    RequireStarted();
    while (LoadedCount() > 0 && Tk().started) WaitEvents(kNever);
}

bool WaitForKey(int64_t deadlineMs) {
    RequireStarted();
    for (;;) {
        bool key = false, exhausted;
        ServeOnce(&key, exhausted);
        if (key) return true;
        if (!Tk().backend || clock::NowMs() >= deadlineMs) return false;
        if (exhausted) Sleep(WakeAt(deadlineMs), -1);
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

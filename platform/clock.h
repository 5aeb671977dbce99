// The program's elapsed-time clock.
//
// Every wait, time-out and timer reads this clock, never the wall clock, so
// waits run steadily across midnight and tests can replace it by a clock of
// their own (tests/support/manual_clock.h: one that only moves when told to,
// so long time-out sequences run instantly). What waits asks the clock it is
// given to sleep; it never asks which clock that is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <time.h>

struct pollfd;

namespace qb::clock {

inline constexpr int64_t kNever = INT64_MAX;

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds, and the same time in nanoseconds (the milliseconds are
    // it truncated).
    virtual int64_t NowMs() const = 0;
    virtual int64_t NowNs() const = 0;

    // Like poll(): sleeps until one of the `count` descriptors is ready or
    // wakeMs comes (kNever: no time), and returns how many are ready (0:
    // none, -1: a signal ended the sleep). `watched` tells whether the sleep
    // watched them for its length, so that the quiet ones stayed quiet that
    // long.
    virtual int Poll(pollfd* fds, std::size_t count, int64_t wakeMs, bool& watched) = 0;

    // Sleeps until deadlineMs, or until fd (when >= 0) is readable; true when
    // fd became readable. A clock that moves by itself only when waited on
    // may return at an earlier time it stops at: the caller looks again.
    virtual bool SleepUntilMs(int64_t deadlineMs, int fd) = 0;

    // Waits on `cv` (with `lk` held, released meanwhile) until the clock's
    // time reaches deadlineNs or the owner signals; the caller checks again.
    virtual void WaitUntilNs(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t deadlineNs) = 0;

    // One step of a transmit drain (platform/serial's QueuedPort), offered to
    // the clock before the port waits in real time its own way: false leaves
    // the step to the port (the real clock does). Either only the wire time
    // is left (until `untilMs`), or the device still holds bytes
    // (`deviceHolds`): then the port would look again after `stepMs` of real
    // time, and `settledMs` counts the real time the drain has given so.
    // `wakeFd` (when >= 0, the caller's wake descriptor) ends the drain: a
    // clock that takes the step looks at it first and, when it is readable,
    // sets `woken` and takes no step, and sets it too when it becomes
    // readable during the step. The step is taken with `lk` held, released
    // while it sleeps.
    struct DrainStep {
        int64_t untilMs;
        int wakeFd;
        bool deviceHolds;
        int64_t stepMs;
        int64_t& settledMs;
        bool& woken;
    };
    virtual bool TakeDrainStep(std::unique_lock<std::mutex>& /*lk*/, std::condition_variable& /*cv*/,
                               const DrainStep& /*step*/) {
        return false;
    }
};

// The monotonic clock's reading in nanoseconds, whichever clock is
// installed: for what runs on real time (a port's background thread, a close's
// deadline, the trace's time stamps).
inline int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The monotonic clock.
Clock& Real();

// The clock the program runs on: the real one, unless a test has installed
// its own (nullptr puts the real one back). The installed clock is one
// pointer for the process because its readers are made before a test picks
// its clock and have no owner yet to be handed one: the forms toolkit's event
// loop lives in the toolkit's process-wide state, and the toolkit's timers
// and frames, the run's time-outs and a port opened before the test switched
// clocks all read it.
Clock& Installed();
void Install(Clock* clock);

// The installed clock's time and sleep (see Clock).
inline int64_t NowMs() { return Installed().NowMs(); }
inline bool SleepUntilMs(int64_t deadlineMs, int fd = -1) { return Installed().SleepUntilMs(deadlineMs, fd); }

}  // namespace qb::clock

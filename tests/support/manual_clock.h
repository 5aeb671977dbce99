// The tests' manual clock: a qb::clock::Clock that only moves when told to,
// or when the program waits on it (a wait moves it to its deadline at once),
// so long time-out sequences run instantly.
//
// One manual clock serves the test process; Install puts it in place of the
// real clock and Uninstall puts the real one back.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace qb::testing {

class ManualClock final : public clock::Clock {
public:
    // A source of an earlier wake-up time (a fake device with bytes
    // scheduled): a wait stops there instead of jumping to its own deadline.
    using WakeSource = int64_t (*)();

    int64_t NowMs() const override { return nowMs_.load(); }
    int64_t NowNs() const override { return nowMs_.load() * 1'000'000; }
    // What is ready now; otherwise the clock moves to the wake time (or the
    // wake source's earlier one) and nothing is ready. With no wake time it
    // blocks on the descriptors in real time.
    int Poll(pollfd* fds, std::size_t count, int64_t wakeMs, bool& watched) override;
    // Looks at fd, moves the clock to WakeTime(deadlineMs) and looks again.
    bool SleepUntilMs(int64_t deadlineMs, int fd) override;
    // Moves the clock to the deadline (rounded up to the millisecond).
    void WaitUntilNs(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t deadlineNs) override;
    // Only the wire time left: the clock moves to its end. Bytes still in the
    // device: a fake device's thread is given kSettleMs of real time in
    // steps of at most that to let go of them, then the clock moves to the
    // deadline.
    bool TakeDrainStep(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const DrainStep& step) override;

    void Set(int64_t ms) { nowMs_ = ms; }
    void Advance(int64_t ms) { nowMs_ += ms; }
    void SetWakeSource(WakeSource source) { wakeSource_ = source; }
    // The time a wait for `deadlineMs` moves the clock to: the deadline, the
    // wake source's earlier time, never back.
    int64_t WakeTime(int64_t deadlineMs) const;

    // How long a drain waits in real time for a device to let go of what it
    // holds (a peer's acknowledgement, a thread's hand-over) before it moves
    // the clock to its deadline.
    static constexpr int64_t kSettleMs = 20;

private:
    std::atomic<int64_t> nowMs_{0};
    std::atomic<WakeSource> wakeSource_{nullptr};
};

// The test process's manual clock, installed or not.
ManualClock& TheManualClock();

namespace manual_clock {
// Installs the manual clock at `startMs`.
void Install(int64_t startMs = 1'000'000);
// Puts the real clock back.
void Uninstall();
inline void Advance(int64_t ms) { TheManualClock().Advance(ms); }
inline void Set(int64_t ms) { TheManualClock().Set(ms); }
inline void SetWakeSource(ManualClock::WakeSource source) { TheManualClock().SetWakeSource(source); }
}  // namespace manual_clock

}  // namespace qb::testing

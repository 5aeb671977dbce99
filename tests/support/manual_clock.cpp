#include "support/manual_clock.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace qb::testing {
namespace {

bool Readable(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

}  // namespace

int64_t ManualClock::WakeTime(int64_t deadlineMs) const {
    WakeSource source = wakeSource_;
    if (source != nullptr) {
        int64_t wake = source();
        if (wake < deadlineMs) deadlineMs = wake;
    }
    int64_t now = nowMs_;
    return deadlineMs < now ? now : deadlineMs;
}

int ManualClock::Poll(pollfd* fds, std::size_t count, int64_t wakeMs, bool& watched) {
    watched = false;
    int ready = poll(fds, nfds_t(count), 0);
    if (ready > 0) return ready;
    if (wakeMs == clock::kNever) return poll(fds, nfds_t(count), -1);
    int64_t wake = WakeTime(wakeMs);
    if (nowMs_ < wake) nowMs_ = wake;
    return 0;
}

bool ManualClock::SleepUntilMs(int64_t deadlineMs, int fd) {
    if (Readable(fd)) return true;
    nowMs_ = WakeTime(deadlineMs);
    return Readable(fd);
}

void ManualClock::WaitUntilNs(std::unique_lock<std::mutex>& lk, std::condition_variable&, int64_t deadlineNs) {
    lk.unlock();
    SleepUntilMs((deadlineNs + 999'999) / 1'000'000, -1);
    lk.lock();
}

bool ManualClock::TakeDrainStep(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                                const DrainStep& step) {
    if (Readable(step.wakeFd)) {
        step.woken = true;
        return true;
    }
    if (step.deviceHolds && step.settledMs < kSettleMs) {
        int64_t stepMs = std::clamp<int64_t>(step.stepMs, 1, kSettleMs);
        cv.wait_for(lk, std::chrono::milliseconds(stepMs));
        step.settledMs += stepMs;
        return true;
    }
    lk.unlock();
    bool woken = SleepUntilMs(step.untilMs, step.wakeFd);
    lk.lock();
    if (woken) step.woken = true;
    return true;
}

ManualClock& TheManualClock() {
    static ManualClock manual;
    return manual;
}

namespace manual_clock {

void Install(int64_t startMs) {
    TheManualClock().Set(startMs);
    clock::Install(&TheManualClock());
}

void Uninstall() { clock::Install(nullptr); }

}  // namespace manual_clock

}  // namespace qb::testing

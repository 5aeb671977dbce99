#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

namespace qb::clock {
namespace {

int64_t MonotonicMs() { return MonotonicNs() / 1'000'000; }

bool PollFor(int fd, int timeoutMs) {
    if (fd < 0) {
        if (timeoutMs > 0) {
            timespec ts{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
            while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
        }
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    return r > 0;
}

class RealClock final : public Clock {
public:
    int64_t NowMs() const override { return MonotonicMs(); }
    int64_t NowNs() const override { return MonotonicNs(); }

    int Poll(pollfd* fds, std::size_t count, int64_t wakeMs, bool& watched) override {
        int timeout = -1;
        if (wakeMs != kNever) timeout = int(std::clamp<int64_t>(wakeMs - MonotonicMs(), 0, 1'000'000));
        watched = true;
        // EINTR (a signal, a resize) simply ends the sleep; the caller loops.
        return poll(fds, nfds_t(count), timeout);
    }

    bool SleepUntilMs(int64_t deadlineMs, int fd) override {
        for (;;) {
            int64_t left = deadlineMs - MonotonicMs();
            if (left <= 0) return fd >= 0 && PollFor(fd, 0);
            if (left > 1'000'000) left = 1'000'000;
            if (PollFor(fd, int(left))) return true;
        }
    }

    void WaitUntilNs(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t deadlineNs) override {
        // steady_clock is the monotonic clock NowNs() reads.
        cv.wait_until(lk, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)));
    }
};

// The one installed clock (clock.h says why there is one); null: the real
// one. Atomic: a port's background thread reads it too.
std::atomic<Clock*> gInstalled{nullptr};

}  // namespace

Clock& Real() {
    static RealClock real;
    return real;
}

Clock& Installed() {
    Clock* clock = gInstalled.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : Real();
}

void Install(Clock* clock) { gInstalled.store(clock, std::memory_order_release); }

}  // namespace qb::clock

/*
 * Takes the time from the monotonic system clock or from a settable counter, as one shared atomic
 * flag says. Sleeping follows the same flag: the real path blocks in nanosleep or poll until the
 * deadline, the manual path only moves the counter and checks the descriptor without blocking.
 */
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace qb::clock {
namespace {
std::atomic<bool> gManual{false};
std::atomic<int64_t> gManualMs{0};
std::atomic<WakeSource> gWakeSource{nullptr};

int64_t RealNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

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
}  // namespace

int64_t NowMs() { return gManual ? gManualMs.load() : RealNowMs(); }

void UseManual(int64_t startMs) {
    // The time is stored before the flag, so a thread that sees the manual clock on also sees its
    // start time.
    gManualMs = startMs;
    gManual = true;
}
void UseReal() { gManual = false; }
bool IsManual() { return gManual; }
void AdvanceMs(int64_t ms) { gManualMs += ms; }
void SetMs(int64_t ms) { gManualMs = ms; }

void SetManualWakeSource(WakeSource source) { gWakeSource = source; }

int64_t ManualWakeTime(int64_t deadlineMs) {
    WakeSource source = gWakeSource;
    if (source != nullptr) {
        int64_t wake = source();
        if (wake < deadlineMs) deadlineMs = wake;
    }
    // The clock never moves back: at 5000 with deadline 8000, a wake at 6000 gives 6000, one at
    // 4000 gives 5000.
    return deadlineMs < gManualMs ? gManualMs.load() : deadlineMs;
}

bool SleepUntilMs(int64_t deadlineMs, int fd) {
    if (gManual) {
        if (fd >= 0 && PollFor(fd, 0)) return true;
        gManualMs = ManualWakeTime(deadlineMs);
        return fd >= 0 && PollFor(fd, 0);
    }
    for (;;) {
        int64_t left = deadlineMs - RealNowMs();
        if (left <= 0) return fd >= 0 && PollFor(fd, 0);
        // Keeps the wait within an int; the loop measures again, so 2,500,000 ms takes three
        // waits.
        if (left > 1'000'000) left = 1'000'000;
        if (PollFor(fd, int(left))) return true;
        if (fd < 0) continue;
    }
}

}  // namespace qb::clock

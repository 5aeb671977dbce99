// Small pieces both transports (tty_port.cpp, net_port.cpp) share: the real
// monotonic clock that closes and network waits run on whatever qb::clock
// says, the caller's activity that decides who reads the device, the eventfds
// that signal a thread or the caller's poll(), and the rules of a read.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/serial/line_codec.h"

namespace qb::serial {

// Extra time a close grants queued bytes beyond their wire time.
constexpr int64_t kCloseGraceMs = 3000;

// How long the caller may stay away before a port's background thread takes
// over reception. Far below the time the kernel's buffer lasts at any speed
// here.
constexpr int64_t kHandoffMs = 20;

// When the caller last called the port: while it is active it reads the
// device itself, so an answer reaches it without a thread hop. Noted on every
// call, so the coarse clock (a few ms of resolution, a fraction of the cost).
class CallerActivity {
public:
    void Touch() { lastMs_.store(CoarseNowMs(), std::memory_order_relaxed); }
    int64_t QuietMs() const { return CoarseNowMs() - lastMs_.load(std::memory_order_relaxed); }

private:
    static int64_t CoarseNowMs() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    }
    std::atomic<int64_t> lastMs_{0};
};

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;

inline int64_t RealNowNs() { return clock::MonotonicNs(); }

inline int64_t RealNowMs() { return RealNowNs() / kNsPerMs; }

inline void DrainEventFd(int fd) {
    uint64_t v;
    while (read(fd, &v, sizeof v) < 0 && errno == EINTR) {}
}

// True when `fd` (>= 0) is readable, at its end or no descriptor: a caller's
// wake-up, looked at without waiting.
inline bool DescriptorReadable(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

inline void SignalEventFd(int fd) {
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {}
}

// Marks a drain (WaitTransmitted) for its length, however it ends.
class DrainScope {
public:
    explicit DrainScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~DrainScope() { flag_ = false; }
    DrainScope(const DrainScope&) = delete;
    DrainScope& operator=(const DrainScope&) = delete;

private:
    bool& flag_;
};

// The trace's note of bytes a drain dropped as early (platform/serial.h,
// ComWaitTransmitted).
inline std::string EarlyBytesNote(const std::string& device, std::size_t bytes) {
    return device + ": " + std::to_string(bytes) +
           " bytes received before the line had crossed the wire, dropped";
}

// The read rules, the same on every transport: a pending receive error (57,
// 69) is handed out first, once, and takes no byte; a device that has gone
// (24) is reported once nothing received before it went is left to take.
// Each returns the error to raise, 0 for none.

// Takes `n` bytes into `out` when the queue holds that many.
inline int TakeBytes(ReceiveQueue& rx, std::size_t n, bool gone, std::string& out) {
    int error = rx.TakeError();
    if (error == 0 && rx.count() >= n) out = rx.Take(n);
    else if (error == 0 && gone) error = kErrDeviceTimeout;
    return error;
}

// Appends every waiting byte to `into`; `count` says how many.
inline int TakeWaiting(ReceiveQueue& rx, bool gone, std::string& into, std::size_t& count) {
    int error = rx.TakeError();
    count = error == 0 ? rx.count() : 0;
    if (count > 0) into += rx.Take(count);
    else if (error == 0 && gone) error = kErrDeviceTimeout;
    return error;
}

}  // namespace qb::serial

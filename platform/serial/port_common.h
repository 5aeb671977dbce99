// Small pieces both transports (tty_port.cpp, net_port.cpp) share: the real
// monotonic clock that closes and network waits run on whatever qb::clock
// says, and the eventfds that signal a thread or the caller's poll().
#pragma once

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qb::serial {

// Extra time a close grants queued bytes beyond their wire time.
constexpr int64_t kCloseGraceMs = 3000;

inline int64_t RealNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

inline void DrainEventFd(int fd) {
    uint64_t v;
    while (read(fd, &v, sizeof v) < 0 && errno == EINTR) {}
}

inline void SignalEventFd(int fd) {
    uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {}
}

}  // namespace qb::serial

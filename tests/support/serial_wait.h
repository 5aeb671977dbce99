// Bounded waits on a serial channel for tests that talk to a real far end
// (a pseudo-terminal, a network serial server): they sleep on the channel's
// wait descriptor and give up after a time-out instead of hanging.
#pragma once

#include <poll.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "platform/serial.h"

namespace qb::testing {

inline int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// True when `fd` becomes readable within timeoutMs.
inline bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// Takes what arrives on `channel` until `n` bytes have come or timeoutMs has
// passed; returns what came. Receive errors propagate.
inline std::string ReadBytes(int channel, std::size_t n, int timeoutMs = 5000) {
    std::string got;
    int64_t deadline = MonotonicMs() + timeoutMs;
    int fd = serial::ComWaitDescriptor(channel);
    while (got.size() < n) {
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) break;
        if (serial::ComReadAvailable(channel, got) == 0) Readable(fd, int(left));
    }
    return got;
}

}  // namespace qb::testing

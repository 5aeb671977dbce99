// Monotonic time in nanoseconds for the board tool.
//
// Pacing at line speeds needs finer steps than milliseconds (a byte lasts
// about a millisecond at 9600 baud), so the tool keeps its own nanosecond
// time base on CLOCK_MONOTONIC.
#pragma once

#include <time.h>

#include <cstdint>
#include <limits>

namespace qb::board {

inline constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kNsPerMs = 1'000'000;

inline int64_t MonoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace qb::board

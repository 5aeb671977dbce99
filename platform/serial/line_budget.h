// What a line can carry: at most its speed, 10 bits (or the frame's) a byte.
// A device that sends faster than that (a program at the far end of a
// pseudo-terminal, a network server that floods) is read no faster than its
// line speed, so a flood costs the reader what a real line at that speed
// would, and the rest waits at the device (the writer of a pseudo-terminal
// or a socket is held back by the kernel).
//
// A bucket: what was not used accumulates up to `capacity` bytes (what the
// kernel's input buffer holds for a reader that looked away), so bursts up
// to that size pass at once and an answer is never held back.
//
// Time is the monotonic clock (the device's bytes arrive in real time).
// Not thread-safe; the port that owns it locks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/serial.h"
#include "platform/serial/line_codec.h"
#include "platform/serial/port_common.h"

namespace qb::serial {

class LineBudget {
public:
    // The smallest read a reader held back waits for: a flood is taken in
    // about twenty steps a second.
    static constexpr int64_t kStepNs = 50 * kNsPerMs;

    LineBudget(const PortOptions& options, std::size_t capacity)
        : nsPerByte_(std::max<int64_t>(1, int64_t(BitsPerCharacter(options)) * kNsPerSecond /
                                              std::max(options.baud, 1))),
          capacity_(int64_t(std::max<std::size_t>(capacity, 1))) {}

    // Bytes the device may deliver now.
    std::size_t Allowed(int64_t nowNs) const {
        int64_t owed = std::max<int64_t>(0, fullAtNs_ - nowNs);
        return std::size_t(std::max<int64_t>(0, capacity_ - (owed + nsPerByte_ - 1) / nsPerByte_));
    }
    // `bytes` were taken from the device at `nowNs`.
    void Took(std::size_t bytes, int64_t nowNs) {
        // Never owed more than a full bucket.
        int64_t owedUntil = std::max(fullAtNs_, nowNs) + int64_t(bytes) * nsPerByte_;
        fullAtNs_ = std::min(owedUntil, nowNs + capacity_ * nsPerByte_);
    }
    // When a reader held back (Allowed() == 0) may read a step's worth again.
    int64_t ResumeNs(int64_t nowNs) const {
        int64_t step = std::min(capacity_, std::max<int64_t>(1, kStepNs / nsPerByte_));
        return std::max(nowNs, fullAtNs_ - (capacity_ - step) * nsPerByte_);
    }

private:
    const int64_t nsPerByte_;
    const int64_t capacity_;
    int64_t fullAtNs_ = 0;  // when the bucket is full again
};

}  // namespace qb::serial

#include "platform/serial/wire_time.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/clock.h"
#include "platform/serial/line_codec.h"
#include "platform/serial/port_common.h"

namespace qb::serial {

// At least 1 baud, since Sent() divides by it.
WireTime::WireTime(const PortOptions& options)
    : bitsPerByte_(BitsPerCharacter(options)), baud_(std::max(options.baud, 1)) {}

int64_t WireTime::NowNs() { return clock::Installed().NowNs(); }

void WireTime::Sent(std::size_t bytes) {
    if (bytes == 0) return;
    // Rounded up, so that a byte is never taken as gone before its time;
    // double keeps huge totals at slow speeds from overflowing.
    double ns = std::ceil(double(bytes) * double(bitsPerByte_) * double(kNsPerSecond) / double(baud_));
    // Queues behind bytes still on the wire, or starts now after a gap, so idle time earns no
    // credit.
    idleAtNs_ = std::max(idleAtNs_, NowNs()) + int64_t(ns);
}

int64_t WireTime::BytesOnWire() const {
    int64_t left = idleAtNs_ - NowNs();
    if (left <= 0) return 0;
    double bytes = std::ceil(double(left) * double(baud_) / (double(bitsPerByte_) * double(kNsPerSecond)));
    return std::max<int64_t>(1, int64_t(bytes));
}

bool WireTime::Idle() const { return idleAtNs_ <= NowNs(); }

// Rounding down would wake a manual-clock sleeper while Idle() is still false: 2000001 ns gives 3
// ms, not 2.
int64_t WireTime::IdleAtMs() const { return (idleAtNs_ + kNsPerMs - 1) / kNsPerMs; }

void WireTime::SleepUntilIdle(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t limitMs) const {
    clock::Installed().WaitUntilNs(lk, cv, WakeNs(limitMs));
}

int64_t WireTime::WakeNs(int64_t limitMs) const {
    // A limit too large to convert to nanoseconds would overflow, so it counts as none.
    return limitMs >= INT64_MAX / kNsPerMs ? idleAtNs_ : std::min(idleAtNs_, limitMs * kNsPerMs);
}

}  // namespace qb::serial

// The wire-time rule every transport applies to "the transmit queue is
// empty": besides the driver or the socket holding nothing more, the bytes
// handed over must have had the time to cross the line at its speed. A
// pseudo-terminal or a socket takes a line at once, while the far end's
// serial port (a device server at 2400 baud, a paced board) needs its wire
// time for it; an answer wait that starts at the hand-over gives up on long
// lines that are still being sent.
//
// Bytes handed over while earlier ones are still on the wire queue behind
// them. Time is qb::clock's: on the manual clock it passes only when the
// clock is moved, which is what the waits built on it do.
//
// Not thread-safe; the port that owns it locks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/serial.h"

namespace qb::serial {

class WireTime {
public:
    explicit WireTime(const PortOptions& options);

    // `bytes` data bytes have just been handed to the driver or the socket.
    void Sent(std::size_t bytes);

    // Bytes whose wire time has not passed yet (rounded up): 0 exactly when
    // Idle().
    int64_t BytesOnWire() const;
    bool Idle() const;
    // The qb::clock time (rounded up to the millisecond) from which Idle()
    // holds; now or earlier when it holds already.
    int64_t IdleAtMs() const;

    // Forgets what was sent (output discarded, device gone).
    void Clear() { idleAtNs_ = 0; }

    // The qb::clock time in nanoseconds at which a sleep
    // until IdleAtMs() or `limitMs` (INT64_MAX: none), whichever comes first,
    // ends. To the nanosecond: a sleep rounded to whole milliseconds would add
    // half of one to every line.
    int64_t WakeNs(int64_t limitMs) const;

    // Sleeps, with `lk` released, until IdleAtMs() or `limitMs` on qb::clock,
    // whichever comes first, in `cv` (which the owner signals when the device
    // goes or output is dropped) as that clock waits on one. The caller checks
    // again afterwards.
    void SleepUntilIdle(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t limitMs) const;

private:
    // qb::clock in nanoseconds (NowMs() is it truncated).
    static int64_t NowNs();

    int64_t bitsPerByte_;
    int64_t baud_;
    int64_t idleAtNs_ = 0;  // when the last byte handed over leaves the wire
};

}  // namespace qb::serial

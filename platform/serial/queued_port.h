// The part of a port both transports (tty_port.cpp, net_port.cpp) share: the
// receive queue and the three reads with their rules, the caller's wait
// descriptor, and the stop of the background thread at close. The transport
// brings the device (a non-blocking descriptor) and PumpLocked, which moves
// what the device has into the queue.
//
// Threads: the caller's thread and the transport's background thread share
// everything under m_. The hot path stays on the caller's thread: its wait
// descriptor is an epoll set holding the device itself, so a poll() on it
// wakes on arriving bytes and the next read pumps them directly, and a
// blocked Read or a drain sleeps on the device and reads for itself. The
// background thread receives only while the caller is away
// (CallerAwayLocked), so that the queue's size and overflow rule hold
// between calls.
//
// The device is read no faster than its line carries (line_budget.h): while
// a flood has used up the line's budget, the device is held back, out of the
// caller's wait set and of every poll for input, until the background thread
// lets it in again (ResumeDeviceLocked), so that neither thread spins on a
// device that stays readable.
//
// Invariant: notifyFd_ is readable exactly when received bytes, a receive
// error, a device gone or a close is waiting for the caller
// (UpdateNotifyLocked); the wait descriptor besides while the device has
// bytes not yet read and is not held back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serial.h"
#include "platform/serial/line_budget.h"
#include "platform/serial/line_codec.h"
#include "platform/serial/port_common.h"

namespace qb::serial {

class QueuedPort : public Port {
public:
    // The device is read only when the queue is empty (or short of a Read's
    // count): a reader taking one byte at a time then costs one read() per
    // burst, not one per byte. Bytes that arrive meanwhile wait in the kernel
    // (the wait descriptor stays readable).
    int32_t ReceiveCount() final;
    std::string Read(int n) final;
    // Everything waiting, in one read of the device when the queue is empty.
    // The readiness signal is left as it was: what is pumped in is taken at
    // once, so a reader that takes every answer costs no eventfd traffic.
    std::size_t ReadAvailable(std::string& into) final;
    int WaitDescriptor() final { return epollFd_; }

protected:
    using Lock = std::unique_lock<std::mutex>;

    // What the kernel's input buffer holds for a reader that looked away: a
    // burst up to this size is read at once, whatever the line's speed.
    static constexpr std::size_t kDeviceBufferBytes = 4096;

    explicit QueuedPort(const PortOptions& options)
        : rx_(std::size_t(options.rxBufferSize)), budget_(options, kDeviceBufferBytes) {}

    // Bytes PumpLocked may take from the device now. 0 holds the device back
    // (HeldBackLocked) until its budget allows a step again.
    std::size_t AllowanceLocked();
    // PumpLocked took `bytes` from the device.
    void TookLocked(std::size_t bytes);
    bool HeldBackLocked() const { return heldBack_; }
    // For the background thread, on every pass: the device is let in again
    // once its budget allows. Returns a poll() time-out (ms, -1: none) no
    // later than `timeoutMs` and the moment that comes while it is held back.
    int ResumeDeviceLocked(int timeoutMs);

    // Moves what the device has into rx_ without blocking; at the device's
    // end or on an error, after what came before, sets gone_. m_ held.
    virtual void PumpLocked() = 0;
    // The detail of an error a read raises (57, 69, 24). m_ held.
    virtual std::string ReadErrorDetailLocked(int error) = 0;

    // The signals of device `fd`: raises 7 when no descriptor is left.
    void SetUpSignals(int fd);
    // Sleeps with m_ released on the device itself until `untilNs` passes on
    // the monotonic clock (kNoLimit: never), a close interrupts, the device
    // hangs up or, when `receiving`, it has bytes. The background thread
    // leaves the device to this caller meanwhile: what arrives reaches it
    // without a thread hop. Returns with m_ held again, true when the device
    // has something for the caller to pump.
    static constexpr int64_t kNoLimit = -1;
    bool SleepOnDeviceLocked(Lock& lk, int64_t untilNs, bool receiving);
    // The caller's drain (WaitTransmittedOrWoken) ends early once this is
    // readable: SleepOnDeviceLocked sleeps on it too and then sets
    // callerWoken_. -1: none. The waits that sleep elsewhere look at it at
    // least every kCallerLookMs.
    static constexpr int64_t kCallerLookMs = 250;
    int callerWakeFd_ = -1;
    bool callerWoken_ = false;
    bool CallerWokenLocked() {
        if (callerWakeFd_ >= 0 && !callerWoken_) callerWoken_ = DescriptorReadable(callerWakeFd_);
        return callerWoken_;
    }
    // For the length of a caller's drain.
    struct CallerWakeScope {
        CallerWakeScope(QueuedPort& port, int fd) : port_(port) {
            port_.callerWakeFd_ = fd;
            port_.callerWoken_ = false;
        }
        ~CallerWakeScope() {
            port_.callerWakeFd_ = -1;
            port_.callerWoken_ = false;
        }
        QueuedPort& port_;
    };
    // Close's part: no reader left sleeping on the device, `thread` ended.
    // Returns with m_ held again.
    void StopLocked(Lock& lk, std::thread& thread);
    void CloseSignals();

    void Touch() { caller_.Touch(); }
    int64_t CallerQuietMs() const { return caller_.QuietMs(); }
    // The caller has made no call for kHandoffMs and no Read sleeps: the
    // background thread receives.
    bool CallerAwayLocked() const { return !readerWaiting_ && caller_.QuietMs() >= kHandoffMs; }
    void UpdateNotifyLocked();

    std::mutex m_;
    std::condition_variable cv_;  // the transport's progress, the device gone, close
    ReceiveQueue rx_;
    int wakeFd_ = -1;              // wakes the background thread
    bool gone_ = false;            // the device is no longer usable
    bool readerWaiting_ = false;   // the caller sleeps on the device and reads for itself
    bool closing_ = false;
    bool closed_ = false;

private:
    void WatchDeviceLocked(bool watched);

    CallerActivity caller_;
    LineBudget budget_;
    bool heldBack_ = false;  // the device is out of the caller's wait set
    int deviceFd_ = -1;
    int notifyFd_ = -1;     // readable while something waits for the caller
    int interruptFd_ = -1;  // signalled at close: wakes a blocked Read
    int epollFd_ = -1;      // the caller's wait descriptor: the device + notifyFd_
    bool notified_ = false;  // notifyFd_ is signalled
};

}  // namespace qb::serial

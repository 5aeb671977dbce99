// The part of a port both transports (tty_port.cpp, net_port.cpp) share: the
// receive queue and the three reads with their rules, the caller's wait
// descriptor, the transmit queue with its room and the wire time of what was
// sent, the drain (with the early echoes it drops and the caller's wake
// descriptor), and the close sequence. The transport brings the device (a
// non-blocking descriptor) and says how bytes leave (SendLocked, the
// background thread), how "still queued" is read (StillQueuedLocked,
// PendingLocked), what moves the device in (PumpLocked) and how it is given
// back (ReleaseDevice).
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
#include "platform/serial/byte_ring.h"
#include "platform/serial/line_budget.h"
#include "platform/serial/line_codec.h"
#include "platform/serial/port_common.h"
#include "platform/serial/wire_time.h"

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

    // The transmit queue holds at most the TB size, what the device holds
    // (StillQueuedLocked) included: a write waits while that much is still on
    // its way.
    void Write(std::string_view bytes) final;
    int32_t TransmitFree() final;
    bool WaitTransmitted(int64_t deadlineMs) final { return WaitTransmittedOrWoken(deadlineMs, -1); }
    bool WaitTransmittedOrWoken(int64_t deadlineMs, int wakeFd) final;
    // What is queued here goes, with what the transport can still call back
    // (DiscardHeldLocked); what has left is on its way.
    void DiscardOutput() final;
    // Drains what is queued (real time: the wire time of what is pending and
    // a grace), then ends the background thread and gives the device back.
    void Close() final;

protected:
    using Lock = std::unique_lock<std::mutex>;

    // What the kernel's input buffer holds for a reader that looked away: a
    // burst up to this size is read at once, whatever the line's speed.
    static constexpr std::size_t kDeviceBufferBytes = 4096;

    explicit QueuedPort(const PortOptions& options)
        : rx_(std::size_t(options.rxBufferSize)),
          tx_(std::size_t(options.txBufferSize)),
          wire_(options),
          line_(options),
          budget_(options, kDeviceBufferBytes) {}

    // What the device (driver, socket) still holds of what was handed over.
    struct Queued {
        int64_t bytes;  // data bytes queued here and held by the device
        bool empty;     // nothing queued here, the device holds nothing more
    };

    // --- What each transport supplies (all with m_ held) ---

    // Raises when the port can take no call: closed (52), the device gone or
    // a line time-out (24).
    virtual void RaiseIfUnusableLocked() = 0;
    // Hands up to `n` bytes at `p` on (to the device or to tx_, waking the
    // background thread for what the device did not take); returns how many
    // it took. Room for `n` has been checked.
    virtual std::size_t SendLocked(const uint8_t* p, std::size_t n) = 0;
    virtual Queued StillQueuedLocked() = 0;
    // Bytes not yet across the line: queued here and, of those handed over,
    // whichever is more, what the device still holds or what the wire time
    // says is still on its way.
    virtual int64_t PendingLocked() = 0;
    // A drain's look again while the device holds `queuedBytes`, before the
    // deadline and the caller's look are applied.
    virtual int64_t QueuedStepMs(int64_t queuedBytes) = 0;
    // Only the wire time is left on the caller's real clock: a transport that
    // sleeps for it its own way does so until `deadlineMs` and returns true.
    virtual bool SleepOnWireLocked(Lock&, int64_t /*deadlineMs*/) { return false; }
    // The device still holds bytes, on the caller's real clock: a transport
    // that can sleep on the device for the next `stepMs` (woken by the
    // caller's descriptor, a close or a hang-up rather than by looking at
    // them every kCallerLookMs) does so and returns true.
    virtual bool SleepOnQueuedLocked(Lock&, int64_t /*stepMs*/) { return false; }
    // Whether an echo has to cross a real wire after the hand-over: then what
    // arrives during a drain before the wire time has passed is dropped.
    virtual bool EchoCrossesWire() const = 0;
    // The name the trace gives the device.
    virtual const std::string& TraceName() const = 0;
    // DiscardOutput's part for what the device holds that can still go.
    virtual void DiscardHeldLocked() {}
    // Close's part after the drain, before the background thread stops.
    virtual void BeforeStopLocked() {}
    // Gives the device back; `sent`: the close's drain ended with all sent.
    virtual void ReleaseDevice(bool sent) = 0;

    // During a drain, data that arrives while the line still crosses the
    // wire is no answer (platform/serial.h): PumpLocked drops it (and counts
    // it in dropped_) while this holds.
    bool DropsEarlyLocked() const { return draining_ && EchoCrossesWire() && !wire_.Idle(); }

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
    // Sleeps until nothing is queued, the device holds nothing more and the
    // wire time has passed (true), or the deadline passes; on the caller's
    // clock (which may be the manual one) or on the real clock (close).
    bool WaitSentLocked(Lock& lk, int64_t deadlineMs, bool callerClock);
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
    std::thread thread_;  // the transport's background thread

    // Under m_ (cv_ also tells of transmit progress).
    ByteRing tx_;              // data not yet handed to the device
    WireTime wire_;            // the wire time of what was handed over
    std::size_t dropped_ = 0;  // data bytes this drain dropped as early

private:
    // Close's part: no reader left sleeping on the device, the thread ended.
    // Returns with m_ held again.
    void StopLocked(Lock& lk);

    const PortOptions line_;
    bool draining_ = false;  // the caller waits in WaitTransmitted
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

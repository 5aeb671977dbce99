#include "platform/serial/queued_port.h"

#include <poll.h>
#include <time.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

#include "platform/errors.h"

namespace qb::serial {
void QueuedPort::SetUpSignals(int fd) {
    deviceFd_ = fd;
    notifyFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    interruptFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    if (notifyFd_ < 0 || wakeFd_ < 0 || interruptFd_ < 0 || epollFd_ < 0)
        throw Error(kErrOutOfMemory, "no descriptors left for the port");
    for (int watched : {fd, notifyFd_}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = watched;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, watched, &ev);
    }
}

void QueuedPort::CloseSignals() {
    for (int* fd : {&notifyFd_, &wakeFd_, &interruptFd_, &epollFd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

int32_t QueuedPort::ReceiveCount() {
    Lock lk(m_);
    Touch();
    if (rx_.count() == 0) {
        PumpLocked();
        UpdateNotifyLocked();
    }
    return int32_t(rx_.count());
}

std::string QueuedPort::Read(int n) {
    Lock lk(m_);
    Touch();
    for (;;) {
        // Tested on every pass, since a close can begin while the sleep below has m_ released.
        if (closed_ || closing_) Raise(kErrBadFileNameOrNumber);
        if (rx_.count() < std::size_t(n)) PumpLocked();
        std::string taken;
        int error = TakeBytes(rx_, std::size_t(n), gone_, taken);
        UpdateNotifyLocked();
        if (error != 0) throw Error(error, ReadErrorDetailLocked(error));
        if (taken.size() == std::size_t(n)) return taken;

        SleepOnDeviceLocked(lk, kNoLimit, true);
    }
}

// A device held back stays so until a step's worth may be read: letting it
// in at every byte the budget regains would wake the caller at every byte.
std::size_t QueuedPort::AllowanceLocked() {
    int64_t now = RealNowNs();
    if (heldBack_) {
        if (budget_.ResumeNs(now) > now) return 0;
        WatchDeviceLocked(true);
    }
    std::size_t allowed = budget_.Allowed(now);
    if (allowed == 0) {
        WatchDeviceLocked(false);
        SignalEventFd(wakeFd_);  // the background thread lets the device in again
    }
    return allowed;
}

void QueuedPort::TookLocked(std::size_t bytes) { budget_.Took(bytes, RealNowNs()); }

int QueuedPort::ResumeDeviceLocked(int timeoutMs) {
    if (!heldBack_) return timeoutMs;
    int64_t now = RealNowNs();
    int64_t resume = budget_.ResumeNs(now);
    if (resume <= now) {
        WatchDeviceLocked(true);
        return timeoutMs;
    }
    int leftMs = int((resume - now + kNsPerMs - 1) / kNsPerMs);
    return timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
}

void QueuedPort::WatchDeviceLocked(bool watched) {
    heldBack_ = !watched;
    epoll_event ev{};
    ev.events = watched ? uint32_t(EPOLLIN) : 0u;  // a hang-up is reported either way
    ev.data.fd = deviceFd_;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, deviceFd_, &ev);
}

bool QueuedPort::SleepOnDeviceLocked(Lock& lk, int64_t untilNs, bool receiving) {
    // A device held back is not looked at for input until it may be read.
    if (heldBack_) {
        int64_t resume = budget_.ResumeNs(RealNowNs());
        untilNs = untilNs == kNoLimit ? resume : std::min(untilNs, resume);
        receiving = false;
    }
    timespec timeout{};
    if (untilNs != kNoLimit) {
        int64_t leftNs = std::max<int64_t>(0, untilNs - RealNowNs());
        timeout = {time_t(leftNs / kNsPerSecond), long(leftNs % kNsPerSecond)};
    }
    readerWaiting_ = true;
    lk.unlock();
    pollfd fds[3] = {{deviceFd_, short(receiving ? POLLIN : 0), 0},
                     {interruptFd_, POLLIN, 0},
                     {callerWakeFd_, POLLIN, 0}};
    ppoll(fds, callerWakeFd_ >= 0 ? 3 : 2, untilNs == kNoLimit ? nullptr : &timeout, nullptr);
    lk.lock();
    if (fds[2].revents != 0 && callerWakeFd_ >= 0) callerWoken_ = true;
    readerWaiting_ = false;
    if (closing_) cv_.notify_all();  // Close waits until no reader sleeps on its descriptors
    Touch();
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

std::size_t QueuedPort::ReadAvailable(std::string& into) {
    Lock lk(m_);
    Touch();
    if (closed_ || closing_) Raise(kErrBadFileNameOrNumber);
    if (rx_.count() == 0) PumpLocked();
    std::size_t taken = 0;
    int error = TakeWaiting(rx_, gone_, into, taken);
    UpdateNotifyLocked();
    if (error != 0) throw Error(error, ReadErrorDetailLocked(error));
    return taken;
}

void QueuedPort::UpdateNotifyLocked() {
    bool want = rx_.Readable() || gone_ || closing_;
    // Signalling only on a change keeps the eventfd's counter at 0 or 1.
    if (want == notified_) return;
    if (want) SignalEventFd(notifyFd_);
    else DrainEventFd(notifyFd_);
    notified_ = want;
}

void QueuedPort::StopLocked(Lock& lk) {
    closing_ = true;
    SignalEventFd(wakeFd_);
    SignalEventFd(interruptFd_);
    UpdateNotifyLocked();
    cv_.notify_all();
    cv_.wait(lk, [this] { return !readerWaiting_; });
    lk.unlock();
    if (thread_.joinable()) thread_.join();
    lk.lock();
}

// --- Sending --------------------------------------------------------------------

void QueuedPort::Write(std::string_view bytes) {
    Lock lk(m_);
    Touch();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    for (;;) {
        RaiseIfUnusableLocked();
        if (left == 0) return;
        int64_t room = int64_t(tx_.capacity()) - StillQueuedLocked().bytes;
        if (room <= 0) {
            // Room comes as the background thread hands bytes on (it signals
            // cv_) or as the device lets go of what it holds (nothing signals
            // that: look again within the wire time).
            int64_t waitMs = std::clamp<int64_t>(WireTimeMs(line_, int64_t(left)), 1, 50);
            cv_.wait_for(lk, std::chrono::milliseconds(waitMs));
            continue;
        }
        std::size_t taken = SendLocked(p, std::min(left, std::size_t(room)));
        p += taken;
        left -= taken;
    }
}

int32_t QueuedPort::TransmitFree() {
    Lock lk(m_);
    Touch();
    RaiseIfUnusableLocked();
    return int32_t(std::max<int64_t>(0, int64_t(tx_.capacity()) - PendingLocked()));
}

bool QueuedPort::WaitSentLocked(Lock& lk, int64_t deadlineMs, bool callerClock) {
    int64_t settledMs = 0;  // a test's clock's count of its drain steps (Clock::DrainStep)
    for (;;) {
        RaiseIfUnusableLocked();
        Queued queued = StillQueuedLocked();
        if (queued.empty && wire_.Idle()) return true;
        int64_t now = callerClock ? clock::NowMs() : RealNowMs();
        if (now >= deadlineMs) return false;
        // The sleeps on the device and a test's clock watch the caller's
        // descriptor themselves; the other sleeps look at it before they
        // begin.
        if (callerClock && callerWoken_) return false;
        // The caller's clock may take the step its own way (a test's clock).
        clock::Clock& caller = clock::Installed();
        if (queued.empty) {
            // Only the wire time is left.
            int64_t untilMs = std::min(wire_.IdleAtMs(), deadlineMs);
            if (callerClock &&
                caller.TakeDrainStep(lk, cv_, {untilMs, callerWakeFd_, false, 0, settledMs, callerWoken_}))
                continue;
            if (callerClock && SleepOnWireLocked(lk, deadlineMs)) continue;
            if (callerClock && CallerWokenLocked()) return false;
            // It runs on qb::clock (a close's own deadline is real time and
            // does not bound it); the caller's wake-up is looked at between
            // steps.
            int64_t limitMs = callerClock ? deadlineMs : INT64_MAX;
            if (callerClock && callerWakeFd_ >= 0) limitMs = std::min(limitMs, now + kCallerLookMs);
            wire_.SleepUntilIdle(lk, cv_, limitMs);
            continue;
        }
        // Progress in sending wakes cv_; the device letting go signals
        // nothing, so look again after the transport's step.
        int64_t stepMs = QueuedStepMs(queued.bytes);
        if (callerClock &&
            caller.TakeDrainStep(lk, cv_, {deadlineMs, callerWakeFd_, true, stepMs, settledMs, callerWoken_}))
            continue;
        stepMs = std::clamp<int64_t>(stepMs, 1, deadlineMs - now);
        if (callerClock && SleepOnQueuedLocked(lk, stepMs)) continue;
        if (callerClock && CallerWokenLocked()) return false;
        if (callerClock && callerWakeFd_ >= 0) stepMs = std::min(stepMs, kCallerLookMs);
        cv_.wait_for(lk, std::chrono::milliseconds(stepMs));
    }
}

bool QueuedPort::WaitTransmittedOrWoken(int64_t deadlineMs, int wakeFd) {
    Lock lk(m_);
    CallerWakeScope wake(*this, wakeFd);
    Touch();
    DrainScope drain(draining_);
    // What came since the send began is no answer either.
    if (EchoCrossesWire() && !wire_.Idle()) dropped_ += rx_.Take(rx_.count()).size();
    bool sent = WaitSentLocked(lk, deadlineMs, true);
    if (dropped_ > 0) TraceNote(EarlyBytesNote(TraceName(), dropped_));
    dropped_ = 0;
    return sent;
}

void QueuedPort::DiscardOutput() {
    Lock lk(m_);
    Touch();
    if (closed_ || closing_) return;
    tx_.Clear();
    DiscardHeldLocked();
    wire_.Clear();
    cv_.notify_all();
}

// --- Closing -----------------------------------------------------------------

void QueuedPort::Close() {
    Lock lk(m_);
    if (closed_ || closing_) return;
    bool sent = false;
    if (!gone_) {
        try {
            sent = WaitSentLocked(lk, RealNowMs() + WireTimeMs(line_, PendingLocked()) + kCloseGraceMs, false);
        } catch (const Error&) {
            // gone (or a line time-out) while draining: nothing more can be sent
        }
    }
    BeforeStopLocked();
    StopLocked(lk);
    ReleaseDevice(sent);
    rx_.Clear();
    tx_.Clear();
    closed_ = true;
}

}  // namespace qb::serial

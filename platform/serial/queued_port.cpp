#include "platform/serial/queued_port.h"

#include <poll.h>
#include <time.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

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
    if (want == notified_) return;
    if (want) SignalEventFd(notifyFd_);
    else DrainEventFd(notifyFd_);
    notified_ = want;
}

void QueuedPort::StopLocked(Lock& lk, std::thread& thread) {
    closing_ = true;
    SignalEventFd(wakeFd_);
    SignalEventFd(interruptFd_);
    UpdateNotifyLocked();
    cv_.notify_all();
    cv_.wait(lk, [this] { return !readerWaiting_; });
    lk.unlock();
    if (thread.joinable()) thread.join();
    lk.lock();
}

}  // namespace qb::serial

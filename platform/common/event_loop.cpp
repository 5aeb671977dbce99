#include "platform/common/event_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"

namespace qb::events {
namespace {

// Readable, at its end, or not a descriptor at all: each is for its owner to
// look at now (waiting on a closed descriptor would spin).
constexpr short kReadyEvents = POLLIN | POLLHUP | POLLERR | POLLNVAL;

bool Takes(const Source& source, Mode mode) { return !IsQuiet(mode) || source.Quiet(); }

// Counts a pass for its length, however it ends.
struct PassScope {
    explicit PassScope(int& passes) : passes_(passes) { ++passes_; }
    ~PassScope() { --passes_; }
    int& passes_;
};

}  // namespace

Loop::Loop() = default;

Loop::~Loop() {
    if (epoll_ >= 0) close(epoll_);
}

void Loop::Add(Source& source) {
    if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) sources_.push_back(&source);
}

void Loop::Remove(Source& source) {
    std::replace(sources_.begin(), sources_.end(), &source, static_cast<Source*>(nullptr));
    if (passes_ == 0) Compact();
}

void Loop::Compact() {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), nullptr), sources_.end());
}

Served Loop::ServeAll(const Pass& pass) {
    Served all;
    {
        PassScope scope(passes_);
        // By index: a source served may add or remove sources.
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            Source* source = sources_[i];
            if (source != nullptr && Takes(*source, pass.mode)) all |= source->Serve(pass);
        }
    }
    if (passes_ == 0) Compact();
    return all;
}

int64_t Loop::WakeTime(Mode mode, int64_t deadlineMs) {
    int64_t wake = deadlineMs;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        Source* source = sources_[i];
        if (source != nullptr && Takes(*source, mode)) wake = std::min(wake, source->Due(mode));
    }
    return wake;
}

bool Loop::Sleep(Mode mode, int64_t wakeMs, int fd) {
    if (!IsQuiet(mode)) {
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            if (sources_[i] != nullptr && sources_[i]->BeforeSleep(wakeMs)) return false;
        }
    }
    // The descriptors and whose they are; the caller's comes last.
    GatherDescriptors(mode);
    std::vector<pollfd>& fds = pollFds_;
    if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
    pollfd* list = fds.empty() ? nullptr : fds.data();
    bool watched = false;
    int ready = clock::Installed().Poll(list, fds.size(), wakeMs, watched);
    woke_ = TellSources(mode, ready, watched);
    return ready > 0 && fd >= 0 && (fds.back().revents & kReadyEvents) != 0;
}

void Loop::GatherDescriptors(Mode mode) {
    // The lists are the loop's, kept from sleep to sleep: nothing in here waits.
    pollFds_.clear();
    pollOwners_.clear();
    for (Source* source : sources_) {
        if (source == nullptr || !Takes(*source, mode)) continue;
        int d = source->Descriptor(mode);
        if (d < 0) continue;
        pollFds_.push_back(pollfd{d, POLLIN, 0});
        pollOwners_.push_back(source);
    }
}

bool Loop::TellSources(Mode mode, int ready, bool watched) {
    if (ready < 0 || (ready == 0 && !watched)) return false;
    bool woke = false;
    for (std::size_t i = 0; i < pollOwners_.size(); ++i) {
        // Looked up again: an earlier one told may have removed it.
        Source* owner = pollOwners_[i];
        if (std::find(sources_.begin(), sources_.end(), owner) == sources_.end()) continue;
        if ((pollFds_[i].revents & kReadyEvents) != 0) {
            woke = true;
            owner->Woken(mode);
        } else if (watched) {
            owner->Watched(mode);
        }
    }
    return woke;
}

void Loop::ServePending() { ServeAll(Pass{Mode::Pending, kNever, true, true}); }

bool Loop::WaitServing(int64_t deadlineMs, int fd) {
    for (bool first = true;; first = false) {
        Served served = ServeAll(Pass{Mode::Serving, deadlineMs, first});
        if (served.any || clock::NowMs() >= deadlineMs) return false;
        if (served.more) continue;
        if (Sleep(Mode::Serving, WakeTime(Mode::Serving, deadlineMs), fd)) {
            if (woke_) ServeAll(Pass{Mode::Serving, deadlineMs, false, true});
            return true;
        }
    }
}

void Loop::DelayServing(int64_t deadlineMs) {
    while (clock::NowMs() < deadlineMs) WaitServing(deadlineMs);
}

bool Loop::WaitQuietly(int64_t deadlineMs) {
    for (bool first = true;; first = false) {
        if (ServeAll(Pass{Mode::Pause, deadlineMs, first}).endsRun) return false;
        if (clock::NowMs() >= deadlineMs) return true;
        Sleep(Mode::Pause, WakeTime(Mode::Pause, deadlineMs), -1);
    }
}

bool Loop::WaitDrained(int64_t deadlineMs, const Drain& drain) {
    for (bool first = true;; first = false) {
        ServeAll(Pass{Mode::Drain, deadlineMs, first});
        if (drain(WakeTime(Mode::Drain, deadlineMs), QuietWakeDescriptor())) return true;
        NoteQuietWakes();
        if (clock::NowMs() >= deadlineMs) return false;
    }
}

int Loop::QuietWakeDescriptor() {
    std::vector<int>& fds = quietFds_;
    fds.clear();
    for (Source* source : sources_) {
        if (source == nullptr || !source->Quiet()) continue;
        if (int d = source->Descriptor(Mode::Drain); d >= 0) fds.push_back(d);
    }
    if (fds.size() <= 1) return fds.empty() ? -1 : fds.front();
    // Several: one epoll descriptor is readable whenever one of them is.
    if (fds == epollFds_ && epoll_ >= 0) return epoll_;
    if (epoll_ >= 0) close(epoll_);
    epollFds_.clear();
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return fds.front();  // the others are looked at between the steps
    for (int d : fds) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = d;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, d, &ev);
    }
    epollFds_ = fds;
    return epoll_;
}

void Loop::NoteQuietWakes() {
    // The drain's sources are the quiet ones.
    GatherDescriptors(Mode::Drain);
    if (pollFds_.empty()) return;
    TellSources(Mode::Drain, poll(pollFds_.data(), pollFds_.size(), 0), false);
}

}  // namespace qb::events

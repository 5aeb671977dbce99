#include "tools/board/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/common/escape.h"
#include "tools/board/timebase.h"

namespace qb::board {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxOutput = 1 << 20;         // answers waiting for a program that does not read
constexpr int64_t kLineRetryNs = 100 * kNsPerMs;
constexpr int64_t kDeviceRetryNs = 500 * kNsPerMs;

// The time left until `deadline` for ppoll, to the nanosecond: paced bytes
// are due every ~1 ms at 9600 baud, and rounding each wait up to a whole
// millisecond would stretch the wire by several per cent. nullptr: no
// deadline.
const timespec* Timeout(int64_t deadline, int64_t now, timespec& out) {
    if (deadline == kNever) return nullptr;
    int64_t left = deadline <= now ? 0 : deadline - now;
    out.tv_sec = static_cast<time_t>(left / 1'000'000'000);
    out.tv_nsec = static_cast<long>(left % 1'000'000'000);
    return &out;
}

}  // namespace

Session::Session(const Options& options)
    : options_(options),
      boards_(options),
      listing_(STDERR_FILENO, options.listing, isatty(STDERR_FILENO) != 0),
      buffer_(kReadChunk) {}

Session::~Session() {
    if (signalFd_ >= 0) ::close(signalFd_);
}

int Session::Run() {
    if (!Start()) return 1;
    Loop();
    listing_.Final(boards_);
    recorder_.Close();
    link_.Remove();
    line_.Close();
    return 0;
}

bool Session::Start() {
    startNs_ = MonoNs();
    std::string error;
    auto fail = [&]() {
        std::fprintf(stderr, "quillbeam-board: %s\n", ControlsEscaped(error).c_str());
        return false;
    };
    if (!options_.recordPath.empty() && !recorder_.Open(options_.recordPath, startNs_, error)) return fail();
    const bool opened = options_.device.empty() ? line_.OpenPty(error)
                                                : line_.OpenDevice(options_.device, options_.baud, error);
    if (!opened) return fail();
    if (!options_.linkPath.empty() && !link_.Make(options_.linkPath, line_.path(), error)) return fail();

    // Stop signals arrive on a descriptor, so the loop ends cleanly from poll(),
    // and so do SIGUSR1 (write the listing now) and SIGCONT (fg or bg: the
    // tool may have changed between the foreground and the background). They
    // are blocked before the port is announced: a caller may send them as
    // soon as it has read the PORT line. SIGTTOU is ignored so that a listing
    // asked for in the background is written, not stopped, on a terminal
    // with tostop set.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGCONT}) sigaddset(&handled, sig);
    if (sigprocmask(SIG_BLOCK, &handled, nullptr) != 0 ||
        (signalFd_ = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC)) < 0) {
        error = std::string("cannot set up signal handling: ") + std::strerror(errno);
        return fail();
    }

    if (options_.wireBaud > 0) {
        inPace_.SetBaud(options_.wireBaud);
        outPace_.SetBaud(options_.wireBaud);
    }
    boards_.SetOnChange([this](const Board& board) { listing_.Changed(board); });
    listing_.FollowForeground();

    const std::string port = "PORT " + line_.path() + "\n";
    for (size_t done = 0; done < port.size();) {
        const ssize_t w = ::write(STDOUT_FILENO, port.data() + done, port.size() - done);
        if (w > 0) {
            done += size_t(w);
        } else if (w < 0 && errno != EINTR) {
            break;  // nobody reads standard output; the port still serves
        }
    }
    return true;
}

bool Session::IsIdle() const {
    // Idle only once something has passed: a program that is slow to start
    // is waited for.
    return lastByteNs_ > 0 && outPos_ == out_.size() && !boards_.HasPending() && !inThrottled_;
}

int64_t Session::NextDeadline() const {
    int64_t next = boards_.NextDueNs();
    if (retryAtNs_ > 0) next = std::min(next, retryAtNs_);
    if (inThrottled_ && retryAtNs_ == 0) next = std::min(next, inPace_.NextNs());
    if (outPos_ < out_.size() && !outBlocked_ && outPace_.paced() && retryAtNs_ == 0) {
        next = std::min(next, outPace_.NextNs());
    }
    next = std::min(next, listing_.NextRedrawNs());
    if (options_.exitAfterMs >= 0) next = std::min(next, startNs_ + options_.exitAfterMs * kNsPerMs);
    // Only while idle: otherwise whatever keeps it busy wakes the loop first.
    if (options_.exitWhenIdleMs >= 0 && IsIdle()) {
        next = std::min(next, lastByteNs_ + options_.exitWhenIdleMs * kNsPerMs);
    }
    return next;
}

void Session::Loop() {
    while (true) {
        int64_t now = MonoNs();
        if (retryAtNs_ > 0 && now >= retryAtNs_) Retry(now);
        if (inThrottled_ && retryAtNs_ == 0 && now >= inPace_.NextNs()) ReadLine(now);
        boards_.RunDue(now, out_);
        LimitOutput();
        WriteLine(now);
        if (listing_.live() && now >= listing_.NextRedrawNs()) listing_.Redraw(now, boards_, Header());
        if (const std::string why = recorder_.TakeFailure(); !why.empty()) listing_.Note(why);
        listing_.Pump();

        if (stop_) return;
        if (options_.exitAfterMs >= 0 && now - startNs_ >= options_.exitAfterMs * kNsPerMs) return;
        if (options_.exitWhenIdleMs >= 0 && IsIdle() &&
            now - lastByteNs_ >= options_.exitWhenIdleMs * kNsPerMs) {
            return;
        }

        enum { kSignal, kLine, kWatch, kListing, kCount };
        pollfd fds[kCount] = {};
        fds[kSignal] = {signalFd_, POLLIN, 0};
        const bool lineUsable = retryAtNs_ == 0 && line_.fd() >= 0;
        short lineEvents = 0;
        if (!inThrottled_) lineEvents |= POLLIN;
        if (outBlocked_) lineEvents |= POLLOUT;
        // A descriptor in the set reports a hang-up even with no events asked
        // for, so a failed line stays out of it until its retry time.
        fds[kLine] = {lineUsable ? line_.fd() : -1, lineEvents, 0};
        fds[kWatch] = {line_.watchFd(), POLLIN, 0};
        fds[kListing] = {listing_.WantsWrite() ? listing_.fd() : -1, POLLOUT, 0};

        timespec timeout{};
        const int ready = ppoll(fds, kCount, Timeout(NextDeadline(), now, timeout), nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            listing_.Note(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        now = MonoNs();
        if (fds[kSignal].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) {
                if (info.ssi_signo == SIGUSR1) {
                    listing_.Show(boards_);
                } else if (info.ssi_signo == SIGCONT) {
                    listing_.FollowForeground();
                } else {
                    stop_ = true;
                }
            }
        }
        if (fds[kWatch].revents) {
            line_.HandleWatch();
            listing_.Touch();
        }
        const short lineRevents = fds[kLine].revents;
        if (lineRevents & POLLOUT) outBlocked_ = false;
        if (lineRevents & POLLNVAL) {
            LineFailed(now, EBADF);
        } else if (lineRevents & (POLLIN | POLLHUP | POLLERR)) {
            const bool progress = ReadLine(now);
            // A hang-up with nothing to read would report again at once.
            if (!progress && (lineRevents & (POLLHUP | POLLERR)) && retryAtNs_ == 0) LineFailed(now, EIO);
        }
    }
}

bool Session::ReadLine(int64_t nowNs) {
    // The line speed matters to the record and to "line" pacing; it is read
    // when data arrives, which is when the program has set it.
    if (recorder_.enabled() || options_.wireFromLine) {
        const int speed = line_.Speed();
        if (speed != lastSpeed_) {
            recorder_.Speed(nowNs, speed);
            lastSpeed_ = speed;
        }
        if (options_.wireFromLine) {
            inPace_.SetBaud(speed > 0 ? speed : 0);
            outPace_.SetBaud(speed > 0 ? speed : 0);
        }
    }
    const size_t want = inPace_.Allowed(nowNs, buffer_.size());
    if (want == 0) {
        inThrottled_ = true;
        return false;
    }
    const ssize_t n = ::read(line_.fd(), buffer_.data(), want);
    if (n > 0) {
        const std::string_view bytes(buffer_.data(), size_t(n));
        lastByteNs_ = nowNs;
        recorder_.Bytes(nowNs, '>', bytes);
        inPace_.Moved(size_t(n));
        if (size_t(n) < want) inPace_.GoIdle();
        // With pacing, more may be waiting: read again when the next byte is due.
        inThrottled_ = inPace_.paced() && size_t(n) == want;
        const uint64_t lines = boards_.lines();
        boards_.Feed(bytes, nowNs, out_);
        if (boards_.lines() != lines) listing_.Touch();
        LimitOutput();
        if (lineDown_) {
            lineDown_ = false;
            listing_.Note("the line works again");
        }
        return true;
    }
    inThrottled_ = false;
    inPace_.GoIdle();
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    LineFailed(nowNs, n == 0 ? EIO : errno);
    return false;
}

void Session::WriteLine(int64_t nowNs) {
    if (outPos_ == out_.size()) {
        out_.clear();
        outPos_ = 0;
        outPace_.GoIdle();
        return;
    }
    if (outBlocked_ || retryAtNs_ > 0 || line_.fd() < 0) return;
    const size_t want = outPace_.Allowed(nowNs, out_.size() - outPos_);
    if (want == 0) return;
    const ssize_t n = ::write(line_.fd(), out_.data() + outPos_, want);
    if (n > 0) {
        recorder_.Bytes(nowNs, '<', std::string_view(out_.data() + outPos_, size_t(n)));
        outPace_.Moved(size_t(n));
        outPos_ += size_t(n);
        lastByteNs_ = nowNs;
        if (outPos_ == out_.size()) {
            out_.clear();
            outPos_ = 0;
            outPace_.GoIdle();
        } else if (size_t(n) < want) {
            outBlocked_ = true;
        } else if (outPos_ > 64 * 1024 && outPos_ * 2 > out_.size()) {
            out_.erase(0, outPos_);
            outPos_ = 0;
        }
        return;
    }
    if (n < 0 && errno == EINTR) return;
    if (n < 0 && errno == EAGAIN) {
        outBlocked_ = true;
        return;
    }
    LineFailed(nowNs, n == 0 ? EIO : errno);
}

void Session::LimitOutput() {
    const size_t waiting = out_.size() - outPos_;
    if (waiting <= kMaxOutput) return;
    // Like a receiver that is not read: what does not fit is lost.
    if (outDropped_ == 0) listing_.Note("the program does not read the boards' answers; dropping them");
    outDropped_ += waiting - kMaxOutput;
    out_.resize(outPos_ + kMaxOutput);
}

void Session::LineFailed(int64_t nowNs, int err) {
    if (!lineDown_) {
        listing_.Note(line_.path() + ": " + std::strerror(err) + "; trying again");
        lineDown_ = true;
    }
    inThrottled_ = false;
    outBlocked_ = false;
    retryAtNs_ = nowNs + (line_.isPty() ? kLineRetryNs : kDeviceRetryNs);
}

void Session::Retry(int64_t nowNs) {
    if (line_.isPty()) {
        retryAtNs_ = 0;
        return;
    }
    std::string error;
    if (line_.Reopen(error)) {
        retryAtNs_ = 0;
        lastSpeed_ = -2;
        lineDown_ = false;
        listing_.Note(line_.path() + " is open again");
        return;
    }
    retryAtNs_ = nowNs + kDeviceRetryNs;
}

std::string Session::Header() const {
    std::string h = "quillbeam-board on " + line_.path();
    if (line_.watchFd() >= 0) h += line_.programOpens() > 0 ? "  (port open)" : "  (port closed)";
    if (lineDown_) h += "  (line failed)";
    h += "  lines " + std::to_string(boards_.lines()) + "  answers " + std::to_string(boards_.answers());
    if (!boards_.lastClock().empty()) h += "  clock " + boards_.lastClock();
    return h;
}

}  // namespace qb::board

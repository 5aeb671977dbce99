/*
 * Opens a pseudo-terminal pair and moves bytes through its master end; a second class swaps an
 * environment variable for a scope. The constructor makes the master non-blocking, and Write, Read
 * and ReadAvailable build on that: they try the system call first and go to poll only on EAGAIN,
 * with the time left to one deadline fixed at entry. A descriptor of -1 means closed, which these
 * loops test before they touch the master.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qb::test {
namespace {

// Monotonic, so setting the wall clock neither shortens nor stretches a deadline.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Clamped at 0 because poll takes a negative time-out as waiting for ever; with 0 it still looks
// once.
int LeftMs(int64_t deadline) {
    int64_t left = deadline - NowMs();
    return left > 0 ? int(left) : 0;
}

// The reason comes from errno, so call this before anything else can change it.
[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("PtyPair: ") + what + ": " + std::strerror(errno));
}

}  // namespace

PtyPair::PtyPair(bool holdSlave) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) Fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
    slavePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    // Raw from the start, so nothing written before a port opens is echoed back.
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) Fail("open slave");
    termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    if (holdSlave) slave_ = s;
    else close(s);
}

PtyPair::~PtyPair() {
    ReleaseSlave();
    CloseMaster();
}

bool PtyPair::Write(std::string_view bytes, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    while (!bytes.empty()) {
        if (master_ < 0) return false;
        ssize_t r = write(master_, bytes.data(), bytes.size());
        if (r > 0) {
            // The line may take only part of the bytes; the rest goes round again.
            bytes.remove_prefix(std::size_t(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return false;
        pollfd p{master_, POLLOUT, 0};
        if (poll(&p, 1, LeftMs(deadline)) <= 0) return false;
    }
    return true;
}

bool PtyPair::WaitReadable(int timeoutMs) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    // A hang-up also wakes poll, with POLLHUP and perhaps no POLLIN, hence the test of revents.
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

std::string PtyPair::Read(std::size_t n, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    std::string out;
    char buf[4096];
    while (out.size() < n && master_ >= 0) {
        // Asks for no more than is still missing, so later bytes stay queued for the next call:
        // with 4 of 5 bytes in, it asks for 1.
        ssize_t r = read(master_, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0) {
            out.append(buf, std::size_t(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || errno != EAGAIN) break;  // hang-up
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, LeftMs(deadline)) <= 0) break;
    }
    return out;
}

std::string PtyPair::ReadAvailable(int quietMs, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    std::string out;
    char buf[4096];
    while (master_ >= 0) {
        ssize_t r = read(master_, buf, sizeof buf);
        if (r > 0) {
            out.append(buf, std::size_t(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || errno != EAGAIN) break;
        pollfd p{master_, POLLIN, 0};
        // The quiet time starts again after each chunk, the deadline does not: with quietMs 50 and
        // 20 ms left, this waits 20.
        if (poll(&p, 1, std::min(quietMs, LeftMs(deadline))) <= 0) break;
    }
    return out;
}

termios PtyPair::Settings() const {
    termios t{};
    if (tcgetattr(master_, &t) != 0) Fail("tcgetattr on the master");
    return t;
}

int PtyPair::SlaveInputPending() const {
    int n = -1;
    if (slave_ < 0 || ioctl(slave_, FIONREAD, &n) != 0) return -1;
    return n;
}

void PtyPair::CloseMaster() {
    if (master_ >= 0) close(master_);
    // The reset makes a second call harmless, as when the destructor follows an explicit close.
    master_ = -1;
}

void PtyPair::ReleaseSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the change, since setenv may invalidate getenv's pointer. An old_ without a
    // value records that the variable was unset, and the destructor then unsets it.
    if (const char* old = getenv(name_.c_str())) old_ = old;
    if (value) setenv(name_.c_str(), value->c_str(), 1);
    else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
}

}  // namespace qb::test

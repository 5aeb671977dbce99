/*
 * Opens and owns the terminal the boards talk through, either the master of a new pseudo-terminal
 * or a real serial device. A device is locked, its settings are saved, and it is switched to raw
 * 8N1 and checked; Close puts the settings back. Failures after a successful open also go through
 * Close, so no descriptor stays open. For a pseudo-terminal, HandleWatch follows the opens and
 * closes of the slave side to keep opens_ current and to lift an exclusive flag left behind.
 */
#include "tools/board/line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/board/options.h"

namespace qb::board {
namespace {

// Reads errno, so it must be called before Close, which can overwrite it.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

Line::~Line() { Close(); }

bool Line::OpenPty(std::string& error) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        error = Reason("cannot create a pseudo-terminal");
        return false;
    }
    // Stored before the remaining steps so that Close can release both ends if one fails. Holding
    // the slave open keeps the master from reporting a hang-up whenever the program closes its
    // side.
    fd_ = master;
    slave_ = slave;
    pty_ = true;
    path_ = name;
    if (fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(slave, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        error = Reason("cannot set up the pseudo-terminal");
        Close();
        return false;
    }
    // Settings made through the master are the slave's: raw, so no echo, no
    // CR/LF translation and no signal characters before the program sets its own.
    termios t{};
    if (tcgetattr(master, &t) != 0) {
        error = Reason("cannot read the pseudo-terminal settings");
        Close();
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(master, TCSANOW, &t) != 0) {
        error = Reason("cannot set the pseudo-terminal to raw mode");
        Close();
        return false;
    }
    // Without the watch the tool still works; only a program that uses
    // TIOCEXCL could then open the port just once.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Added after openpty has opened the slave, so the tool's own open is not counted in opens_.
    if (watch_ >= 0 && inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(watch_);
        watch_ = -1;
    }
    return true;
}

bool Line::OpenDevice(const std::string& path, int baud, std::string& error) {
    const speed_t speed = BaudToSpeed(baud);
    path_ = path;
    baud_ = baud;
    pty_ = false;
    // One order: open without becoming its controlling terminal or waiting
    // for carrier, check it is a terminal, lock it, save, set, read back.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = errno == EBUSY ? path + " is in use by another program (opened for exclusive use)"
                               : Reason(("cannot open " + path).c_str());
        return false;
    }
    if (!isatty(fd_)) {
        error = path + " is not a serial device";
        Close();
        return false;
    }
    // The lock is advisory and stops only programs that also use flock; TIOCEXCL below makes the
    // kernel refuse further ordinary opens. LOCK_NB reports a busy port instead of waiting for it.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? path + " is in use by another program"
                                     : Reason(("cannot lock " + path).c_str());
        Close();
        return false;
    }
    if (tcgetattr(fd_, &saved_) != 0) {
        error = Reason(("cannot read the settings of " + path).c_str());
        Close();
        return false;
    }
    // Set only once saved_ is filled, so Close cannot write back settings that were never read.
    haveSaved_ = true;
    ioctl(fd_, TIOCEXCL);
    termios t = saved_;
    cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    termios check{};
    // tcsetattr reports success even if only part of the request was applied, so speed, character
    // size and parity are read back and compared.
    if (tcsetattr(fd_, TCSANOW, &t) != 0 || tcgetattr(fd_, &check) != 0 || cfgetospeed(&check) != speed ||
        (check.c_cflag & CSIZE) != CS8 || (check.c_cflag & PARENB) != 0) {
        error = path + " does not take raw 8N1 at " + std::to_string(baud) + " baud";
        Close();
        return false;
    }
    // Drops bytes that were received or queued before these settings took effect.
    tcflush(fd_, TCIOFLUSH);
    return true;
}

bool Line::Reopen(std::string& error) {
    if (pty_) return true;
    const std::string path = path_;
    // Must come before the new open, which this object's own exclusive flag and lock could
    // otherwise refuse. If opening fails the line stays closed, but path_ and baud_ remain, so
    // Reopen can be tried again.
    Close();
    return OpenDevice(path, baud_, error);
}

// May be called repeatedly. Settings and the exclusive flag belong to the device rather than the
// descriptor, so they are undone while fd_ is still open.
void Line::Close() {
    if (fd_ >= 0 && !pty_) {
        if (haveSaved_) tcsetattr(fd_, TCSANOW, &saved_);
        ioctl(fd_, TIOCNXCL);
    }
    haveSaved_ = false;
    for (int* fd : {&watch_, &slave_, &fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    opens_ = 0;
}

// Asks the terminal each time; on a pseudo-terminal this gives the speed the program set on the
// slave. Returns -1 when closed or unreadable.
int Line::Speed() const {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return -1;
    return SpeedToBaud(cfgetospeed(&t));
}

void Line::HandleWatch() {
    alignas(inotify_event) char buf[4096];
    while (watch_ >= 0) {
        const ssize_t n = ::read(watch_, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            ::close(watch_);  // broken watch: stop watching rather than spin
            watch_ = -1;
            return;
        }
        // One read can return several events, each followed by event.len bytes of name. Copying
        // the header out avoids relying on its alignment in the buffer.
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buf + at, sizeof event);
            at += ssize_t(sizeof event + event.len);
            if (event.mask & IN_OPEN) ++opens_;
            if (event.mask & IN_CLOSE) {
                // Stays at zero for a close whose open was not counted.
                if (opens_ > 0) --opens_;
                // The program let go: a flag it set must not lock it out next time.
                if (slave_ >= 0) ioctl(slave_, TIOCNXCL);
            }
            if (event.mask & IN_IGNORED) {
                ::close(watch_);
                watch_ = -1;
                return;
            }
        }
    }
}

}  // namespace qb::board

// The tty transport.
//
// Threads: the caller's thread and one background thread per port share the
// queues under one mutex (the receive side and its rules: queued_port.h).
// Every descriptor is non-blocking, so no system call made under the mutex
// can block.
//
// The hot path stays on the caller's thread: a write goes straight to the
// device while the transmit queue is empty, and reads take what the device
// has directly. The background thread sends what the device could not take
// at once, notices a hang-up, and keeps receiving (so the receive queue and
// its overflow rule hold) once the caller is away; while the caller is active
// the kernel's own buffer holds arriving bytes until the caller reads.
//
// "Sent" needs the wire time as well (wire_time.h): a pseudo-terminal keeps no
// output queue, so without it a line counts as gone the moment its far end
// could read it, however slow the line behind that far end.
#include "platform/serial/tty_port.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/serial/byte_ring.h"
#include "platform/serial/line_codec.h"
#include "platform/serial/line_release.h"
#include "platform/serial/port_common.h"
#include "platform/serial/queued_port.h"
#include "platform/serial/wire_time.h"

namespace qb::serial {
namespace {

// How often a transmission held back by a watched modem line looks again.
constexpr int64_t kLinePollMs = 5;

// The tty layer's input buffer (the line discipline's): at the line's speed
// it fills no sooner than the wire time of this many bytes.
constexpr int64_t kKernelInputBytes = 4096;

// How long a caller asleep in the port (a blocked Read, the drain) may leave
// the device unread: a third of the time the kernel's input buffer takes to
// fill at the line's speed (1.4 s at 9600 baud, longer than the drain of the
// longest line), at least the handoff time. Below it nothing received can be
// lost, and the background thread need not wake to look.
int64_t UnreadLimitMs(const PortOptions& o) {
    return std::max<int64_t>(WireTimeMs(o, kKernelInputBytes) / 3, kHandoffMs);
}

std::string Detail(const std::string& path, int err) { return path + ": " + SystemText(err); }

// A device this user may not open, in plain words, with what to do about it.
// Serial devices are opened through their group (dialout on Debian): where
// the group may read and write it, the user needs to be in that group; a
// device only its owner may use needs its administrator.
std::string PermissionDetail(const std::string& path) {
    std::string text = path + ": permission denied";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return text;
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    std::string group = std::to_string(st.st_gid);
    std::vector<char> buffer(16384);
    struct group* found = nullptr;
    struct group entry {};
    if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        group = found->gr_name;
    if (!groupMayUse || st.st_gid == 0)
        return text +
               "; only its owner may open it: ask the administrator to give it to a group such as dialout";
    return text + "; it belongs to group " + group + ": add your user to group " + group +
           " (sudo usermod -aG " + group + " $USER), then log in again";
}

// A missing ioctl on this kind of device (a pseudo-terminal has no modem
// lines, counters or line status register).
bool Unsupported(int err) { return err == ENOTTY || err == EINVAL; }

speed_t SpeedConstant(int baud) {
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw Error(kErrBadFileName, "unsupported speed " + std::to_string(baud));
    }
}

tcflag_t FrameFlags(const PortOptions& o) {
    tcflag_t f = 0;
    switch (o.dataBits) {
    case 5: f |= CS5; break;
    case 6: f |= CS6; break;
    case 7: f |= CS7; break;
    default: f |= CS8; break;
    }
    switch (o.parity) {
    case 'E': f |= PARENB; break;
    case 'O': f |= PARENB | PARODD; break;
    case 'M': f |= PARENB | PARODD | CMSPAR; break;
    case 'S': f |= PARENB | CMSPAR; break;
    default: break;
    }
    if (o.stopBits == 2) f |= CSTOPB;
    return f;
}
constexpr tcflag_t kFrameMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// A pseudo-terminal has no line: its driver keeps 8 data bits and no parity
// whatever is asked (the speed and stop bits it stores as given).
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned int m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;  // Unix 98 slaves, old BSD-style slaves
}

class TtyPort final : public QueuedPort {
public:
    TtyPort(const PortOptions& options, const std::string& path)
        : QueuedPort(options),
          opt_(options),
          path_(path),
          unreadLimitMs_(UnreadLimitMs(options)) {}
    ~TtyPort() override { Close(); }

    void Open();

private:
    void SetUpLine();
    void SetUpModemLines();
    void AwaitLinesAtOpen();
    void Release(bool discardOutput);
    void Run();

    // All *Locked members expect m_ held.
    void RaiseIfUnusableLocked() override;
    std::size_t SendLocked(const uint8_t* p, std::size_t n) override;
    Queued StillQueuedLocked() override;
    int64_t PendingLocked() override;
    int64_t QueuedStepMs(int64_t queuedBytes) override;
    bool SleepOnWireLocked(Lock& lk, int64_t deadlineMs) override;
    bool SleepOnQueuedLocked(Lock& lk, int64_t stepMs) override;
    // Sleeps on the device until `wakeNs` (monotonic) or the unread limit,
    // and takes in what came.
    void SleepDrainingLocked(Lock& lk, int64_t wakeNs);
    // A pseudo-terminal has no wire: the program at its far end may answer at once.
    bool EchoCrossesWire() const override { return !isPty_; }
    const std::string& TraceName() const override { return path_; }
    void DiscardHeldLocked() override;
    void ReleaseDevice(bool sent) override { Release(!sent); }
    void PumpLocked() override;
    std::string ReadErrorDetailLocked(int) override { return path_; }
    void NoteCountersLocked(std::size_t marked);
    std::size_t WriteSomeLocked(const uint8_t* p, std::size_t n);
    void FlushTxLocked();
    bool LinesUpLocked();
    int64_t OutqLocked();
    bool TransmitterEmptyLocked();
    void MarkGoneLocked();
    bool ReadModemLines(ModemLines& lines);

    const PortOptions opt_;
    const std::string path_;
    const int64_t unreadLimitMs_;

    // Set up by Open and fixed from then on.
    int fd_ = -1;
    bool owned_ = false;  // the lock is ours
    termios saved_{};
    bool savedValid_ = false;
    bool isPty_ = false;
    bool hasModemLines_ = true;
    bool hasCounters_ = true;
    bool hasLineStatus_ = true;

    // Under m_ (cv_ also tells of a line time-out).
    MarkState mark_;
    serial_icounter_struct counters_{};
    bool lineTimeout_ = false;   // a watched line stayed down; raised once by the next write or wait
    int64_t linesDownSinceMs_ = -1;
};

// --- Opening ----------------------------------------------------------------

void TtyPort::Open() {
    try {
        do fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            int err = errno;
            if (err == EACCES || err == EPERM) throw Error(kErrPermissionDenied, PermissionDetail(path_));
            // another TIOCEXCL owner
            if (err == EBUSY) throw Error(kErrFileAlreadyOpen, path_ + ": in use by another program");
            if (err == ENOMEM) throw Error(kErrOutOfMemory, Detail(path_, err));
            throw Error(kErrDeviceUnavailable, Detail(path_, err));
        }
        if (!isatty(fd_)) throw Error(kErrDeviceUnavailable, path_ + ": not a serial device");
        isPty_ = IsPseudoTerminal(fd_);
        // flock as well as TIOCEXCL: the ioctl alone lets two opens that race both
        // succeed, and does not stop root.
        int r;
        do r = flock(fd_, LOCK_EX | LOCK_NB);
        while (r < 0 && errno == EINTR);
        if (r < 0 && errno == EWOULDBLOCK)
            throw Error(kErrFileAlreadyOpen, path_ + ": in use by another program");
        owned_ = true;  // from here on the device is ours to set up and give back
        ioctl(fd_, TIOCEXCL);
        if (tcgetattr(fd_, &saved_) != 0) throw Error(kErrDeviceUnavailable, Detail(path_, errno));
        savedValid_ = true;
        SetUpLine();
        SetUpModemLines();
        tcflush(fd_, TCIOFLUSH);  // nothing received or queued before the open counts
        if (ioctl(fd_, TIOCGICOUNT, &counters_) != 0) hasCounters_ = false;
        int lsr = 0;
        if (ioctl(fd_, TIOCSERGETLSR, &lsr) != 0) hasLineStatus_ = false;
        AwaitLinesAtOpen();
        SetUpSignals(fd_);
        Touch();
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        Release(true);
        closed_ = true;
        throw;
    }
}

// Raw bytes both ways in the frame the options give; the line discipline marks
// bytes received in error (INPCK + PARMRK, decoded by DecodeMarked); no flow
// control of any kind; a read returns what is there (VMIN 1 with O_NONBLOCK,
// so an empty device says EAGAIN and only a hang-up reads 0).
void TtyPort::SetUpLine() {
    termios t = saved_;
    t.c_iflag = INPCK | PARMRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag &= ~(kFrameMask | CRTSCTS);
    t.c_cflag |= FrameFlags(opt_) | CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t speed = SpeedConstant(opt_.baud);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) throw Error(kErrDeviceUnavailable, Detail(path_, errno));
    // tcsetattr succeeds when any part was applied: read back what the driver took.
    termios got{};
    if (tcgetattr(fd_, &got) != 0) throw Error(kErrDeviceUnavailable, Detail(path_, errno));
    if (cfgetospeed(&got) != speed)
        throw Error(kErrBadFileName, path_ + ": speed " + std::to_string(opt_.baud) + " not supported");
    if ((got.c_cflag & kFrameMask) != FrameFlags(opt_) && !isPty_)
        throw Error(kErrBadFileName, path_ + ": data bits, parity or stop bits not supported");
}

// DTR up; RTS up unless the options keep it low. A pseudo-terminal has no
// modem lines, which is fine.
void TtyPort::SetUpModemLines() {
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIS, &dtr) != 0 && Unsupported(errno)) {
        hasModemLines_ = false;
        return;
    }
    ioctl(fd_, opt_.rtsLow ? TIOCMBIC : TIOCMBIS, &rts);
    NoteOpenLine(fd_);
}

bool TtyPort::ReadModemLines(ModemLines& lines) {
    int bits = 0;
    if (!hasModemLines_ || ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    lines.carrierDetect = (bits & TIOCM_CAR) != 0;
    lines.clearToSend = (bits & TIOCM_CTS) != 0;
    lines.dataSetReady = (bits & TIOCM_DSR) != 0;
    return true;
}

// OPn: the open waits up to n ms for the watched lines.
void TtyPort::AwaitLinesAtOpen() {
    if (opt_.opTimeoutMs <= 0 || !WatchesLines(opt_)) return;
    int64_t deadline = clock::NowMs() + opt_.opTimeoutMs;
    for (;;) {
        ModemLines lines;
        if (!ReadModemLines(lines) || MissingLineTimeoutMs(opt_, lines) < 0) return;
        if (clock::NowMs() >= deadline) throw Error(kErrDeviceTimeout, path_ + ": modem lines not ready");
        clock::SleepUntilMs(std::min(deadline, clock::NowMs() + kLinePollMs));
    }
}

// --- Background thread --------------------------------------------------------

void TtyPort::Run() {
    Lock lk(m_);
    while (!closing_) {
        int resumeMs = ResumeDeviceLocked(-1);
        int64_t quietMs = CallerQuietMs();
        bool away = CallerAwayLocked() && !HeldBackLocked();
        bool linesUp = tx_.empty() || LinesUpLocked();
        if (!tx_.empty() && linesUp) FlushTxLocked();
        bool sending = !gone_ && !tx_.empty();

        short events = 0;
        if (away) events |= POLLIN;
        if (sending && linesUp) events |= POLLOUT;
        int64_t timeout = -1;
        // While the caller is active, look again when it may have gone away;
        // a caller asleep in the port reads for itself, so then only a check
        // within the unread limit.
        if (!away && !gone_) timeout = readerWaiting_ ? unreadLimitMs_ : std::max<int64_t>(1, kHandoffMs - quietMs);
        if (sending && !linesUp) timeout = timeout < 0 ? kLinePollMs : std::min(timeout, kLinePollMs);
        if (resumeMs >= 0) timeout = timeout < 0 ? resumeMs : std::min<int64_t>(timeout, resumeMs);
        // Without a device left to watch the thread only waits to be woken.
        pollfd fds[2] = {{gone_ ? -1 : fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        lk.unlock();
        int r = poll(fds, 2, int(timeout));
        lk.lock();
        if (r <= 0 || closing_) continue;
        if (fds[1].revents & POLLIN) DrainEventFd(wakeFd_);
        short rev = fds[0].revents;
        if (rev & (POLLHUP | POLLERR | POLLNVAL)) {
            // Take what arrived before the hang-up; the reads then report it.
            PumpLocked();
            MarkGoneLocked();
        } else if ((rev & POLLIN) && !readerWaiting_) {
            PumpLocked();
        }
        if (rev & POLLOUT) FlushTxLocked();
        UpdateNotifyLocked();
    }
}

// --- Receiving ----------------------------------------------------------------

void TtyPort::PumpLocked() {
    if (gone_ || closed_) return;
    uint8_t raw[4096];
    uint8_t data[sizeof raw + 1];
    std::size_t marked = 0;
    bool more = true;
    while (more) {
        std::size_t ask = std::min(sizeof raw, AllowanceLocked());
        if (ask == 0) break;  // held back: the line carries no more for now
        ssize_t r = read(fd_, raw, ask);
        if (r > 0) {
            TookLocked(std::size_t(r));
            std::size_t n = DecodeMarked(mark_, raw, std::size_t(r), data, &marked);
            // During a drain, what arrives while the line still crosses the
            // wire is no answer (platform/serial.h).
            if (DropsEarlyLocked()) dropped_ += n;
            else rx_.Push(data, n);
            more = std::size_t(r) == ask;
        } else if (r == 0) {
            MarkGoneLocked();
            more = false;
        } else if (errno != EINTR) {
            if (errno != EAGAIN) MarkGoneLocked();
            more = false;
        }
    }
    NoteCountersLocked(marked);
}

// A line error is a byte received with a framing, parity (when checked) or
// break error, or one lost to an overrun. Where the driver keeps counters they
// decide (they also see overruns, which leave no mark, and tell parity errors
// from framing errors); elsewhere every marked byte counts.
void TtyPort::NoteCountersLocked(std::size_t marked) {
    bool error = false;
    if (hasCounters_) {
        serial_icounter_struct now{};
        if (ioctl(fd_, TIOCGICOUNT, &now) == 0) {
            const serial_icounter_struct& was = counters_;
            error = now.overrun != was.overrun || now.buf_overrun != was.buf_overrun ||
                    now.frame != was.frame || now.brk != was.brk ||
                    (opt_.parityErrorCheck && now.parity != was.parity);
            counters_ = now;
        } else {
            error = marked > 0;
        }
    } else {
        error = marked > 0;
    }
    if (error) rx_.NoteLineError();
}

// --- Sending --------------------------------------------------------------------

void TtyPort::RaiseIfUnusableLocked() {
    if (closed_ || closing_) Raise(kErrBadFileNameOrNumber);
    if (gone_) throw Error(kErrDeviceTimeout, path_ + ": device gone");
    if (lineTimeout_) {
        lineTimeout_ = false;
        throw Error(kErrDeviceTimeout, path_ + ": modem line not ready");
    }
}

// A pseudo-terminal hands what is written straight to the far end's input
// and keeps no output queue (TIOCOUTQ is always 0 there): spare the call.
int64_t TtyPort::OutqLocked() {
    if (isPty_) return 0;
    int n = 0;
    if (ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
    return n;
}

bool TtyPort::TransmitterEmptyLocked() {
    if (!hasLineStatus_) return true;
    unsigned int lsr = 0;
    if (ioctl(fd_, TIOCSERGETLSR, &lsr) != 0) return true;
    return (lsr & TIOCSER_TEMT) != 0;
}

// Watched modem lines (CDn, CSn, DSn) hold transmission back; one that stays
// down for its n ms drops what is queued and raises 24 at the next write or wait.
bool TtyPort::LinesUpLocked() {
    if (!WatchesLines(opt_)) return true;
    ModemLines lines;
    if (!ReadModemLines(lines)) return true;  // a device without modem lines cannot be watched
    int timeoutMs = MissingLineTimeoutMs(opt_, lines);
    if (timeoutMs < 0) {
        linesDownSinceMs_ = -1;
        return true;
    }
    int64_t now = clock::NowMs();
    if (linesDownSinceMs_ < 0) linesDownSinceMs_ = now;
    if (now - linesDownSinceMs_ >= timeoutMs) {
        lineTimeout_ = true;
        linesDownSinceMs_ = -1;
        tx_.Clear();
        cv_.notify_all();
    }
    return false;
}

std::size_t TtyPort::WriteSomeLocked(const uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n && !gone_) {
        ssize_t r = write(fd_, p + done, n - done);
        if (r > 0) {
            done += std::size_t(r);
            wire_.Sent(std::size_t(r));
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            if (r < 0 && errno != EAGAIN) MarkGoneLocked();
            break;
        }
    }
    return done;
}

void TtyPort::FlushTxLocked() {
    bool moved = false;
    while (!tx_.empty() && !gone_) {
        auto front = tx_.Front();
        std::size_t w = WriteSomeLocked(front.data(), front.size());
        if (w == 0) break;
        tx_.Drop(w);
        moved = true;
    }
    if (moved) cv_.notify_all();
}

// While nothing waits in the transmit queue, straight to the device; what it
// does not take waits for the background thread.
std::size_t TtyPort::SendLocked(const uint8_t* p, std::size_t n) {
    std::size_t taken = 0;
    if (tx_.empty() && LinesUpLocked()) {
        taken = WriteSomeLocked(p, n);
        if (gone_) return taken;
    }
    if (taken < n && !lineTimeout_) {
        tx_.Push(p + taken, n - taken);
        taken = n;
        SignalEventFd(wakeFd_);
    }
    return taken;
}

// What the driver holds: its output queue and the transmitter.
TtyPort::Queued TtyPort::StillQueuedLocked() {
    int64_t held = int64_t(tx_.size()) + OutqLocked();
    return {held, held == 0 && TransmitterEmptyLocked()};
}

// The driver signals nothing as the line sends: look again within the wire
// time of what it holds.
int64_t TtyPort::QueuedStepMs(int64_t queuedBytes) {
    return WireTimeMs(opt_, std::max<int64_t>(queuedBytes, 1));
}

// Bytes not yet across the line: those queued here, and of those handed to
// the driver whichever is more, what it still holds or what the wire time
// says is still on its way.
int64_t TtyPort::PendingLocked() { return int64_t(tx_.size()) + std::max(OutqLocked(), wire_.BytesOnWire()); }

// Only the wire time is left. What arrives meanwhile waits in the kernel, as
// while the caller is busy, and is read when it next asks: an answer that
// comes while the line drains costs neither a wake-up nor a thread hop. A
// drain longer than the unread limit takes in what has come at each step of
// it.
bool TtyPort::SleepOnWireLocked(Lock& lk, int64_t deadlineMs) {
    SleepDrainingLocked(lk, wire_.WakeNs(deadlineMs));
    return true;
}

// The driver still holds bytes and signals nothing as it sends them: the
// drain sleeps on the device for the step, as for the wire time, so that the
// caller's descriptor, a close or a hang-up end the sleep at once.
bool TtyPort::SleepOnQueuedLocked(Lock& lk, int64_t stepMs) {
    SleepDrainingLocked(lk, RealNowNs() + stepMs * kNsPerMs);
    return true;
}

void TtyPort::SleepDrainingLocked(Lock& lk, int64_t wakeNs) {
    int64_t stepEndNs = RealNowNs() + unreadLimitMs_ * kNsPerMs;
    // A real wire's device is read as bytes come, so that what arrives
    // before the line has crossed is told from what comes after.
    bool ready = SleepOnDeviceLocked(lk, std::min(wakeNs, stepEndNs), !isPty_);
    if (ready || (stepEndNs < wakeNs && RealNowNs() >= stepEndNs)) {
        PumpLocked();
        UpdateNotifyLocked();
    }
}

// What the driver still holds goes too (a run stopped at once); what has left
// it is on the line and cannot be called back.
void TtyPort::DiscardHeldLocked() {
    if (!gone_) tcflush(fd_, TCOFLUSH);
}

// --- State ---------------------------------------------------------------------

void TtyPort::MarkGoneLocked() {
    if (gone_) return;
    gone_ = true;
    tx_.Clear();
    wire_.Clear();
    cv_.notify_all();
}


// --- Closing -----------------------------------------------------------------

// Gives the device back as it was found: lines down, unread input discarded,
// settings restored, lock released. Output is discarded only when it could not
// be sent (so close() does not wait for it): what the device has taken is on
// its way, and on a pseudo-terminal flushing it would take it back from the far
// end. A device whose lock we never got belongs to someone else and is left alone.
void TtyPort::Release(bool discardOutput) {
    if (fd_ >= 0) {
        if (owned_) {
            if (hasModemLines_) {
                ForgetOpenLine(fd_);
                int lines = TIOCM_DTR | TIOCM_RTS;
                ioctl(fd_, TIOCMBIC, &lines);
            }
            tcflush(fd_, discardOutput ? TCIOFLUSH : TCIFLUSH);
            if (savedValid_) tcsetattr(fd_, TCSANOW, &saved_);
            ioctl(fd_, TIOCNXCL);
            flock(fd_, LOCK_UN);
        }
        close(fd_);
        fd_ = -1;
    }
    CloseSignals();
}

}  // namespace

std::unique_ptr<Port> OpenTtyPort(const PortOptions& options, const std::string& path) {
    auto port = std::make_unique<TtyPort>(options, path);
    port->Open();
    return port;
}

}  // namespace qb::serial

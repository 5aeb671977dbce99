// The network transports: a port on a network serial server, over Telnet with
// the COM-PORT-OPTION (rfc2217://) or a raw TCP socket (tcp://).
//
// Threads: the caller's thread and one background thread per port share the
// queues under one mutex (the receive side and its rules: queued_port.h). The
// socket is non-blocking, so no system call made under the mutex blocks. As
// on a tty, the hot path stays on the caller's thread: it writes straight to
// the socket, and its reads take (and decode) what the socket has directly.
// The background thread sends what the socket could not take at once, and
// receives (so that the queue, its overflow rule and a lost connection are
// seen) while the caller is away.
//
// Sent (TransmitFree == size, WaitTransmitted, what Close waits for): nothing
// queued here, everything the socket took acknowledged by the peer (SIOCOUTQ
// 0), and the wire time of the data at the line's speed passed since its send
// began (wire_time.h): the server's serial port needs that long after the
// socket has let go.
//
// The library the device servers are built on (libgensio) was not used for
// this: its TCP layer gives no access to the socket, so neither the
// unacknowledged byte count nor keepalive timing can be had through it, and
// its Telnet layer keeps escaped bytes of its own that nothing can count.
#include "platform/serial/net_port.h"

#include <poll.h>
#include <sys/socket.h>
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
#include "platform/serial/net_rfc2217.h"
#include "platform/serial/net_socket.h"
#include "platform/serial/net_telnet.h"
#include "platform/serial/port_common.h"
#include "platform/serial/queued_port.h"
#include "platform/serial/wire_time.h"

namespace qb::serial {
namespace {

// The open waits this long for the server to agree to the COM-PORT-OPTION and
// to answer the speed and the frame.
constexpr int64_t kAnswerTimeoutMs = 5000;
// tcp://: the time a server gets after the connection to drop it when its
// port is in use (on top of two round trips).
constexpr int64_t kSettleMs = 150;
// A close waits this long for the server to end its side, so that the
// connection ends with both ends' FIN rather than a reset.
constexpr int64_t kLingerMs = 250;
// ... and reads at most this much of what the server still sends meanwhile.
constexpr std::size_t kLingerBytes = 64 * 1024;
// Data taken from the transmit queue and escaped in one piece.
constexpr std::size_t kPieceBytes = 4096;

// What a server said before it dropped a connection, as one printable line.
std::string Printable(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') c = ' ';
        if (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F && !(c == ' ' && (out.empty() || out.back() == ' '))) out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool SaysInUse(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower.find("in use") != std::string::npos || lower.find("busy") != std::string::npos;
}

class NetPort final : public QueuedPort {
public:
    NetPort(const PortOptions& options, const NetworkAddress& address, std::string device)
        : QueuedPort(options),
          opt_(options),
          address_(address),
          device_(std::move(device)),
          client_(options) {}
    ~NetPort() override { Close(); }

    void Open();

    std::string Describe() override;
private:
    bool Telnet() const { return address_.kind == NetworkAddress::Kind::Rfc2217; }
    void Negotiate();
    void Settle();
    [[noreturn]] void RaiseDroppedLocked();
    void Run();
    void Release();

    // All *Locked members expect m_ held.
    void AwaitSocketLocked(Lock& lk, int64_t deadlineMs);
    void PumpLocked() override;
    std::string ReadErrorDetailLocked(int error) override {
        return error == kErrDeviceTimeout ? goneWhy_ : device_;
    }
    void HandleEventsLocked();
    void FlushLocked();
    bool TakePieceLocked();
    bool DataQueuedLocked() const { return !tx_.empty() || (outIsData_ && outPos_ < out_.size()); }
    bool OutputQueuedLocked() const { return !tx_.empty() || outPos_ < out_.size() || !commands_.empty(); }
    void RaiseIfUnusableLocked() override;
    std::size_t SendLocked(const uint8_t* p, std::size_t n) override;
    Queued StillQueuedLocked() override;
    int64_t PendingLocked() override;
    int64_t QueuedStepMs(int64_t queuedBytes) override;
    // The far end is a serial line at the agreed (tcp://: the given) speed.
    bool EchoCrossesWire() const override { return true; }
    const std::string& TraceName() const override { return device_; }
    void DiscardHeldLocked() override;
    void BeforeStopLocked() override;
    void ReleaseDevice(bool) override { Release(); }
    void MarkGoneLocked(const std::string& why);

    const PortOptions opt_;
    const NetworkAddress address_;
    const std::string device_;

    // Set up by Open and fixed from then on.
    int fd_ = -1;

    // Under m_ (cv_ also tells of bytes sent; tx_ holds data not yet taken
    // into out_).
    std::string out_;        // bytes for the socket, data (escaped) or commands, from outPos_ on
    std::size_t outPos_ = 0;
    bool outIsData_ = false;
    std::size_t outData_ = 0;  // data bytes in out_ from outPos_ on
    bool pairOpen_ = false;    // the socket took the first half of a doubled 0xFF only
    bool markDue_ = false;     // data went out since the last timing mark (rfc2217://)
    std::string commands_;     // Telnet commands waiting for the end of the piece in out_
    telnet::Decoder decoder_;
    std::vector<telnet::Event> events_;
    ComPortClient client_;
    bool opened_ = false;  // from here on, late control answers are noted in the trace
    std::string goneWhy_;  // why gone_: the connection is lost
};

// --- Opening ----------------------------------------------------------------

void NetPort::Open() {
    try {
        fd_ = ConnectTcp(address_, device_);
        SetUpSignals(fd_);
        if (Telnet()) Negotiate();
        else Settle();
        Lock lk(m_);
        rx_.Clear();  // nothing received before the open counts
        opened_ = true;
        Touch();
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        Release();
        closed_ = true;
        throw;
    }
}

// Agree on the COM-PORT-OPTION, set the far port up and wait (bounded) for
// the speed and frame to be answered as asked. The control requests are not
// waited for; what has come of them by the end goes into Describe().
void NetPort::Negotiate() {
    Lock lk(m_);
    commands_ += client_.Greeting();
    FlushLocked();
    int64_t deadline = RealNowMs() + kAnswerTimeoutMs;
    for (;;) {
        if (client_.agreement() == ComPortClient::Agreement::Refused)
            throw Error(kErrDeviceUnavailable,
                        device_ + ": the server refuses the COM-PORT-OPTION (not a port set up for RFC 2217)");
        if (client_.agreement() == ComPortClient::Agreement::Agreed) {
            commands_ += client_.Requests();
            FlushLocked();
            std::string wrong = client_.SettingsMismatch();
            if (!wrong.empty()) throw Error(kErrDeviceUnavailable, device_ + ": " + wrong);
            if (client_.SettingsAnswered()) break;
        }
        if (gone_) RaiseDroppedLocked();
        if (RealNowMs() >= deadline) {
            bool agreed = client_.agreement() == ComPortClient::Agreement::Agreed;
            throw Error(kErrDeviceUnavailable,
                        device_ + ": no answer to " + (agreed ? client_.UnansweredSettings() : "the COM-PORT-OPTION") +
                            " within " + std::to_string(kAnswerTimeoutMs / 1000) + " s" +
                            (agreed ? "" : " (not an RFC 2217 server?)"));
        }
        AwaitSocketLocked(lk, deadline);
    }
    client_.TakeControlNotes();  // what has come so far is in Describe()
}

// A raw port has nothing to negotiate; a server whose port is in use drops
// the connection at once, which is looked for a little while.
void NetPort::Settle() {
    Lock lk(m_);
    int64_t deadline = RealNowMs() + kSettleMs + 2 * RoundTripMs(fd_);
    while (!gone_ && RealNowMs() < deadline) AwaitSocketLocked(lk, deadline);
    if (gone_) RaiseDroppedLocked();
}

// The server dropped the connection during the open: a port in use (ser2net
// says "Port already in use" and closes) raises 55, anything else it says 68.
void NetPort::RaiseDroppedLocked() {
    std::string said = Printable(rx_.Take(rx_.count()));
    if (said.empty()) throw Error(kErrFileAlreadyOpen, goneWhy_ + " (its port is in use?)");
    throw Error(SaysInUse(said) ? kErrFileAlreadyOpen : kErrDeviceUnavailable, goneWhy_ + ": " + said);
}

// Sleeps until the socket is readable (or writable, with output queued) or
// the deadline (real time) passes, then handles what it has.
void NetPort::AwaitSocketLocked(Lock& lk, int64_t deadlineMs) {
    int resumeMs = ResumeDeviceLocked(-1);
    short events = (HeldBackLocked() ? 0 : POLLIN) | POLLRDHUP | (OutputQueuedLocked() ? POLLOUT : 0);
    int timeout = int(std::max<int64_t>(0, deadlineMs - RealNowMs()));
    if (resumeMs >= 0) timeout = std::min(timeout, resumeMs);
    pollfd p{fd_, events, 0};
    lk.unlock();
    int r = poll(&p, 1, timeout);
    lk.lock();
    if (r <= 0) return;
    if (p.revents & POLLOUT) FlushLocked();
    if (p.revents & ~POLLOUT) PumpLocked();
}

// --- Background thread --------------------------------------------------------

void NetPort::Run() {
    Lock lk(m_);
    while (!closing_) {
        FlushLocked();
        int resumeMs = ResumeDeviceLocked(-1);
        int64_t quietMs = CallerQuietMs();
        bool away = CallerAwayLocked() && !HeldBackLocked();
        short events = (away ? POLLIN | POLLRDHUP : 0) | (OutputQueuedLocked() ? POLLOUT : 0);
        // While the caller is active, look again when it may have gone away
        // (a blocked Read reads for itself, so then only a slow check).
        // Without a connection left the thread only waits to be woken.
        int timeout = -1;
        if (!away && !gone_) timeout = int(readerWaiting_ ? kHandoffMs : std::max<int64_t>(1, kHandoffMs - quietMs));
        if (resumeMs >= 0) timeout = timeout < 0 ? resumeMs : std::min(timeout, resumeMs);
        pollfd fds[2] = {{gone_ ? -1 : fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        lk.unlock();
        int r = poll(fds, 2, timeout);
        lk.lock();
        if (r <= 0 || closing_) continue;
        if (fds[1].revents & POLLIN) DrainEventFd(wakeFd_);
        // An error or a hang-up is reported even when not asked for.
        if (fds[0].revents & ~POLLOUT) PumpLocked();
        UpdateNotifyLocked();
    }
}

// --- Receiving ----------------------------------------------------------------

// Reads everything the socket has; an end or an error of the connection
// marks it lost, after the bytes that came before.
void NetPort::PumpLocked() {
    if (gone_) return;
    uint8_t raw[4096];
    uint8_t data[sizeof raw];
    bool received = false;
    for (;;) {
        std::size_t ask = std::min(sizeof raw, AllowanceLocked());
        if (ask == 0) break;  // held back: the line carries no more for now
        ssize_t r = recv(fd_, raw, ask, 0);
        if (r > 0) {
            std::size_t n = std::size_t(r);
            TookLocked(n);
            // During a drain, data that arrives while the line still crosses
            // the far end's wire is no answer (platform/serial.h).
            bool early = DropsEarlyLocked();
            if (Telnet()) {
                n = decoder_.Feed(raw, n, data, events_);
                HandleEventsLocked();
                if (!early) rx_.Push(data, n);
            } else if (!early) {
                rx_.Push(raw, n);
            }
            if (early) dropped_ += n;
            received = true;
            AcknowledgeAtOnce(fd_);
        } else if (r == 0) {
            MarkGoneLocked("the server closed the connection");
            break;
        } else if (errno != EINTR) {
            if (errno != EAGAIN) MarkGoneLocked(std::strerror(errno));
            break;
        }
    }
    if (received) cv_.notify_all();
    if (!commands_.empty()) FlushLocked();
}

void NetPort::HandleEventsLocked() {
    for (const telnet::Event& e : events_) client_.Handle(e, commands_);
    events_.clear();
    if (client_.TakeLineError()) rx_.NoteLineError();
    if (!opened_) return;
    for (const std::string& note : client_.TakeControlNotes()) TraceNote(device_ + ": " + note);
}

// --- Sending --------------------------------------------------------------------

void NetPort::RaiseIfUnusableLocked() {
    if (closed_ || closing_) Raise(kErrBadFileNameOrNumber);
    if (gone_) throw Error(kErrDeviceTimeout, goneWhy_);
}

// Moves the next piece of data from the transmit queue into out_, escaped
// for Telnet. False when there is none.
bool NetPort::TakePieceLocked() {
    out_.clear();
    outPos_ = 0;
    outData_ = 0;
    outIsData_ = true;
    while (!tx_.empty() && outData_ < kPieceBytes) {
        auto front = tx_.Front();
        std::size_t k = std::min(front.size(), kPieceBytes - outData_);
        if (Telnet()) telnet::AppendEscaped(out_, front.data(), k);
        else out_.append(reinterpret_cast<const char*>(front.data()), k);
        tx_.Drop(k);
        outData_ += k;
    }
    return !out_.empty();
}

// Hands the socket what it takes: the piece in out_, then commands, then the
// next piece of data. Commands never go inside a piece, so they cannot split
// a doubled 0xFF. Behind the last piece goes a timing mark, whose answer
// brings the acknowledgement the drain waits for at once.
void NetPort::FlushLocked() {
    bool moved = false;
    while (!gone_) {
        if (outPos_ == out_.size()) {
            if (markDue_ && tx_.empty()) {
                commands_ += client_.AcknowledgementRequest();
                markDue_ = false;
            }
            if (!commands_.empty()) {
                out_.clear();
                out_.swap(commands_);
                outPos_ = 0;
                outData_ = 0;
                outIsData_ = false;
            } else if (!TakePieceLocked()) {
                break;
            }
        }
        ssize_t w = send(fd_, out_.data() + outPos_, out_.size() - outPos_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            if (outIsData_) {
                const auto* p = reinterpret_cast<const uint8_t*>(out_.data()) + outPos_;
                std::size_t data = Telnet() ? telnet::CountData(p, std::size_t(w), pairOpen_) : std::size_t(w);
                outData_ -= std::min(outData_, data);
                wire_.Sent(data);
                markDue_ = Telnet();
            }
            outPos_ += std::size_t(w);
            moved = true;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            if (w < 0 && errno != EAGAIN) MarkGoneLocked(std::strerror(errno));
            break;
        }
    }
    if (moved) cv_.notify_all();
}

// Data bytes not through the socket yet: queued here, or taken by the socket
// and not acknowledged (counted as it holds them, escapes and commands
// included).
NetPort::Queued NetPort::StillQueuedLocked() {
    int64_t unacknowledged = gone_ ? 0 : UnacknowledgedBytes(fd_);
    return {int64_t(tx_.size() + outData_) + unacknowledged, !DataQueuedLocked() && unacknowledged == 0};
}

// Sending wakes cv_; an acknowledgement comes within about a round trip and
// signals nothing, so look again then.
int64_t NetPort::QueuedStepMs(int64_t) { return std::min<int64_t>(RoundTripMs(fd_), 20); }

// Bytes not yet across the far end's line: those queued here and, of those
// the socket took, whichever is more, what it has not had acknowledged or
// what the wire time says is still on its way.
int64_t NetPort::PendingLocked() {
    int64_t socket = gone_ ? 0 : UnacknowledgedBytes(fd_);
    return int64_t(tx_.size() + outData_) + std::max(socket, wire_.BytesOnWire());
}

std::size_t NetPort::SendLocked(const uint8_t* p, std::size_t n) {
    tx_.Push(p, n);
    FlushLocked();
    if (OutputQueuedLocked()) SignalEventFd(wakeFd_);
    return n;
}

// What is queued here goes; what the socket has taken is on its way. Half
// of a doubled 0xFF already sent is completed, or the server would read a
// command.
void NetPort::DiscardHeldLocked() {
    if (outIsData_) {
        out_ = pairOpen_ ? std::string(1, char(telnet::kIac)) : std::string();
        outPos_ = 0;
        outData_ = 0;
    }
}

std::string NetPort::Describe() {
    Lock lk(m_);
    if (Telnet()) return device_ + ": " + client_.Summary();
    return device_ + ": raw TCP, the line speed is the server's (" + std::to_string(opt_.baud) +
           " baud assumed for the wire time)";
}

// --- State ---------------------------------------------------------------------

void NetPort::MarkGoneLocked(const std::string& why) {
    if (gone_) return;
    gone_ = true;
    goneWhy_ = device_ + ": " + why;
    tx_.Clear();
    out_.clear();
    outPos_ = 0;
    outData_ = 0;
    commands_.clear();
    wire_.Clear();
    cv_.notify_all();
    UpdateNotifyLocked();  // a waiter wakes even when the caller's own send found the loss
}


// --- Closing -----------------------------------------------------------------

// The lines go down as at a local port's close (a server without modem lines
// does not answer; nothing waits for it).
void NetPort::BeforeStopLocked() {
    if (Telnet() && !gone_) {
        commands_ += client_.LinesDown();
        FlushLocked();
    }
}

// Ends the connection cleanly: our side first, then what the server still
// sends is read and dropped until its end (bounded), so that no unread byte
// turns the close into a reset.
void NetPort::Release() {
    if (fd_ >= 0) {
        if (!gone_ && shutdown(fd_, SHUT_WR) == 0) {
            int64_t deadline = RealNowMs() + kLingerMs;
            std::size_t dropped = 0;
            // A server that keeps sending is not read for long: past a
            // kernel buffer's worth the close ends with a reset instead.
            while (dropped < kLingerBytes) {
                int64_t left = deadline - RealNowMs();
                pollfd p{fd_, POLLIN, 0};
                if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
                char drop[4096];
                ssize_t r = recv(fd_, drop, sizeof drop, 0);
                if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) break;
                if (r > 0) dropped += std::size_t(r);
            }
        }
        close(fd_);
        fd_ = -1;
    }
    CloseSignals();
}

}  // namespace

std::unique_ptr<Port> OpenNetworkPort(const PortOptions& options, const NetworkAddress& address,
                                      const std::string& device) {
    auto port = std::make_unique<NetPort>(options, address, device);
    port->Open();
    return port;
}

}  // namespace qb::serial

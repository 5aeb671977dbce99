#include "support/fake_com_port_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qb::testing {
namespace {

// Typed as char, so comparing them with received bytes works whether plain char is signed or not.
constexpr char kIac = char(255);
constexpr char kSb = char(250);
constexpr char kSe = char(240);
constexpr char kComPort = char(44);

// Monotonic, so setting the system time does not shift a delayed answer.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Doubles 0xFF so it is not taken for a command: 01 FF 02 becomes 01 FF FF 02.
std::string Escaped(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        out += c;
        if (c == kIac) out += kIac;
    }
    return out;
}

// IAC SB COM-PORT-OPTION command value IAC SE, as a server answers.
std::string Answer(uint8_t command, const std::string& value) {
    return std::string{kIac, kSb, kComPort, char(command)} + Escaped(value) + std::string{kIac, kSe};
}

}  // namespace

FakeComPortServer::FakeComPortServer(ComPortScript script) : script_(script) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (script_.stallAfterDataMs > 0 && listenFd_ >= 0) {
        // A small window and small segments (of an odd size), so that a stall
        // fills the client's side soon and its socket takes odd pieces.
        int small = 4096, segment = 1001;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(listenFd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    }
    if (listenFd_ < 0 || stopFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("FakeComPortServer: cannot listen on loopback");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

FakeComPortServer::~FakeComPortServer() {
    uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable and stops the thread at whichever poll it
    // reaches next.
    [[maybe_unused]] ssize_t w = ::write(stopFd_, &one, sizeof one);
    // The join comes before the closes, so no descriptor is closed while the thread still polls
    // it.
    thread_.join();
    for (int fd : {client_, listenFd_, stopFd_})
        if (fd >= 0) ::close(fd);
}

std::string FakeComPortServer::Received() {
    std::lock_guard lock(m_);
    return received_;
}

int FakeComPortServer::StrayIacs() {
    std::lock_guard lock(m_);
    return strayIacs_;
}

std::size_t FakeComPortServer::Flooded() {
    std::lock_guard lock(m_);
    return flooded_;
}

// Data for as long as the object lives, whatever the client does.
void FakeComPortServer::Flood(int fd) {
    const std::string chunk(4096, 'F');
    for (;;) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents & (POLLERR | POLLHUP)) return;
        if ((fds[0].revents & POLLOUT) == 0) continue;
        ssize_t w = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w <= 0) return;
        std::lock_guard lock(m_);
        flooded_ += std::size_t(w);
    }
}

// Takes m_ itself, so it must not be called with the lock held. A send may take just part of the
// bytes, hence the loop; MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE.
void FakeComPortServer::SendRaw(const std::string& bytes) {
    std::lock_guard lock(m_);
    if (client_ < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += std::size_t(w);
    }
}

void FakeComPortServer::Serve() {
    pollfd waitAccept[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(waitAccept, 2, -1) <= 0 || waitAccept[1].revents != 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
        std::lock_guard lock(m_);
        client_ = fd;
    }
    if (script_.floodWithoutAgreeing) return Flood(fd);
    if (!script_.silent)
        SendRaw(std::string{kIac, char(script_.agree ? 253 : 254), kComPort} +  // DO / DONT COM-PORT
                std::string{kIac, char(251), 0, kIac, char(253), 0});           // WILL, DO BINARY

    enum class State { Data, Iac, Verb, Sub, SubIac } state = State::Data;
    std::string sub;
    int64_t stallUntilMs = -1;  // -1: no data yet; -2: stalled already
    for (;;) {
        int timeout = controlsDueMs_ < 0 ? -1 : int(std::max<int64_t>(0, controlsDueMs_ - NowMs()));
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (controlsDueMs_ >= 0 && NowMs() >= controlsDueMs_) {
            SendRaw(pendingControls_);
            pendingControls_.clear();
            controlsDueMs_ = -1;
        }
        if (fds[0].revents == 0) continue;
        if (stallUntilMs >= 0) {
            int64_t left = stallUntilMs - NowMs();
            if (left > 0) {
                pollfd stop{stopFd_, POLLIN, 0};
                if (::poll(&stop, 1, int(left)) != 0) return;
            }
            stallUntilMs = -2;  // once
        }
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the client has gone
        // The answers to what came in one piece go out in one piece too.
        answers_.clear();
        for (ssize_t i = 0; i < n; ++i) {
            char b = buf[i];
            switch (state) {
            case State::Data:
                if (b == kIac) {
                    state = State::Iac;
                } else {
                    std::lock_guard lock(m_);
                    received_ += b;
                }
                if (stallUntilMs == -1 && script_.stallAfterDataMs > 0 && !Received().empty())
                    stallUntilMs = NowMs() + script_.stallAfterDataMs;
                break;
            case State::Iac:
                if (b == kIac) {
                    std::lock_guard lock(m_);
                    received_ += kIac;
                    state = State::Data;
                } else if (uint8_t(b) < 240) {
                    std::lock_guard lock(m_);
                    ++strayIacs_;
                    state = State::Data;
                } else if (uint8_t(b) >= 251 && uint8_t(b) <= 254) {
                    state = State::Verb;  // the client's side of the negotiation needs no answer here
                } else {
                    state = b == kSb ? State::Sub : State::Data;
                    sub.clear();
                }
                break;
            case State::Verb: state = State::Data; break;
            case State::Sub:
                if (b == kIac) state = State::SubIac;
                else sub += b;
                break;
            case State::SubIac:
                if (b == kSe) {
                    Handle(sub);
                    state = State::Data;
                } else {
                    sub += b;  // IAC IAC: a 0xFF of the value
                    state = State::Sub;
                }
                break;
            }
            if (state == State::Data && script_.lineStateAfterData != 0 && !lineStateSent_ && !Received().empty()) {
                lineStateSent_ = true;
                answers_ += Answer(106, std::string(1, char(script_.lineStateAfterData))) +
                            Escaped(script_.dataAfterLineState);
            }
        }
        SendRaw(answers_);
    }
    // Our end as well, as a server does.
    std::lock_guard lock(m_);
    ::close(client_);
    client_ = -1;
}

// A COM-PORT-OPTION request of the client: the settings are answered (as
// the script says), the controls only when it says so.
void FakeComPortServer::Handle(const std::string& sub) {
    // Layout is option, command, value; a request without a value byte is ignored.
    if (script_.silent || sub.size() < 3 || sub[0] != kComPort) return;
    uint8_t command = uint8_t(sub[1]);
    std::string value = sub.substr(2);
    if (command == 1 && script_.answerBaud != 0) {
        uint32_t b = script_.answerBaud;
        // Most significant byte first: 9600 (0x2580) is sent as 00 00 25 80.
        value = {char(b >> 24), char(b >> 16), char(b >> 8), char(b)};
    }
    if (command == 2 && script_.answerDataSize != 0) value = std::string(1, char(script_.answerDataSize));
    if (command == 5) {
        if (!script_.answerControls) return;
        if (script_.controlDelayMs == 0) {
            answers_ += Answer(105, value);
        } else {
            pendingControls_ += Answer(105, value);
            // The first request sets the due time and later ones join it: with a delay of 200 ms,
            // requests at 1000 and 1050 are both answered at 1200.
            if (controlsDueMs_ < 0) controlsDueMs_ = NowMs() + script_.controlDelayMs;
        }
        return;
    }
    // An answer carries the request's command plus 100, so command 1 is answered as 101.
    answers_ += Answer(uint8_t(command + 100), value);
}

}  // namespace qb::testing

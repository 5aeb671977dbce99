#include "platform/serial/net_socket.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/errors.h"
#include "platform/serial/port_common.h"

namespace qb::serial {
namespace {

// A link that has gone silent is probed after 10 s and given up after three
// unanswered probes 5 s apart; data the peer does not acknowledge for 20 s
// ends the connection as well (without these, the system's defaults take
// over two hours, or a quarter of an hour of retransmissions).
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 20000;

void SetOption(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

// Lines go out as written (no coalescing), and a dead peer is noticed.
void SetUp(int fd) {
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, int(kUserTimeoutMs));
}

struct AddrInfoFree {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

// One connection attempt: 0 and a connected socket, or the error (ETIMEDOUT
// when the deadline passed first).
int TryConnect(const addrinfo& a, int64_t deadlineMs, int& fdOut) {
    int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) return errno;
    SetUp(fd);
    int r;
    do r = connect(fd, a.ai_addr, a.ai_addrlen);
    while (r < 0 && errno == EINTR);
    int err = r == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
        err = ETIMEDOUT;
        for (;;) {
            int64_t left = deadlineMs - RealNowMs();
            if (left <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            int n = poll(&p, 1, int(left));
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
            break;
        }
    }
    if (err != 0) {
        close(fd);
        return err;
    }
    fdOut = fd;
    return 0;
}

// One name lookup, shared by the caller and the thread that makes it: whoever
// leaves last frees it, so a lookup the caller has given up on ends by itself.
struct Lookup {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    int err = 0;  // errno, for EAI_SYSTEM
    addrinfo* found = nullptr;
    ~Lookup() {
        if (found != nullptr) freeaddrinfo(found);
    }
};

// Resolves `host` through `resolver` by the deadline (real time). The
// resolver has no time limit of its own (a name server that never answers
// holds it for ten seconds and more), so it runs on a thread of its own, left
// to finish by itself when the time is up.
std::unique_ptr<addrinfo, AddrInfoFree> Resolve(const NetworkAddress& address, const std::string& device,
                                                int64_t deadlineMs, int64_t timeoutMs, Resolver resolver) {
    auto lookup = std::make_shared<Lookup>();
    std::string host = address.host, port = std::to_string(address.port);
    std::thread([lookup, host, port, resolver] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        int rc = resolver(host.c_str(), port.c_str(), &hints, &found);
        int err = errno;
        std::lock_guard<std::mutex> lk(lookup->m);
        lookup->rc = rc;
        lookup->err = err;
        lookup->found = rc == 0 ? found : nullptr;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lk(lookup->m);
    auto until = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs));
    if (!lookup->done.wait_until(lk, until, [&] { return lookup->finished; }))
        throw Error(kErrDeviceUnavailable, device + ": name " + address.host + " not resolved within " +
                                               std::to_string(timeoutMs / 1000) + " s");
    if (lookup->rc != 0) {
        std::string why = lookup->rc == EAI_SYSTEM ? std::strerror(lookup->err) : gai_strerror(lookup->rc);
        throw Error(kErrDeviceUnavailable, device + ": name " + address.host + " not resolved: " + why);
    }
    std::unique_ptr<addrinfo, AddrInfoFree> list(lookup->found);
    lookup->found = nullptr;
    return list;
}

}  // namespace

int ConnectTcp(const NetworkAddress& address, const std::string& device, int64_t timeoutMs,
               Resolver resolver) {
    // The lookup and every connection attempt share the one limit.
    int64_t deadline = RealNowMs() + timeoutMs;
    std::unique_ptr<addrinfo, AddrInfoFree> list = Resolve(address, device, deadline, timeoutMs, resolver);
    addrinfo* found = list.get();
    int err = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = -1;
        err = TryConnect(*a, deadline, fd);
        if (err == 0) return fd;
        if (err == ETIMEDOUT) break;  // the time is up for every address
    }
    if (err == ETIMEDOUT)
        throw Error(kErrDeviceUnavailable,
                    device + ": not connected within " + std::to_string(timeoutMs / 1000) + " s");
    throw Error(kErrDeviceUnavailable, device + ": " + std::strerror(err));
}

int64_t UnacknowledgedBytes(int fd) {
    int n = 0;
    if (ioctl(fd, SIOCOUTQ, &n) != 0 || n < 0) return 0;
    return n;
}

void AcknowledgeAtOnce(int fd) { SetOption(fd, IPPROTO_TCP, TCP_QUICKACK, 1); }

int64_t RoundTripMs(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 1;
    return std::max<int64_t>(1, (int64_t(info.tcpi_rtt) + 999) / 1000);
}

}  // namespace qb::serial

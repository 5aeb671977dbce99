#include "support/flood_source.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qb::testing {
namespace {

// Sends to `fd` until `stopFd` is signalled or the far end goes; false when
// the stop came.
bool FloodUntilStopped(int fd, int stopFd, std::atomic<uint64_t>& sent) {
    const std::string chunk(4096, '#');
    for (;;) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return true;
        if (fds[1].revents != 0) return false;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
        if ((fds[0].revents & POLLOUT) == 0) continue;
        ssize_t w = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno == ENOTSOCK) w = ::write(fd, chunk.data(), chunk.size());
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w <= 0) return true;
        sent += uint64_t(w);
    }
}

}  // namespace

FloodSource FloodSource::OnDescriptor(int fd) {
    FloodSource f;
    f.Start(fd, false);
    return f;
}

FloodSource FloodSource::OnLoopbackPort() {
    FloodSource f;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("FloodSource: cannot listen on loopback");
    f.listenFd_ = fd;
    f.port_ = ntohs(a.sin_port);
    f.Start(fd, true);
    return f;
}

void FloodSource::Start(int fd, bool listening) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    int stop = stopFd_;
    auto sent = sent_;
    thread_ = std::thread([fd, stop, listening, sent] {
        if (!listening) {
            FloodUntilStopped(fd, stop, *sent);
            return;
        }
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            bool more = FloodUntilStopped(client, stop, *sent);
            ::close(client);
            if (!more) return;
        }
    });
}

FloodSource::FloodSource(FloodSource&& other) noexcept
    : stopFd_(other.stopFd_), listenFd_(other.listenFd_), port_(other.port_), sent_(other.sent_),
      thread_(std::move(other.thread_)) {
    other.stopFd_ = -1;
    other.listenFd_ = -1;
}

FloodSource::~FloodSource() {
    if (stopFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(stopFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {stopFd_, listenFd_})
        if (fd >= 0) ::close(fd);
}

}  // namespace qb::testing

// A far end that keeps sending: bytes as fast as a descriptor takes them (the
// master of a pseudo-terminal), or as fast as a connection on a loopback
// port takes them (a raw network serial server that floods). Its thread
// sends until the object goes; every wait in it is bounded by that stop.
#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <string>
#include <thread>

namespace qb::testing {

class FloodSource {
public:
    // Floods `fd` (non-blocking); the caller keeps it open meanwhile.
    static FloodSource OnDescriptor(int fd);
    // Listens on 127.0.0.1 and floods each connection it takes (one at a time).
    static FloodSource OnLoopbackPort();

    FloodSource(FloodSource&& other) noexcept;
    ~FloodSource();
    FloodSource(const FloodSource&) = delete;
    FloodSource& operator=(const FloodSource&) = delete;
    FloodSource& operator=(FloodSource&&) = delete;

    // "tcp://127.0.0.1:PORT" (OnLoopbackPort).
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    // Bytes the far end has taken so far.
    uint64_t Sent() const { return sent_->load(); }

private:
    FloodSource() = default;
    void Start(int fd, bool listening);

    int stopFd_ = -1;
    int listenFd_ = -1;
    int port_ = 0;
    std::shared_ptr<std::atomic<uint64_t>> sent_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::thread thread_;
};

}  // namespace qb::testing

// The TCP socket under a network port: connected within a time limit, set
// up so that a line is sent at once and a dead link is found, and asked how
// much of what it took the peer has not acknowledged yet.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <string>

#include "platform/serial.h"

namespace qb::serial {

// How long a connection may take to come up (every address of the name).
constexpr int64_t kConnectTimeoutMs = 5000;

// How a host name is looked up: getaddrinfo, or a stand-in in tests.
using Resolver = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** result);

// A non-blocking socket connected to `address`, looking the name up and
// trying every address it resolves to in turn, all within timeoutMs. Raises
// 68 with `device` and the reason: the name not resolved (or not in time),
// the connection refused or not made in time.
int ConnectTcp(const NetworkAddress& address, const std::string& device,
               int64_t timeoutMs = kConnectTimeoutMs, Resolver resolver = ::getaddrinfo);

// Bytes the socket holds: not sent yet, or sent and not acknowledged by the
// peer (0 when it cannot tell).
int64_t UnacknowledgedBytes(int fd);

// Acknowledges what arrives at once for a while (TCP_QUICKACK, which the
// kernel turns off again by itself): a server that sends its answers in small
// pieces, as ser2net does without TCP_NODELAY, holds each piece back until
// the one before is acknowledged, and a delayed acknowledgement costs 40 ms.
void AcknowledgeAtOnce(int fd);

// The smoothed round-trip time the kernel measured, in ms (at least 1).
int64_t RoundTripMs(int fd);

}  // namespace qb::serial

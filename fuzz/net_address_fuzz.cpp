// Network serial-server addresses (serial::ParseNetworkAddress, from the
// environment, the ports files and --device): a device path is left alone,
// a malformed address raises 64 naming it, and an address read is one that
// can be written back and read again to the same host and port.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/serial.h"

namespace {

using qb::fuzz::Show;
using qb::serial::NetworkAddress;

std::string Text(const NetworkAddress& a) {
    const bool v6 = a.host.find(':') != std::string::npos;
    return std::string(a.kind == NetworkAddress::Kind::Rfc2217 ? "rfc2217://" : "tcp://") + (v6 ? "[" : "") +
           a.host + (v6 ? "]" : "") + ":" + std::to_string(a.port);
}

bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// An IPv6 address as the resolver reads it (what follows a "%" names a zone).
bool Ipv6Address(const std::string& host) {
    in6_addr bytes{};
    return inet_pton(AF_INET6, host.substr(0, host.find('%')).c_str(), &bytes) == 1;
}

bool Equal(const NetworkAddress& a, const NetworkAddress& b) {
    return a.kind == b.kind && a.host == b.host && a.port == b.port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const NetworkAddress untouched{NetworkAddress::Kind::Rfc2217, "untouched", 7};
    NetworkAddress a = untouched;
    bool address = false;
    try {
        address = qb::serial::ParseNetworkAddress(text, a);
    } catch (const qb::Error& e) {
        FUZZ_CHECK(e.number() == qb::kErrBadFileName, Show(text) + " raised " + std::to_string(e.number()));
        const std::string named = "\"" + std::string(text) + "\": ";
        FUZZ_CHECK(e.detail().compare(0, named.size(), named) == 0, Show(text) + ": " + e.detail());
        FUZZ_CHECK(Equal(a, untouched), Show(text) + " changed the address before raising");
        FUZZ_CHECK(text.front() != '/', Show(text) + " is a device path from the root, not an address");
        return 0;
    }
    if (!address) {
        // A device path: no "scheme://", or a path from the root that happens to hold one.
        FUZZ_CHECK(text.find("://") == std::string_view::npos || text.front() == '/',
                   Show(text) + " is a path");
        FUZZ_CHECK(Equal(a, untouched), Show(text) + " changed the address of a device path");
        return 0;
    }
    const std::string got = Show(text) + " gave " + Text(a);
    FUZZ_CHECK(a.port >= 1 && a.port <= 65535, got);
    FUZZ_CHECK(!a.host.empty(), got);
    if (a.host.find(':') != std::string::npos) {
        FUZZ_CHECK(Ipv6Address(a.host), got);
        FUZZ_CHECK(text.find("[" + a.host + "]:") != std::string_view::npos, got);
    } else {
        for (char c : a.host) FUZZ_CHECK(NameCharacter(c), got);
    }
    // Nothing follows the port number.
    const std::size_t colon = text.rfind(':');
    FUZZ_CHECK(colon != std::string_view::npos && colon + 1 < text.size(), got);
    for (char c : text.substr(colon + 1)) FUZZ_CHECK(c >= '0' && c <= '9', got);
    NetworkAddress back;
    FUZZ_CHECK(qb::serial::ParseNetworkAddress(Text(a), back) && Equal(a, back),
               got + ", which does not read back");
    return 0;
}

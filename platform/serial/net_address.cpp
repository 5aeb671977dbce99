// Network serial-server addresses: rfc2217://HOST:PORT and tcp://HOST:PORT.
#include <arpa/inet.h>

#include <string>
#include <string_view>

#include "platform/common/ascii.h"
#include "platform/errors.h"
#include "platform/serial.h"

namespace qb::serial {
namespace {

[[noreturn]] void MalformedAddress(std::string_view device, const std::string& why) {
    throw Error(kErrBadFileName, "\"" + std::string(device) + "\": " + why);
}

bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Inside brackets: an IPv6 address as the resolver reads it (an embedded
// IPv4 part allowed), with an optional zone after "%" (fe80::1%eth0). Checked
// here, so that a ports-file line that holds none is named at once instead of
// failing later as a host that cannot be found.
bool Ipv6Address(const std::string& host) {
    std::size_t zone = host.find('%');
    if (zone != std::string::npos) {
        if (zone + 1 == host.size()) return false;
        for (char c : host.substr(zone + 1))
            if (!NameCharacter(c)) return false;
    }
    in6_addr bytes{};
    return inet_pton(AF_INET6, host.substr(0, zone).c_str(), &bytes) == 1;
}

}  // namespace

bool ParseNetworkAddress(std::string_view device, NetworkAddress& out) {
    // A path from the root is a device path even where a name in it holds "://".
    std::size_t sep = device.find("://");
    if (sep == std::string_view::npos || device.front() == '/') return false;
    std::string scheme(device.substr(0, sep));
    scheme = ascii::Lower(scheme);
    NetworkAddress a;
    if (scheme == "rfc2217") a.kind = NetworkAddress::Kind::Rfc2217;
    else if (scheme == "tcp") a.kind = NetworkAddress::Kind::RawTcp;
    else MalformedAddress(device, "unknown scheme \"" + scheme + "\" (rfc2217:// or tcp://)");

    std::string_view rest = device.substr(sep + 3);
    // A user name (and password) before the host is a URL's, not a port
    // server's: neither transport has a log-in. Looked for up to the first
    // "/" so that the colon of "user:pw@" is not taken for the port's.
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos)
        MalformedAddress(device, "a user name or password (\"user:pw@\") cannot be given: the port servers "
                                 "have no log-in; give HOST:PORT only");
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string_view::npos) MalformedAddress(device, "no \"]\" after the IPv6 address");
        a.host = std::string(rest.substr(1, close - 1));
        if (!Ipv6Address(a.host)) MalformedAddress(device, "brackets hold no IPv6 address");
        rest.remove_prefix(close + 1);
        if (rest.empty() || rest.front() != ':') MalformedAddress(device, "no \":PORT\" after the host");
        portText = rest.substr(1);
    } else {
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) MalformedAddress(device, "no \":PORT\" after the host");
        a.host = std::string(rest.substr(0, colon));
        portText = rest.substr(colon + 1);
        if (portText.find(':') != std::string_view::npos)
            MalformedAddress(device, "an IPv6 address goes in brackets ([::1]:2001)");
        for (char c : a.host)
            if (!NameCharacter(c)) MalformedAddress(device, "the host name holds a character it cannot");
    }
    if (a.host.empty()) MalformedAddress(device, "no host");
    if (portText.empty()) MalformedAddress(device, "no port number");
    long port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') MalformedAddress(device, "the port is not a number (nothing may follow it)");
        port = port * 10 + (c - '0');
        if (port > 65535) break;
    }
    if (port < 1 || port > 65535) MalformedAddress(device, "the port is outside 1 to 65535");
    a.port = static_cast<int>(port);
    out = std::move(a);
    return true;
}

}  // namespace qb::serial

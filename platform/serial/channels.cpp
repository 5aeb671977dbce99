// The serial service's channel table: which channel holds which port, the
// checks every operation makes, and the parts of the option text that do not
// depend on the transport (LF, ASC). The Port behind a channel does the rest.
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/errors.h"
#include "platform/serial.h"
#include "platform/serial/net_port.h"
#include "platform/serial/options_check.h"
#include "platform/serial/port_common.h"
#include "platform/serial/trace.h"
#include "platform/serial/tty_port.h"

namespace qb::serial {
namespace {

struct Channel {
    std::shared_ptr<Port> port;
    PortOptions options;
    std::string device;  // resolved device path: one device, one channel
};

// What an operation needs of an open channel, taken out under the lock.
struct OpenPort {
    std::shared_ptr<Port> port;
    bool lineFeed;
    int rxBufferSize;
};

struct Table {
    std::mutex mutex;
    std::map<int, Channel> channels;
    PortFactory factory = nullptr;
};

Table& table() {
    static Table t;  // ports still open at exit are closed (and given back) by its destructor
    return t;
}

bool ValidChannel(int channel) { return channel >= 1 && channel <= kMaxChannel; }

// The same device reached by another name (a symbolic link such as
// /dev/serial/by-id/...) is still the same device.
std::string DeviceKey(const Device& device) {
    if (device.address) return device.name;
    char resolved[PATH_MAX];
    if (realpath(device.name.c_str(), resolved) != nullptr) return resolved;
    return device.name;
}

// The channel's port; raises 52 when it is not open.
OpenPort Find(int channel) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.channels.find(channel);
    if (it == t.channels.end())
        throw Error(kErrBadFileNameOrNumber, "channel " + std::to_string(channel) + " not open");
    return {it->second.port, it->second.options.lineFeed, it->second.options.rxBufferSize};
}

// LF: a line feed follows every carriage return sent (for serial printers).
std::string AddLineFeeds(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16 + 1);
    for (char c : bytes) {
        out += c;
        if (c == '\r') out += '\n';
    }
    return out;
}

void CloseChannel(Channel& ch) {
    // ASC: the end of the text is marked with Ctrl-Z, as text files are.
    if (!ch.options.binary) {
        try {
            ch.port->Write("\x1a");
        } catch (const Error&) {
            // a port that cannot send any more is still closed
        }
    }
    ch.port->Close();
    TraceNote("close " + ch.options.port);
}

std::unique_ptr<Port> OpenTransport(const PortOptions& options, const Device& device) {
    if (device.address) return OpenNetworkPort(options, *device.address, device.name);
    return OpenTtyPort(options, device.name);
}

void CheckChannel(int channel) {
    if (!ValidChannel(channel))
        throw Error(kErrBadFileNameOrNumber, "bad channel " + std::to_string(channel));
}

}  // namespace

void SetPortFactory(PortFactory factory) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.factory = factory;
}

void ComOpen(const PortOptions& options, const Device& device, int channel) {
    CheckPortOptions(options);
    CheckChannel(channel);
    std::string key = DeviceKey(device);

    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (t.channels.count(channel) != 0)
        throw Error(kErrFileAlreadyOpen, "channel " + std::to_string(channel) + " already open");
    for (const auto& [number, open] : t.channels)
        if (open.device == key)
            throw Error(kErrFileAlreadyOpen, key + " already open on channel " + std::to_string(number));
    std::shared_ptr<Port> port;
    try {
        port = t.factory != nullptr ? t.factory(options) : OpenTransport(options, device);
    } catch (const std::bad_alloc&) {
        throw Error(kErrOutOfMemory, "no room for the queues");
    }
    if (!port) throw Error(kErrDeviceUnavailable, key);
    if (TraceStarted()) {
        std::string note = "open " + options.port + " " + device.name + " " + std::to_string(options.baud) + " " +
                           options.parity + std::to_string(options.dataBits) + std::to_string(options.stopBits);
        std::string agreed = port->Describe();
        TraceNote(agreed.empty() ? note : note + "; " + agreed);
    }
    t.channels[channel] = Channel{std::move(port), options, std::move(key)};
}

void ComOpen(std::string_view optionText, int channel) {
    PortOptions options = ParsePortOptions(optionText);
    CheckChannel(channel);
    ComOpen(options, ResolveDevices().For(options.port), channel);
}

void ComWrite(int channel, std::string_view bytes) {
    OpenPort ch = Find(channel);
    if (ch.lineFeed) {
        std::string withFeeds = AddLineFeeds(bytes);
        ch.port->Write(withFeeds);
        TraceBytes('>', withFeeds);
    } else {
        ch.port->Write(bytes);
        TraceBytes('>', bytes);
    }
}

int32_t ComTransmitFree(int channel) { return Find(channel).port->TransmitFree(); }

int32_t ComReceiveCount(int channel) {
    std::shared_ptr<Port> port;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.channels.find(channel);
        if (it == t.channels.end()) return 0;
        port = it->second.port;
    }
    try {
        return port->ReceiveCount();
    } catch (const Error&) {
        return 0;  // the next read reports what went wrong
    }
}

std::string ComRead(int channel, int n) {
    OpenPort ch = Find(channel);
    if (n < 0 || n > ch.rxBufferSize)
        throw Error(kErrIllegalFunctionCall, "cannot read " + std::to_string(n) + " bytes from a " +
                                                 std::to_string(ch.rxBufferSize) + "-byte receive queue");
    if (n == 0) return {};
    std::string bytes = ch.port->Read(n);
    TraceBytes('<', bytes);
    return bytes;
}

std::size_t ComReadAvailable(int channel, std::string& into) {
    std::size_t before = into.size();
    std::size_t got = Find(channel).port->ReadAvailable(into);
    if (got > 0) TraceBytes('<', std::string_view(into).substr(before));
    return got;
}

void ComClose(int channel) {
    Channel ch;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.channels.find(channel);
        if (it == t.channels.end()) return;
        ch = std::move(it->second);
        t.channels.erase(it);
    }
    CloseChannel(ch);
}

void ComCloseAll() {
    std::map<int, Channel> all;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        all.swap(t.channels);
    }
    for (auto& [number, ch] : all) CloseChannel(ch);
}

bool ComIsOpen(int channel) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.channels.count(channel) != 0;
}

int ComWaitDescriptor(int channel) { return Find(channel).port->WaitDescriptor(); }

std::string ComDescription(int channel) {
    std::shared_ptr<Port> port;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.channels.find(channel);
        if (it == t.channels.end()) return {};
        port = it->second.port;
    }
    return port->Describe();
}

void ComDiscardOutput(int channel) { Find(channel).port->DiscardOutput(); }

bool ComWaitTransmitted(int channel, int64_t deadlineMs, int wakeFd) {
    std::shared_ptr<Port> port = Find(channel).port;
    return wakeFd >= 0 ? port->WaitTransmittedOrWoken(deadlineMs, wakeFd) : port->WaitTransmitted(deadlineMs);
}

bool Port::WaitTransmittedOrWoken(int64_t deadlineMs, int wakeFd) {
    if (DescriptorReadable(wakeFd)) return false;
    return WaitTransmitted(deadlineMs);
}

}  // namespace qb::serial

#include "platform/serial.h"

namespace qb::serial {

ComPort::ComPort(const PortOptions& options, const Device& device, int channel) : channel_(channel) {
    ComOpen(options, device, channel);
}

ComPort::~ComPort() { Close(); }

ComPort& ComPort::operator=(ComPort&& other) noexcept {
    if (this != &other) {
        Close();
        channel_ = other.channel_;
        other.channel_ = -1;
    }
    return *this;
}

void ComPort::Close() {
    if (channel_ < 0) return;
    const int channel = channel_;
    channel_ = -1;
    try {
        ComClose(channel);
    } catch (...) {
        // Closing releases what it can; a port that has gone is released already.
    }
}

}  // namespace qb::serial

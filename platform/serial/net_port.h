// The network transports of the serial service: a port on a network serial
// server, over Telnet with the COM-PORT-OPTION (RFC 2217) or a raw TCP
// socket. Everything that knows about sockets and the protocol lives behind
// this function.
#pragma once

#include <memory>
#include <string>

#include "platform/serial.h"

namespace qb::serial {

// Connects to the server at `address` (`device` is its text as named) and
// sets the far port up as the options say. Raises 68 (name not resolved,
// connection refused or not made within 5 s, the COM-PORT-OPTION refused or
// not answered within 5 s, a speed or format answered otherwise, the server
// dropping the connection with another reason), 55 (the server refuses or
// drops a second connection to a port in use), 7.
std::unique_ptr<Port> OpenNetworkPort(const PortOptions& options, const NetworkAddress& address,
                                      const std::string& device);

}  // namespace qb::serial

// The tty transport of the serial service: a port on a terminal device
// (/dev/ttyS*, a USB adapter, a pseudo-terminal). Everything that knows about
// termios and tty ioctls lives behind this function.
#pragma once

#include <memory>
#include <string>

#include "platform/serial.h"

namespace qb::serial {

// Opens the tty device at `path` (the name of the Device that ComOpen was
// given), set up as the options say. Raises 68, 55, 70, 64, 24 as ComOpen
// documents.
std::unique_ptr<Port> OpenTtyPort(const PortOptions& options, const std::string& path);

}  // namespace qb::serial

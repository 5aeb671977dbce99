// What a typed open asks of its settings: the same limits the option text's
// parser applies, for settings made without a text.
#pragma once

#include "platform/serial.h"

namespace qb::serial {

// Raises 64 (naming the port and the setting) for settings the service
// cannot make: a port other than COM1 and COM2, a speed it does not set, a
// parity, data or stop bits it does not know, a time-out or a queue size out
// of range. What ParsePortOptions returns always passes.
void CheckPortOptions(const PortOptions& options);

}  // namespace qb::serial

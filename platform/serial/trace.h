// The channel layer's side of the wire trace (platform/serial.h: StartTrace).
#pragma once

#include <string_view>

namespace qb::serial {

// Records bytes: '>' sent to the port, '<' received from it. Nothing happens
// while no trace runs.
void TraceBytes(char direction, std::string_view bytes);

}  // namespace qb::serial

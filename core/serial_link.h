// The program's layer over the serial-port service: preparing and opening
// the chosen port, writing text until it has left, discarding unread input,
// and timed waits that keep the window alive. The waits are the run's event
// loop's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "platform/common/event_loop.h"
#include "platform/serial.h"

namespace qb {

class ProgramRun;

// PortName + ":" + SpeedText + ",N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB<n>,RB<n>":
// the port's settings written as the serial service's option text.
std::string OpenOptionText(const AppState& app);

// The same settings as the open takes them: PortName, the speed of
// SpeedText (0 where it names none, which the open refuses with 64), 8N1,
// bytes unchanged, no modem line awaited or watched, RTS low, the queue sizes.
serial::PortOptions OpenPortOptions(const AppState& app);

// Opens the run's PortName, on the device its record's Devices name for it,
// on its ComChannel, and gives the open port: the caller goes on to the
// transfer with it (the result -1 of the original). Errors go to
// PortOpenErrorTrap, and then no port comes back (the result 0).
std::optional<serial::ComPort> OpenComPort(ProgramRun& run);

// Writes the bytes unchanged to `port` and waits on `loop` quietly (no
// window events are served) until they have left its transmit queue (of the
// record's TxBufferSize). Raises 24 when they have not left within their
// wire time at the record's speed plus five seconds.
void SendText(const AppState& app, serial::ComPort& port, events::Loop& loop, std::string_view text);

// Drops every byte waiting at `port`; read errors are skipped silently.
void FlushReceive(serial::ComPort& port);

// Waits ms milliseconds on `loop`, serving window events meanwhile; returns
// at once for 0 or less.
void DelayMs(events::Loop& loop, int16_t ms);

// Milliseconds the bytes take on the wire at the current speed (10 bits each).
int64_t WireTimeMs(const AppState& app, std::size_t bytes);

}  // namespace qb

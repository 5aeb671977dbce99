// Serial-port service: numbered channels over real serial devices.
//
// A port is opened from an option text such as
//   COM1:2400,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024
// COM1 and COM2 name /dev/ttyS0 and /dev/ttyS1 unless the environment
// variables QUILLBEAM_COM1 / QUILLBEAM_COM2 name another device.
// The service keeps its own transmit and receive queues of the sizes the text
// gives; reception goes on in the background between calls.
//
// Errors are thrown as qb::Error with these numbers:
//   24 device gone (hang-up, EIO)      52 channel not open
//   55 port already open               57 framing/parity/break/overrun error
//   64 malformed text or speed         68 no such port
//   69 bytes lost to a full receive queue
//   70 permission denied                7 no room for the queues
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qb::serial {

// Open the port the text names on `channel`.
void ComOpen(std::string_view optionText, int channel);

// Queue bytes unchanged and in order; blocks while the transmit queue is full.
void ComWrite(int channel, std::string_view bytes);

// Transmit-queue size minus every byte not yet on the wire (the kernel's
// output queue included); equals the size exactly when everything has gone.
int32_t ComTransmitFree(int channel);

// Received bytes waiting in the receive queue. Never raises.
int32_t ComReceiveCount(int channel);

// Take n received bytes, oldest first, waiting until they are there. A
// pending line error (57) or overflow (69) is raised instead, once, without
// taking a byte.
std::string ComRead(int channel, int n);

// Wait (bounded by the wire time of what is queued plus a few seconds) until
// the transmit queue is empty, drop DTR and RTS, release the port, discard
// unread input. A channel that is not open is ignored.
void ComClose(int channel);
void ComCloseAll();

bool ComIsOpen(int channel);

// A descriptor that becomes readable when received bytes (or a receive
// error) are waiting on `channel`, for the caller's poll(); -1 when none.
int ComWaitDescriptor(int channel);

// Sleep until the transmit queue of `channel` is empty or deadlineMs (on
// qb::clock) has passed; returns true when it is empty. Raises like the other
// operations (52, 24).
bool ComWaitTransmitted(int channel, int64_t deadlineMs);

// The base I/O address the driver reports for a port (TIOCGSERIAL), 0 when
// the device is missing or gives none. The driver manages the UART's FIFOs;
// nothing is written to the hardware from here.
uint16_t ComBaseAddress(std::string_view portName);

// The serial line settings parsed from an option text (exposed for tests and
// for other transports).
struct PortOptions {
    std::string port;   // "COM1", "COM2"
    int baud = 0;       // 300 ... 9600 (also 19200 ... 115200)
    char parity = 'N';  // N, E, O, M, S
    int dataBits = 8;   // 5 ... 8
    int stopBits = 1;   // 1, 2
    bool binary = true;        // BIN (ASC otherwise)
    int cdTimeoutMs = 0;       // CDn: 0 = carrier detect neither awaited nor watched
    int csTimeoutMs = 0;       // CSn
    int dsTimeoutMs = 0;       // DSn
    int opTimeoutMs = 0;       // OPn
    bool rtsLow = false;       // RS: RTS stays low
    bool parityErrorCheck = false;  // PE
    bool lineFeed = false;          // LF
    int txBufferSize = 512;    // TBn
    int rxBufferSize = 512;    // RBn
};

// Parse an option text; raises 64 when it is malformed or names an
// unsupported speed.
PortOptions ParsePortOptions(std::string_view text);

// The device path for a port name ("COM1" -> $QUILLBEAM_COM1 or /dev/ttyS0).
std::string DevicePathFor(std::string_view portName);

// The port implementation behind the channel operations. The real one drives
// tty devices; tests install a fake one to produce what a pseudo-terminal
// cannot (line errors, overflows, silent devices on a manual clock).
class Port {
public:
    virtual ~Port() = default;
    virtual void Write(std::string_view bytes) = 0;
    virtual int32_t TransmitFree() = 0;
    virtual int32_t ReceiveCount() = 0;
    virtual std::string Read(int n) = 0;
    virtual void Close() = 0;
    virtual int WaitDescriptor() = 0;
    virtual bool WaitTransmitted(int64_t deadlineMs) = 0;
};

using PortFactory = std::unique_ptr<Port> (*)(const PortOptions& options);

// Replace how ports are opened (nullptr restores the tty transport).
void SetPortFactory(PortFactory factory);

}  // namespace qb::serial

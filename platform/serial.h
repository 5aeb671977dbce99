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
//   24 device gone (hang-up, EIO), or a watched modem line timed out
//   52 channel not open               55 port already open
//   57 framing/parity/break/overrun error
//   64 malformed text or speed         68 no such port
//   69 bytes lost to a full receive queue
//   70 permission denied                7 no room for the queues
//    5 ComRead of a negative count or of more than the receive queue holds
//
// A device that goes away while open (a USB adapter pulled, the far end of a
// pseudo-terminal closed) raises 24 at every later write, read or wait, until
// the channel is closed; bytes received before it went can still be read.
//
// The service may be called from one thread at a time per channel; its own
// background work never calls back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qb::serial {

// Channels are numbered 1 ... kMaxChannel.
constexpr int kMaxChannel = 255;

// Open the port the text names on `channel`: exclusive (another open of the
// device, in this process or another, raises 55, as does a channel in use),
// raw, the frame and speed of the text, no flow control, DTR raised, RTS as
// the text says, queues empty and input pending at the device discarded.
void ComOpen(std::string_view optionText, int channel);

// Queue bytes unchanged and in order; blocks while the transmit queue is full.
void ComWrite(int channel, std::string_view bytes);

// Transmit-queue size minus every byte not yet on the wire (the kernel's
// output queue included); equals the size exactly when everything has gone.
int32_t ComTransmitFree(int channel);

// Received bytes waiting in the receive queue (0 for a channel not open).
// Never raises.
int32_t ComReceiveCount(int channel);

// Take n received bytes, oldest first, waiting until they are there. A
// pending line error (57) or overflow (69) is raised instead, once, without
// taking a byte.
std::string ComRead(int channel, int n);

// Appends every received byte waiting on `channel` to `into` and returns how
// many (0 when none): ComReceiveCount and ComRead in one step, for readers
// that take whatever has come. A pending receive error is raised instead,
// once; a device that has gone raises 24 once nothing is left to read.
std::size_t ComReadAvailable(int channel, std::string& into);

// Wait (bounded by the wire time of what is queued plus a few seconds) until
// the transmit queue is empty, drop DTR and RTS, release the port, discard
// unread input. A channel that is not open is ignored.
void ComClose(int channel);
void ComCloseAll();

bool ComIsOpen(int channel);

// A descriptor that becomes readable when received bytes (or a receive
// error) are waiting on `channel`, for the caller's poll(); -1 when the port
// has none. It stays readable while they wait: after ComReceiveCount has
// answered 0, a readable descriptor means a pending error (or a hang-up) that
// the next ComRead raises at once. Valid until the channel is closed.
int ComWaitDescriptor(int channel);

// Sleep until the transmit queue of `channel` is empty or deadlineMs (on
// qb::clock) has passed; returns true when it is empty. Raises like the other
// operations (52, 24).
bool ComWaitTransmitted(int channel, int64_t deadlineMs);

// The base I/O address the driver reports for a port (sysfs), 0 when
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
    bool binary = true;        // BIN; ASC: a Ctrl-Z (0x1A) is sent at close
    // CDn, CSn, DSn with n > 0: sending waits for carrier detect, clear to send,
    // data set ready; a line still down after n ms drops what is queued and
    // raises 24 at the next write or wait. 0: neither awaited nor watched.
    // A device without modem lines (a pseudo-terminal) cannot be watched.
    int cdTimeoutMs = 0;       // CDn
    int csTimeoutMs = 0;       // CSn
    int dsTimeoutMs = 0;       // DSn
    int opTimeoutMs = 0;       // OPn: the open waits up to n ms for the watched lines (24)
    bool rtsLow = false;       // RS: RTS stays low
    bool parityErrorCheck = false;  // PE: parity errors raise 57 (framing, break, overrun always do)
    bool lineFeed = false;          // LF: a line feed is sent after every carriage return
    int txBufferSize = 512;    // TBn, 1 ... 1048576
    int rxBufferSize = 512;    // RBn, 1 ... 1048576
};

// Parse an option text; raises 64 when it is malformed or names an
// unsupported speed. Form: port ":" speed [,parity [,data [,stop]]] {,option};
// the positional fields may be empty (defaults above) and end at the first
// option word; letters in either case; the speed is required.
PortOptions ParsePortOptions(std::string_view text);

// The device path for a port name ("COM1" -> $QUILLBEAM_COM1 or /dev/ttyS0;
// an empty variable counts as unset). Raises 64 for other names.
std::string DevicePathFor(std::string_view portName);

// The port implementation behind the channel operations. The real one drives
// tty devices; tests install a fake one to produce what a pseudo-terminal
// cannot (line errors, overflows, silent devices on a manual clock).
// The service checks the channel (52), the count of Read (5, and 0 never
// reaches the port) and applies LF and ASC; a port raises everything else.
// Close must not raise and is called once.
class Port {
public:
    virtual ~Port() = default;
    virtual void Write(std::string_view bytes) = 0;
    virtual int32_t TransmitFree() = 0;
    virtual int32_t ReceiveCount() = 0;
    virtual std::string Read(int n) = 0;
    // Appends every received byte that is waiting (none: nothing); a pending
    // receive error is raised instead. The tty transport does it in one read
    // of the device; this default goes through ReceiveCount and Read.
    virtual std::size_t ReadAvailable(std::string& into) {
        int32_t n = ReceiveCount();
        if (n <= 0) return 0;
        into += Read(n);
        return static_cast<std::size_t>(n);
    }
    virtual void Close() = 0;
    virtual int WaitDescriptor() = 0;
    virtual bool WaitTransmitted(int64_t deadlineMs) = 0;
};

using PortFactory = std::unique_ptr<Port> (*)(const PortOptions& options);

// Replace how ports are opened (nullptr restores the tty transport). The
// factory raises the open's errors itself; returning nullptr means 68.
// Ports already open keep their implementation.
void SetPortFactory(PortFactory factory);

}  // namespace qb::serial

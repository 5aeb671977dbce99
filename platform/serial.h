// Serial-port service: numbered channels over serial devices, local or
// behind a network serial server.
//
// A port is opened from its settings (PortOptions) and the device its name
// stands for (a Device of the run's DeviceTable), or from an option text such as
//   COM1:2400,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024
// COM1 and COM2 name /dev/ttyS0 and /dev/ttyS1 unless something names
// another device (DeviceTable): a tty device path, or a network address
//   rfc2217://HOST:PORT   Telnet with the COM-PORT-OPTION: the line settings
//                         are made at the far port through the protocol
//   tcp://HOST:PORT       a raw socket to a server port already set up
// The service keeps its own transmit and receive queues of the sizes the text
// gives; reception goes on in the background between calls.
//
// On every transport "the transmit queue is empty" means that the driver or
// the socket holds nothing more (a socket: everything acknowledged by the
// peer) and that the wire time of the bytes at the line's speed (10 bits a
// byte) has passed since their send began, so an answer wait never starts
// before a line has left the far end's wire.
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
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::serial {

// Channels are numbered 1 ... kMaxChannel.
constexpr int kMaxChannel = 255;

struct PortOptions;
struct Device;

// Open `device` on `channel` with the settings of `options`: exclusive
// (another open of the device, in this process or another, raises 55, as
// does a channel in use), raw, the frame and speed of the options, no flow
// control, DTR raised, RTS as the options say, queues empty and input pending
// at the device discarded. Settings the service cannot make (an unknown port
// name, an unsupported speed, a size or time-out out of range) raise 64, as
// the option text's would.
void ComOpen(const PortOptions& options, const Device& device, int channel);

// The same from an option text (ParsePortOptions), on the device the
// environment names for its port (ResolveDevices without ports files or
// --device): for callers that have no DeviceTable of a run, such as tools
// and tests.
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

// Drops DTR and RTS at once on every open local device, as a close would,
// for a handler of a signal that ends the program: the kernel would drop them
// only at its last close, after waiting for queued output. Async-signal-safe.
// Network ports are left to the server, which drops them when the
// connection goes at the exit.
void DropOpenLines();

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
//
// Where the far end is a serial line at the port's speed (a local serial
// device, a network serial server), what arrives while this wait sleeps and
// the line is still crossing it is dropped, with whatever waited in the
// receive queue when it began: on a real line no board can answer a line
// before it has its end, so such bytes are a late answer to an earlier line
// or noise. A pseudo-terminal has no wire (the program at its far end may
// answer at once): there everything is kept. Receive errors are kept too.
//
// With `wakeFd` >= 0 the wait also ends, false, as soon as that descriptor is
// readable (a signal's self-pipe), at once when it is readable already; what
// made it readable is the caller's to read.
bool ComWaitTransmitted(int channel, int64_t deadlineMs, int wakeFd = -1);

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

    bool operator==(const PortOptions&) const = default;
};

// Parse an option text; raises 64 when it is malformed or names an
// unsupported speed. Form: port ":" speed [,parity [,data [,stop]]] {,option};
// the positional fields may be empty (defaults above) and end at the first
// option word; letters in either case; the speed is required.
PortOptions ParsePortOptions(std::string_view text);

// ---------------------------------------------------------- port names ----

// A network serial server's address.
struct NetworkAddress {
    enum class Kind { Rfc2217, RawTcp };
    Kind kind = Kind::RawTcp;
    std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    int port = 0;      // 1 ... 65535
};

// True when `device` is a network address ("scheme://..."), filled into
// `out`; false for a device path. A malformed address (an unknown scheme, no
// host, a port missing or out of range, an unbracketed IPv6 address, anything
// after the port) raises 64 saying what is wrong.
bool ParseNetworkAddress(std::string_view device, NetworkAddress& out);

// A device a port name stands for: a tty device path, or a network serial
// server's address, parsed once, where the device is named.
struct Device {
    std::string name;                       // as named: "/dev/ttyUSB0", "rfc2217://hall:2001"
    std::optional<NetworkAddress> address;  // what `name` says when it is a network address
};

// `text` as a device. Raises 64 for a malformed network address, as
// ParseNetworkAddress does.
Device NamedDevice(std::string text);

// What the ports files name (ReadPortFiles).
struct PortFiles {
    // "COM1" -> device: of each port the entry of the first file that names it.
    std::map<std::string, Device> devices;
    // A file that exists but could not be read (0: none): the error (70 or
    // 57, naming it) of every port that --device and the environment leave
    // to the files, for it might have named them; no entry counts then.
    int problemNumber = 0;
    std::string problem;
};

// The ports files in lookup order: $XDG_CONFIG_HOME/quillbeam/ports (when
// XDG_CONFIG_HOME is unset, empty or relative: $HOME/.config/quillbeam/ports),
// then /etc/quillbeam/ports.
std::vector<std::string> PortFilePaths();

// Reads the ports files of `paths` that exist, one port a line
// ("COM1 = /dev/ttyUSB0", "COM2 = rfc2217://signs-hall.local:2001", "#"
// starts a comment, blank lines allowed). An entry of an earlier file
// overrides the same port in a later one. Each file is read line by line: a
// malformed line raises 64 with "FILE:LINE: what is wrong" as its detail, a
// file over 64 KB or a line over 4 KB 64 naming the file. A file that exists
// but cannot be read is kept as the problem of the ports it might name.
PortFiles ReadPortFiles(const std::vector<std::string>& paths);

// The device each port name stands for in one run, found once.
class DeviceTable {
public:
    // COM1 and COM2 as the PC names them: /dev/ttyS0 and /dev/ttyS1.
    DeviceTable();

    // The device `portName` (either case) stands for. Raises 64 for a name
    // other than COM1 and COM2, and the error the port's lookup met: the
    // ports files' problem, a malformed network address in the environment.
    const Device& For(std::string_view portName) const;

    // The name of that device, for reports and the start of a transfer; ""
    // for a port name the service does not know and where the ports files
    // could not be read.
    std::string NameFor(std::string_view portName) const;

private:
    friend DeviceTable ResolveDevices(const PortFiles& files, const std::optional<Device>& everyPort);
    struct Entry {
        Device device;
        int problemNumber = 0;  // the lookup's error, raised by For
        std::string problem;
    };
    std::array<Entry, 2> entries_;  // by the port's index (COM1, COM2)
};

// The devices of a run, each port's the first found of: `everyPort` (the
// --device option, for scripts that run one process per board line), the
// environment variable QUILLBEAM_COM1 / QUILLBEAM_COM2 (empty counts as
// unset), the ports files, /dev/ttyS0 / /dev/ttyS1. The environment is read
// here, once; an address in it that is malformed is the port's error (For)
// and not the caller's, since the port may never be opened.
DeviceTable ResolveDevices(const PortFiles& files = {}, const std::optional<Device>& everyPort = {});

// ---------------------------------------------------------- wire trace ----

// Records every byte written to and read from every port, time-stamped in
// microseconds since the trace started, in the wire record form of the
// virtual boards (platform/common/wire_recorder.h): "> " bytes sent, "< "
// bytes received, "= " notes. Creates (truncates) the file; raises 75, 76 or
// 70 with the reason when it cannot be written. Opened the safe way, since
// the folder may be shared: a symbolic link (dangling or not), anything but
// a regular file (a FIFO is never waited on) and the message file (the path
// `messageFile` gives once the trace file is open, when given) are refused
// with 75 and the path, nothing truncated, a file made for it removed.
void StartTrace(const std::string& path, const std::function<std::string()>& messageFile = {});
void StopTrace();
bool TraceStarted();
// Why the trace stopped before StopTrace (a write failed: disk full), once;
// "" when it did not.
std::string TakeTraceFailure();
// A note in the trace, e.g. what a network port negotiated. Safe from any
// thread; nothing happens while no trace runs.
void TraceNote(std::string_view text);

// What the port open on `channel` is and what was agreed with it, for the
// front ends ("rfc2217://hall:2001: 9600 8N1 confirmed by the server"); ""
// for a channel not open or a port with nothing to add.
std::string ComDescription(int channel);

// Drops every byte still queued for sending on `channel`, so that a close
// that follows does not wait for them (a run stopped at once).
void ComDiscardOutput(int channel);

// An open port, owned: opened by ComOpen on its channel, closed (ComClose)
// when the object goes or Close is called. Its operations are those of its
// channel; the channel number stays for the service's errors (52, 55).
class ComPort {
public:
    ComPort(const PortOptions& options, const Device& device, int channel);
    ~ComPort();
    ComPort(ComPort&& other) noexcept : channel_(other.channel_) { other.channel_ = -1; }
    // Takes the other's port, closing its own first.
    ComPort& operator=(ComPort&& other) noexcept;
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    int channel() const { return channel_; }
    void Write(std::string_view bytes) { ComWrite(channel_, bytes); }
    int32_t TransmitFree() { return ComTransmitFree(channel_); }
    int32_t ReceiveCount() { return ComReceiveCount(channel_); }
    std::size_t ReadAvailable(std::string& into) { return ComReadAvailable(channel_, into); }
    int WaitDescriptor() { return ComWaitDescriptor(channel_); }
    bool WaitTransmitted(int64_t deadlineMs, int wakeFd = -1) {
        return ComWaitTransmitted(channel_, deadlineMs, wakeFd);
    }
    std::string Description() const { return ComDescription(channel_); }
    void DiscardOutput() { ComDiscardOutput(channel_); }
    // Closes it now, as ComClose does; the object then holds no port.
    void Close();

private:
    int channel_;
};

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
    // WaitTransmitted that also ends, false, when `wakeFd` is readable. This
    // default looks at it only before the wait.
    virtual bool WaitTransmittedOrWoken(int64_t deadlineMs, int wakeFd);
    // ComDescription: what the port is and what was agreed with it.
    virtual std::string Describe() { return {}; }
    // ComDiscardOutput: drop what is queued, so Close need not wait.
    virtual void DiscardOutput() {}
};

using PortFactory = std::unique_ptr<Port> (*)(const PortOptions& options);

// Replace how ports are opened (nullptr restores the tty transport). The
// factory raises the open's errors itself; returning nullptr means 68.
// Ports already open keep their implementation.
void SetPortFactory(PortFactory factory);

}  // namespace qb::serial

// Transport-neutral pieces of the serial service that need no device: the
// decoder of the kernel's error-marked input stream, the receive queue with
// its once-only error reports, and the timing of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial.h"
#include "platform/serial/byte_ring.h"

namespace qb::serial {

// --- Error-marked input (termios PARMRK, without IGNPAR and ISTRIP) ---------
// The line discipline passes a data byte 0xFF as 0xFF 0xFF, and a byte x
// received with a framing or parity error (or a break, x = 0) as 0xFF 0x00 x.
// An escape may be split across reads, so the decoder carries its state.
struct MarkState {
    uint8_t seen = 0;  // bytes of an escape seen so far: 0, 1 (0xFF) or 2 (0xFF 0x00)
};

// Decodes n bytes of `in` into `out` and returns the number of data bytes
// written. Bytes received in error are not passed on; their number is added
// to *marked. A 0xFF followed by anything but 0xFF or 0x00 cannot come from
// the line discipline; it is taken as the data byte 0xFF followed by that
// byte. So a 0xFF held over from the previous chunk can add one byte: `out`
// needs room for n + 1 bytes and must not overlap `in`.
std::size_t DecodeMarked(MarkState& state, const uint8_t* in, std::size_t n, uint8_t* out,
                         std::size_t* marked);

// --- Receive queue ------------------------------------------------------------
// Received bytes up to the queue size, plus the two receive errors. Bytes that
// do not fit are dropped and noted as an overflow. Each error is reported once,
// by the next read, which takes no byte.
class ReceiveQueue {
public:
    explicit ReceiveQueue(std::size_t capacity) : ring_(capacity) {}

    // Stores what fits; returns the number of bytes dropped.
    std::size_t Push(const uint8_t* data, std::size_t n);
    void NoteLineError() { lineError_ = true; }

    std::size_t count() const { return ring_.size(); }
    std::size_t capacity() const { return ring_.capacity(); }
    bool ErrorPending() const { return lineError_ || overflow_; }
    // True while a reader has something to take: bytes or an error.
    bool Readable() const { return !ring_.empty() || ErrorPending(); }

    // The pending error to report now, cleared as it is handed out: a line
    // error (57) first, then an overflow (69); 0 when none is pending.
    int TakeError();
    // Takes the n oldest bytes; n <= count().
    std::string Take(std::size_t n);
    // Forgets bytes and errors.
    void Clear();

private:
    ByteRing ring_;
    bool lineError_ = false;
    bool overflow_ = false;
};

// --- Line timing and modem lines --------------------------------------------
// Bits one character takes on the wire: start, data, parity, stop.
int BitsPerCharacter(const PortOptions& options);
// Milliseconds the line needs to send `bytes` characters, rounded up.
int64_t WireTimeMs(const PortOptions& options, int64_t bytes);

// Input lines of a modem connection, as the device reports them.
struct ModemLines {
    bool carrierDetect = false;
    bool clearToSend = false;
    bool dataSetReady = false;
};

// The shortest time-out among the watched lines (CDn, CSn, DSn with n > 0)
// that are down, or -1 when every watched line is up (or none is watched).
int MissingLineTimeoutMs(const PortOptions& options, const ModemLines& lines);
bool WatchesLines(const PortOptions& options);

}  // namespace qb::serial

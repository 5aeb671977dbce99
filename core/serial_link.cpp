#include "core/serial_link.h"

#include <charconv>

#include "core/error_traps.h"
#include "core/run.h"
#include "core/view.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/serial.h"

namespace qb {

namespace {

int SpeedBaud(const AppState& app) {
    int baud = 0;
    std::from_chars(app.SpeedText.data(), app.SpeedText.data() + app.SpeedText.size(), baud);
    return baud > 0 ? baud : 300;  // the slowest speed gives the longest bound
}

constexpr int64_t kSendGraceMs = 5000;

// Reads of FlushReceive: the queue, an error it reported, what the device
// held behind them, and a margin.
constexpr int kFlushPasses = 6;

}  // namespace

std::string OpenOptionText(const AppState& app) {
    std::string buffers =
        "TB" + std::to_string(app.TxBufferSize) + ",RB" + std::to_string(app.RxBufferSize);
    return app.PortName + ":" + app.SpeedText + ",N,8,1,BIN,CD0,CS0,DS0,OP0,RS," + buffers;
}

serial::PortOptions OpenPortOptions(const AppState& app) {
    serial::PortOptions o;
    o.port = app.PortName;
    const char* end = app.SpeedText.data() + app.SpeedText.size();
    auto [last, error] = std::from_chars(app.SpeedText.data(), end, o.baud);
    if (error != std::errc() || last != end) o.baud = 0;
    o.parity = 'N';
    o.dataBits = 8;
    o.stopBits = 1;
    o.binary = true;  // BIN
    o.cdTimeoutMs = o.csTimeoutMs = o.dsTimeoutMs = o.opTimeoutMs = 0;  // CD0, CS0, DS0, OP0
    o.rtsLow = true;  // RS
    o.txBufferSize = app.TxBufferSize;
    o.rxBufferSize = app.RxBufferSize;
    return o;
}

std::optional<serial::ComPort> OpenComPort(ProgramRun& run) {
    try {
        // The UART's FIFOs are the kernel driver's business: no register is
        // written from user space before the open, so the port's base I/O
        // address is not needed either.
        return std::optional<serial::ComPort>(std::in_place, OpenPortOptions(run.app),
                                              run.app.Devices.For(run.app.PortName), run.app.ComChannel);
    } catch (...) {
        CaughtError e = CurrentError();
        // Every error's result is 0: an open that failed ends there.
        PortOpenErrorTrap(run, e.number, e.reason);
        return std::nullopt;
    }
}

int64_t WireTimeMs(const AppState& app, std::size_t bytes) {
    return static_cast<int64_t>(bytes) * 10 * 1000 / SpeedBaud(app);
}

void SendText(const AppState& app, serial::ComPort& port, events::Loop& loop, std::string_view text) {
    int64_t deadline = clock::NowMs() + WireTimeMs(app, text.size()) + kSendGraceMs;
    port.Write(text);
    // The drain wait serves no window events; it sleeps in the service, woken
    // for what the loop's quiet sources have (a frame to draw, a stop signal).
    auto drain = [&port](int64_t untilMs, int wakeFd) { return port.WaitTransmitted(untilMs, wakeFd); };
    while (port.TransmitFree() < app.TxBufferSize) {
        if (loop.WaitDrained(deadline, drain)) continue;
        if (clock::NowMs() >= deadline) Raise(kErrDeviceTimeout);
    }
}

void FlushReceive(serial::ComPort& port) {
    // Everything waiting goes, a queue at a time, which is the same as one
    // byte at a time. A device that keeps sending refills the queue as fast
    // as it is emptied, so the passes are bounded: what came after the
    // flush began is not what it drops, and a flood that outlasts them is
    // the answer wait's to meet (its receive queue overflows, or the
    // attempt's time runs out).
    std::string dropped;
    for (int pass = 0; pass < kFlushPasses; ++pass) {
        if (port.ReceiveCount() < 1) return;
        try {
            dropped.clear();
            port.ReadAvailable(dropped);
        } catch (const Error&) {
            // A line error or overflow is reported without taking a byte; the
            // next read takes it.
        }
    }
}

void DelayMs(events::Loop& loop, int16_t ms) {
    if (ms <= 0) return;
    loop.DelayServing(clock::NowMs() + ms);
}

}  // namespace qb

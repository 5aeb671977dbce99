/*
 * Turns an escaped receive stream into plain bytes and a count of bytes received in error, queues
 * received bytes along with their pending errors, and derives wire times and modem-line waits from
 * the port options. The decoder keeps its state between calls, so a stream may be cut at any byte.
 */
#include "platform/serial/line_codec.h"

#include <algorithm>

#include "platform/errors.h"

namespace qb::serial {

// FF 41 gives both bytes, FF FF gives one FF, and FF 00 41 gives nothing but adds one to *marked.
// An FF held over from the last call can come out ahead of this input, so out needs room for n + 1
// bytes.
std::size_t DecodeMarked(MarkState& state, const uint8_t* in, std::size_t n, uint8_t* out,
                         std::size_t* marked) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (state.seen) {
        case 0:
            if (b == 0xFF) state.seen = 1;
            else out[w++] = b;
            break;
        case 1:
            if (b == 0x00) {
                state.seen = 2;
                break;
            }
            // 0xFF 0xFF is a data 0xFF; anything else is not an escape at all.
            out[w++] = 0xFF;
            if (b != 0xFF) out[w++] = b;
            state.seen = 0;
            break;
        default:  // the byte that was received in error
            ++*marked;
            state.seen = 0;
            break;
        }
    }
    return w;
}

// When full, the newest bytes are lost: with room for 3, a push of 5 stores the first 3 and
// returns 2.
std::size_t ReceiveQueue::Push(const uint8_t* data, std::size_t n) {
    std::size_t dropped = n - ring_.Push(data, n);
    if (dropped > 0) overflow_ = true;
    return dropped;
}

// Hands out one error per call and clears it; with both pending, the overflow waits for the next
// call.
int ReceiveQueue::TakeError() {
    if (lineError_) {
        lineError_ = false;
        return kErrDeviceIOError;
    }
    if (overflow_) {
        overflow_ = false;
        return kErrCommBufferOverflow;
    }
    return 0;
}

std::string ReceiveQueue::Take(std::size_t n) {
    std::string out(n, '\0');
    ring_.Pop(reinterpret_cast<uint8_t*>(out.data()), n);
    return out;
}

void ReceiveQueue::Clear() {
    ring_.Clear();
    lineError_ = overflow_ = false;
}

int BitsPerCharacter(const PortOptions& options) {
    // The leading 1 is the start bit: 8N1 gives 10 bits, 7E2 gives 11.
    return 1 + options.dataBits + (options.parity == 'N' ? 0 : 1) + options.stopBits;
}

int64_t WireTimeMs(const PortOptions& options, int64_t bytes) {
    if (options.baud <= 0 || bytes <= 0) return 0;
    int64_t bits = bytes * BitsPerCharacter(options) * 1000;
    // Rounds up so a wait is never too short: one 8N1 byte at 2400 baud takes 4.17 ms and counts
    // as 5.
    return (bits + options.baud - 1) / options.baud;
}

bool WatchesLines(const PortOptions& options) {
    return options.cdTimeoutMs > 0 || options.csTimeoutMs > 0 || options.dsTimeoutMs > 0;
}

// With carrier detect (500) and clear to send (200) both down the result is 200; -1 means no
// watched line is down.
int MissingLineTimeoutMs(const PortOptions& options, const ModemLines& lines) {
    int shortest = -1;
    auto check = [&](int timeoutMs, bool up) {
        if (timeoutMs > 0 && !up && (shortest < 0 || timeoutMs < shortest)) shortest = timeoutMs;
    };
    check(options.cdTimeoutMs, lines.carrierDetect);
    check(options.csTimeoutMs, lines.clearToSend);
    check(options.dsTimeoutMs, lines.dataSetReady);
    return shortest;
}

}  // namespace qb::serial

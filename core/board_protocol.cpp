#include "core/board_protocol.h"

#include <algorithm>
#include <cstdio>

#include "core/serial_link.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace qb {
namespace {

void BroadcastPause(events::Loop& loop, float seconds) {
    // Measured from the end of the send; window events are not served, and a
    // stop signal ends it (the loop's quiet wait).
    double ms = static_cast<double>(seconds) * 1000.0;
    if (!(ms > 0)) return;
    ms = std::min(ms, 7.0 * 24 * 3600 * 1000);  // a week: keeps the deadline finite
    int64_t deadline = clock::NowMs() + static_cast<int64_t>(ms);
    loop.WaitQuietly(deadline);
}

// Waits for the id line anywhere in what arrives; the silence limit restarts
// at every received byte, and the whole wait ends kAnswerBoundMs after the
// send, however the line chatters.
//
// An attempt fails only right after a read that found nothing: a stall of
// this process (stopped, a loaded machine) can carry the clock past either
// limit while the answer lies waiting, and such an answer still counts.
Flag AwaitAnswer(serial::ComPort& port, events::Loop& loop, std::string_view idLine) {
    std::string received;
    const int64_t sent = clock::NowMs();
    const int64_t bound = sent + kAnswerBoundMs;
    int64_t heard = sent;  // the last byte's arrival, or the end of the send
    const int arrivals = port.WaitDescriptor();
    // The first pass sleeps on the port at once: its descriptor is readable
    // already when something arrived while the line drained.
    for (bool first = true;; first = false) {
        // Every waiting byte at once: the same as reading them one by one,
        // since a match may lie anywhere in what has come.
        std::size_t got = first ? 0 : port.ReadAvailable(received);
        if (got > 0 && received.find(idLine) != std::string::npos) return kTrue;
        int64_t now = clock::NowMs();
        if (now > bound) return kFalse;
        if (got > 0) {
            heard = now;
            // Keep only what can still complete a match.
            if (received.size() >= idLine.size()) received.erase(0, received.size() - (idLine.size() - 1));
            loop.ServePending();
            continue;
        }
        if (!first && now - heard > kAnswerSilenceMs) return kFalse;
        loop.WaitServing(std::min(heard + kAnswerSilenceMs + 1, bound + 1), arrivals);
    }
}

}  // namespace

std::string TimestampTextFor(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d%02d%02d%d%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1,
                  t.tm_mday, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string TimestampText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return TimestampTextFor(local);
}

bool IsSendableLine(std::string_view line) { return kSendableLine.Matches(line); }

Flag SendLineAndWait(const AppState& app, serial::ComPort& port, events::Loop& loop, std::string_view line,
                     std::string_view idLine,
                     float broadcastPause) {
    FlushReceive(port);
    SendText(app, port, loop, line);
    if (idLine == kBroadcastIdLine) {
        BroadcastPause(loop, broadcastPause);
        return kTrue;
    }
    // What came while the line crossed a real wire is no answer to it: the
    // port's drain dropped it (platform/serial.h, ComWaitTransmitted).
    return AwaitAnswer(port, loop, idLine);
}

}  // namespace qb

#include "support/fake_port.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/clock.h"
#include "platform/errors.h"
#include "support/manual_clock.h"

namespace qb::testing {
namespace {

struct Scheduled {
    int64_t dueMs;
    Delivery delivery;
};

struct State {
    FakeLine line;
    std::deque<Scheduled> scheduled;  // in due order
    std::string rx;
    int pendingError = 0;
    std::string partial;  // bytes of a line not yet ended by CR LF
    int64_t txFreeAtMs = 0;
    int eventFd = -1;
};

State* gState = nullptr;

// Keeps the eventfd readable exactly while bytes or an error wait. The descriptor is non-blocking:
// one read zeroes the counter, the next fails and ends the loop.
void UpdateReadiness() {
    uint64_t value = 0;
    // Drain, then signal again when something is waiting.
    while (::read(gState->eventFd, &value, sizeof value) > 0) {}
    if (!gState->rx.empty() || gState->pendingError != 0) {
        value = 1;
        [[maybe_unused]] ssize_t n = ::write(gState->eventFd, &value, sizeof value);
    }
}

// Returns true when something arrived.
bool DeliverDue() {
    int64_t now = clock::NowMs();
    bool delivered = false;
    if (gState->line.floods && gState->line.open && gState->rx.empty() && gState->pendingError == 0 &&
        gState->line.flooded < (int64_t(1) << 20)) {
        gState->rx.assign(1024, '*');
        gState->pendingError = kErrCommBufferOverflow;
        gState->line.flooded += 1024;
        delivered = true;
    }
    while (!gState->scheduled.empty() && gState->scheduled.front().dueMs <= now) {
        Delivery d = gState->scheduled.front().delivery;
        gState->scheduled.pop_front();
        if (d.errorBefore != 0) gState->pendingError = d.errorBefore;
        gState->rx += d.bytes;
        delivered = true;
    }
    UpdateReadiness();
    return delivered;
}

// The manual clock stops at the next scheduled delivery; what is already due
// is delivered, and a wait that finds new bytes arriving ends where it is.
int64_t NextWake() {
    if (gState == nullptr) return INT64_MAX;
    if (DeliverDue()) return clock::NowMs();
    return gState->scheduled.empty() ? INT64_MAX : gState->scheduled.front().dueMs;
}

class FakePort : public serial::Port {
public:
    void Write(std::string_view bytes) override {
        FakeLine& f = gState->line;
        if (f.writeError != 0) {
            int e = f.writeError;
            f.writeError = 0;
            Raise(e);
        }
        f.wire.append(bytes);
        int64_t leaves = clock::NowMs() + f.drainMs;
        gState->txFreeAtMs = leaves;
        gState->partial.append(bytes);
        for (std::size_t end; (end = gState->partial.find("\r\n")) != std::string::npos;) {
            std::string line = gState->partial.substr(0, end + 2);
            gState->partial.erase(0, end + 2);
            int index = static_cast<int>(f.lines.size());
            f.lines.push_back(line);
            f.lineTimesMs.push_back(clock::NowMs());
            if (!f.respond) continue;
            int64_t due = leaves;
            for (Delivery& d : f.respond(line, index)) {
                due += d.afterMs;
                gState->scheduled.push_back({due, d});
            }
        }
        DeliverDue();
    }
    int32_t TransmitFree() override {
        return clock::NowMs() >= gState->txFreeAtMs ? 1024 : 0;
    }
    int32_t ReceiveCount() override {
        DeliverDue();
        return static_cast<int32_t>(gState->rx.size());
    }
    std::string Read(int n) override {
        DeliverDue();
        if (gState->pendingError != 0) {
            int e = gState->pendingError;
            gState->pendingError = 0;
            UpdateReadiness();
            Raise(e);
        }
        std::string out = gState->rx.substr(0, static_cast<std::size_t>(n));
        gState->rx.erase(0, out.size());
        UpdateReadiness();
        return out;
    }
    void DiscardOutput() override {
        if (gState->line.open) gState->line.discardsBeforeClose++;
    }
    void Close() override {
        gState->line.closes++;
        gState->line.open = false;
        gState->rx.clear();
        gState->scheduled.clear();
        UpdateReadiness();
    }
    int WaitDescriptor() override { return gState->eventFd; }
    bool WaitTransmitted(int64_t deadlineMs) override { return WaitTransmittedOrWoken(deadlineMs, -1); }
    bool WaitTransmittedOrWoken(int64_t deadlineMs, int wakeFd) override {
        if (clock::NowMs() < gState->txFreeAtMs)
            clock::SleepUntilMs(std::min(deadlineMs, gState->txFreeAtMs), wakeFd);
        DeliverDue();
        return clock::NowMs() >= gState->txFreeAtMs;
    }
};

std::unique_ptr<serial::Port> MakeFake(const serial::PortOptions& options) {
    FakeLine& f = gState->line;
    f.options = options.port + ":" + std::to_string(options.baud);
    if (f.openError != 0) {
        if (f.openErrorDetail.empty()) Raise(f.openError);
        throw Error(f.openError, f.openErrorDetail);
    }
    f.opens++;
    f.open = true;
    gState->rx = f.preloaded;
    f.preloaded.clear();
    UpdateReadiness();
    return std::make_unique<FakePort>();
}

}  // namespace

FakeLine& InstallFakePort() {
    RemoveFakePort();
    gState = new State;
    gState->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    manual_clock::Install();
    manual_clock::SetWakeSource(NextWake);
    serial::SetPortFactory(MakeFake);
    return gState->line;
}

void RemoveFakePort() {
    serial::ComCloseAll();
    serial::SetPortFactory(nullptr);
    manual_clock::SetWakeSource(nullptr);
    if (gState != nullptr) {
        ::close(gState->eventFd);
        delete gState;
        gState = nullptr;
    }
}

FakeLine& Fake() { return gState->line; }

std::vector<Delivery> EchoIdLine(const std::string& line, int) {
    // Needs a two-character address: "<ID07>X\r\n" is answered with "<ID07>\r\n" after 1 ms.
    if (line.size() < 6 || line.compare(0, 3, "<ID") != 0 || line[5] != '>') return {};
    if (line.compare(0, 6, "<ID00>") == 0) return {};
    return {Delivery{1, line.substr(0, 6) + "\r\n"}};
}

}  // namespace qb::testing

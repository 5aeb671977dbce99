#include "core/silent_view.h"

#include "platform/clock.h"
#include "platform/serial.h"

namespace qb {

void SilentView::WaitServing(int64_t deadlineMs, int fd) { clock::SleepUntilMs(deadlineMs, fd); }

void SilentView::DelayServing(int ms) {
    int64_t deadline = clock::NowMs() + ms;
    while (clock::NowMs() < deadline) clock::SleepUntilMs(deadline);
}

bool SilentView::PauseQuietly(int64_t deadlineMs) {
    clock::SleepUntilMs(deadlineMs);
    return true;
}

bool SilentView::WaitTransmitted(int channel, int64_t deadlineMs) {
    return serial::ComWaitTransmitted(channel, deadlineMs);
}

}  // namespace qb

#include "core/view.h"

#include "platform/clock.h"
#include "platform/serial.h"

namespace qb {
namespace {

// Shows nothing and asks nobody: the first answer of every question (Abort,
// OK), the boxes' defaults; its waits only sleep.
class SilentView final : public View {
public:
    void ShowMessage(std::string_view, std::string_view) override {}
    void ShowError(const ErrorNotice&) override {}
    FailureAnswer AskAfterFailures(const LineEvent&) override { return FailureAnswer::Abort; }
    bool ConfirmStop() override { return true; }
    void TransferBegins(const TransferStart&, const TransferCounters&) override {}
    void EnterSendingState() override {}
    void EnterIdleState() override {}
    void LineBegins(const LineEvent&) override {}
    void AttemptFailed(const LineEvent&) override {}
    void LineGivenUp(const LineEvent&) override {}
    void LineEnds(const LineEvent&, bool, float, float) override {}
    void ServeEvents() override {}
    void WaitServing(int64_t deadlineMs, int fd) override { clock::SleepUntilMs(deadlineMs, fd); }
    void DelayServing(int ms) override {
        int64_t deadline = clock::NowMs() + ms;
        while (clock::NowMs() < deadline) clock::SleepUntilMs(deadline);
    }
    bool PauseQuietly(int64_t deadlineMs) override {
        clock::SleepUntilMs(deadlineMs);
        return true;
    }
    bool WaitTransmitted(int channel, int64_t deadlineMs) override {
        return serial::ComWaitTransmitted(channel, deadlineMs);
    }
    void Finish(const RunReport&) override {}
};

SilentView gSilent;
View* gView = &gSilent;

}  // namespace

View& CurrentView() { return *gView; }

// Only the pointer is kept, so the caller still owns the view and must reset it before destroying
// it.
void SetView(View* view) { gView = view != nullptr ? view : &gSilent; }

}  // namespace qb

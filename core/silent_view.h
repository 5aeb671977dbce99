// A view that shows nothing and asks nobody: the first answer of every
// question (Abort, OK), the boxes' defaults. A run uses it until its front
// end is set, and tests that watch nothing use it.
#pragma once

#include "core/view.h"

namespace qb {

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
    void Finish(const RunReport&) override {}
};

}  // namespace qb

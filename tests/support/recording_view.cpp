#include "support/recording_view.h"

#include "core/app_state.h"
#include "platform/clock.h"

namespace qb::testing {
namespace {

std::string Named(const LineEvent& line) {
    return std::to_string(line.fileLine) + " <" + std::string(line.id) + ">";
}

const char* AnswerName(FailureAnswer a) {
    switch (a) {
        case FailureAnswer::Abort: return "Abort";
        case FailureAnswer::Retry: return "Retry";
        case FailureAnswer::Ignore: return "Ignore";
    }
    return "?";
}

}  // namespace

std::vector<std::string> RecordingView::Calls(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
    return found;
}

void RecordingView::Note(const LineEvent& line) {
    if (line.counters != nullptr) counters = *line.counters;
}

void RecordingView::ShowPortAndSpeed(const std::string& port, const std::string& speed) {
    calls.push_back("shows " + port + " " + speed);
}

void RecordingView::ShowMessage(std::string_view text, std::string_view title) {
    calls.push_back("box " + std::string(title) + "|" + std::string(text));
}

void RecordingView::ShowError(const ErrorNotice& error) { calls.push_back("error #" + std::to_string(error.number)); }

FailureAnswer RecordingView::AskAfterFailures(const LineEvent& line) {
    Note(line);
    FailureAnswer answer = FailureAnswer::Abort;
    if (failureAnswers.empty()) {
        unscripted.push_back("failure question on line " + Named(line));
    } else {
        answer = failureAnswers.front();
        failureAnswers.pop_front();
    }
    calls.push_back("ask " + Named(line) + " #" + std::to_string(line.attempts) + " q" +
                    std::to_string(line.questions) + ": " + AnswerName(answer));
    return answer;
}

bool RecordingView::ConfirmStop() {
    bool ok = true;
    if (stopAnswers.empty()) {
        unscripted.push_back("stop question");
    } else {
        ok = stopAnswers.front();
        stopAnswers.pop_front();
    }
    calls.push_back(ok ? "stop?: OK" : "stop?: Cancel");
    return ok;
}

void RecordingView::TransferBegins(const TransferStart& s, const TransferCounters& c) {
    start = s;
    counters = c;
    calls.push_back("begin");
}

void RecordingView::EnterSendingState() { calls.push_back("sending"); }
void RecordingView::EnterIdleState() { calls.push_back("idle"); }

void RecordingView::LineBegins(const LineEvent& line) {
    Note(line);
    calls.push_back("line " + Named(line));
}

void RecordingView::AttemptFailed(const LineEvent& line) {
    Note(line);
    calls.push_back("failed " + Named(line) + " #" + std::to_string(line.attempts) + " [" +
                    std::to_string(counters.LineRetries) + " " + std::to_string(counters.TotalRetries) + " " +
                    std::to_string(counters.PeakRetries) + "]");
}

void RecordingView::LineGivenUp(const LineEvent& line) {
    Note(line);
    calls.push_back("given up " + Named(line) + " #" + std::to_string(line.attempts));
}

void RecordingView::LineEnds(const LineEvent& line, bool acknowledged, float fileLength, float filePosition) {
    Note(line);
    calls.push_back("end " + Named(line) + (acknowledged ? " taken " : " missed ") +
                    std::to_string(static_cast<int64_t>(filePosition)) + "/" +
                    std::to_string(static_cast<int64_t>(fileLength)));
}

events::Served RecordingView::Waits::Serve(const events::Pass& pass) {
    events::Served served;
    if (pass.mode == events::Mode::Pause) {
        if (pass.first) view_.calls.push_back("pause " + std::to_string(pass.deadlineMs - clock::NowMs()));
    } else if (pass.mode != events::Mode::Drain && view_.stopPending_) {
        view_.stopPending_ = false;
        view_.app_.AbortRequested = kTrue;  // what the Stop button does
        served.any = true;
    }
    return served;
}

}  // namespace qb::testing

// A view that shows nothing and records what the transfer tells it and asks
// it, as short lines of text, and answers its questions from a script: the
// transfer's rules can be tested without a window or a toolkit.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/view.h"
#include "platform/common/event_loop.h"

namespace qb::testing {

class RecordingView final : public View {
public:
    // `app`: the record whose AbortRequested Stop sets.
    // It takes part in `loop` (the run's) while it lives: as the window's
    // Stop button in the serving waits, and noting the broadcast pauses.
    RecordingView(AppState& app, events::Loop& loop) : app_(app), loop_(loop) { loop_.Add(waits_); }
    ~RecordingView() override { loop_.Remove(waits_); }

    // What was recorded, in order:
    //   "begin"                        TransferBegins
    //   "sending", "idle"              the sending and idle states
    //   "line 3 <01>"                  LineBegins: file line 3, board 01
    //   "failed 3 <01> #2 [2 2 2]"     AttemptFailed after attempt 2, with the
    //                                  counters [LineRetries TotalRetries PeakRetries]
    //   "ask 3 <01> #6 q1: Retry"      the failure question (its first time) and the answer
    //   "given up 3 <01> #6"           LineGivenUp
    //   "end 3 <01> taken 10/18"       LineEnds: acknowledged or "missed", the file position
    //                                  (the next byte, counted from 1) / the file length
    //   "stop?: Cancel"                the stop question and the answer
    //   "pause 2000"                   a broadcast pause (ms until its deadline)
    //   "box title|text"               ShowMessage
    //   "error #57"                    ShowError
    //   "shows COM2 9600"              ShowPortAndSpeed (what the switches chose)
    std::vector<std::string> calls;
    // The calls that begin with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const;

    // Answers to the failure and stop questions, in order. A question with
    // no answer left is answered Abort (or OK) and noted in `unscripted`.
    std::deque<FailureAnswer> failureAnswers;
    std::deque<bool> stopAnswers;  // true: OK, false: Cancel
    std::vector<std::string> unscripted;

    // Stop is pressed: the next wait that serves events serves it, as the
    // window serves its Stop button.
    void PressStop() { stopPending_ = true; }

    // The port and speed the view shows before the switches apply.
    std::string shownPort = "COM1";
    std::string shownSpeed = "2400";

    // The counters of the last event that carried them.
    TransferCounters counters;
    // What the last TransferBegins said the transfer was.
    TransferStart start;

    std::string ShownPort() override { return shownPort; }
    std::string ShownSpeed() override { return shownSpeed; }
    void ShowPortAndSpeed(const std::string& port, const std::string& speed) override;
    void ShowMessage(std::string_view text, std::string_view title) override;
    void ShowError(const ErrorNotice& error) override;
    FailureAnswer AskAfterFailures(const LineEvent& line) override;
    bool ConfirmStop() override;
    void TransferBegins(const TransferStart& start, const TransferCounters& counters) override;
    void EnterSendingState() override;
    void EnterIdleState() override;
    void LineBegins(const LineEvent& line) override;
    void AttemptFailed(const LineEvent& line) override;
    void LineGivenUp(const LineEvent& line) override;
    void LineEnds(const LineEvent& line, bool acknowledged, float fileLength, float filePosition) override;
    void Finish(const RunReport&) override {}

private:
    void Note(const LineEvent& line);
    // The view's source in the run's loop.
    class Waits final : public events::Source {
    public:
        explicit Waits(RecordingView& view) : view_(view) {}
        bool Quiet() const override { return true; }  // to see the pauses
        events::Served Serve(const events::Pass& pass) override;

    private:
        RecordingView& view_;
    };

    AppState& app_;
    events::Loop& loop_;
    Waits waits_{*this};
    bool stopPending_ = false;
};

}  // namespace qb::testing

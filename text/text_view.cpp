#include "text/text_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/app_state.h"
#include "core/run_report.h"
#include "platform/common/event_loop.h"
#include "platform/common/stop_signals.h"
#include "text/plain_lines.h"

namespace qb::text {
namespace {

// "1 line", "2 lines": our own texts count in correct English.
std::string Count(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string LineName(const LineEvent& line) {
    return "line " + std::to_string(line.fileLine) + " (board " + Data(line.id) + ")";
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

std::string PauseText(float seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(seconds));
    return text;
}

class PlainView final : public View {
public:
    PlainView(const TextOptions& options, std::FILE* out, LineStart start, AppState& app, events::Loop& loop)
        : options_(options), out_(out), start_(start), app_(app), loop_(loop) {
        InstallStopSignals();
        loop_.Add(stopSignals_);
    }
    ~PlainView() override {
        loop_.Remove(stopSignals_);
        RemoveStopSignals();
    }

    void NoteWarning(const std::string& text) override { Write("warning: " + Data(text), Priority::Warning); }

    // ---- messages and questions -----------------------------------------------
    void ShowMessage(std::string_view text, std::string_view title) override {
        // A box with a title here is the command line's error ("File name missing !").
        if (title.empty()) Write(std::string(text));
        else Write(std::string(title) + ": " + std::string(text), Priority::Error);
    }
    void ShowError(const ErrorNotice& e) override {
        std::string line = "error " + std::to_string(e.number) + ": " + e.text;
        std::string reason = Data(e.reason);
        if (e.standard != e.text) line += " (" + e.standard + (reason.empty() ? "" : ": " + reason) + ")";
        else if (!reason.empty()) line += " (" + reason + ")";
        // Only a line error lets the transfer go on, with the next attempt.
        Write(line, e.number == 57 ? Priority::Warning : Priority::Error);
    }
    FailureAnswer AskAfterFailures(const LineEvent& line) override {
        if (line.questions < options_.rounds) {
            Write(LineName(line) + ": six failures in a row; round " + std::to_string(line.questions + 1) +
                      " of " + std::to_string(options_.rounds),
                  Priority::Warning);
            return FailureAnswer::Retry;
        }
        if (options_.onFailure == OnFailure::Abort) {
            Write(LineName(line) + ": six failures in a row; ending the transfer (--on-failure=abort)",
                  Priority::Error);
            return FailureAnswer::Abort;
        }
        return FailureAnswer::Ignore;
    }
    bool ConfirmStop() override { return true; }

    // ---- the transfer ------------------------------------------------------------
    void TransferBegins(const TransferStart& s, const TransferCounters&) override {
        // Which reading the file gets: its line ends, and how its text is taken.
        std::string reading = std::to_string(s.fileLength) + " bytes, " + s.lineEnds + " line ends";
        if (s.encoding == TextEncoding::Utf8) reading += ", UTF-8 converted to code page 437";
        Write("sending " + Data(s.file) + " (" + reading + ") on " + Data(s.port) + " (" +
              Data(s.device) + ") at " + Data(s.speed) + " baud, broadcast pause " + PauseText(s.broadcastPause));
        if (!s.agreed.empty()) Write("port: " + Data(s.agreed));
    }
    void EnterSendingState() override {}
    void EnterIdleState() override {}
    void LineBegins(const LineEvent&) override {}
    void AttemptFailed(const LineEvent& line) override {
        Write(LineName(line) + ": attempt " + std::to_string(line.attempts) + " failed", Priority::Warning);
    }
    void LineGivenUp(const LineEvent& line) override {
        Write(LineName(line) + ": given up after " + Count(line.attempts, "attempt", "attempts"),
              Priority::Warning);
    }
    void LineEnds(const LineEvent& line, bool acknowledged, float, float) override {
        if (options_.verbose && acknowledged)
            Write(LineName(line) + ": acknowledged at attempt " + std::to_string(line.attempts));
    }

    // ---- the end -----------------------------------------------------------------
    int EndingSignal() const override { return EndingSignalReceived(); }
    void Finish(const RunReport& r) override {
        if (r.transfer) {
            const TransferResult& t = *r.transfer;
            // An ending no trap reported (it has no error number) is told here.
            if (t.error && t.error->number == 0)
                Write("transfer not completed: " + t.error->text, Priority::Error);
            // The retries in a row (the window's MAX RETRY) restart at every
            // round of six; the attempts of a line count across the rounds.
            Write("summary: " + Count(t.counters.LineCount, "line", "lines") + " sent, " +
                      std::to_string(t.acknowledgedAtFirst) + " acknowledged at the first attempt, " +
                      std::to_string(t.retriedLines) + " retried, " + std::to_string(t.givenUp.size()) +
                      " given up; " + Count(t.counters.TotalRetries, "retry", "retries") + ", at most " +
                      std::to_string(t.counters.PeakRetries) + " in a row, at most " +
                      Count(t.mostAttempts, "attempt", "attempts") + " for one line; " +
                      Seconds(r.durationSeconds) + "; " + (r.completed ? "completed" : "not completed") +
                      " (status " + std::to_string(r.status) + ")",
                  r.completed ? Priority::Info : Priority::Warning);
        } else {
            Write("summary: nothing sent; not completed (status " + std::to_string(r.status) + ")",
                  Priority::Warning);
        }
        RemoveStopSignals();
    }

private:
    void Write(const std::string& text, Priority priority = Priority::Info) {
        WriteLine(out_, start_, priority, text);
    }

    // The stop signals as the loop's source, in every wait. A first one is
    // noted at once, though the transfer acts on it only after the current
    // attempt (and a pause ends); a second one ends the run at once, from
    // whatever wait it is in.
    class StopSignalSource final : public events::Source {
    public:
        explicit StopSignalSource(PlainView& view) : view_(view) {}
        bool Quiet() const override { return true; }
        int Descriptor(events::Mode) override { return StopSignalDescriptor(); }
        void Woken(events::Mode) override { DrainStopSignalDescriptor(); }
        events::Served Serve(const events::Pass&) override {
            events::Served served;
            served.any = view_.ActOnStopSignals();
            served.endsRun = view_.app_.AbortRequested != kFalse;
            return served;
        }

    private:
        PlainView& view_;
    };

    // True when a signal was acted on.
    bool ActOnStopSignals() {
        if (int ending = EndingSignalReceived(); ending != 0 && !endingSeen_) {
            endingSeen_ = true;
            Write(SignalName(ending) + ": ending the run");
            throw StopNow{};
        }
        int count = StopSignalCount();
        if (count == seen_) return false;
        seen_ = count;
        if (count >= 2) {
            Write(SignalName(LastStopSignal()) + " again: stopping at once", Priority::Warning);
            throw StopNow{};
        }
        Write(SignalName(LastStopSignal()) + ": stopping after the current attempt", Priority::Warning);
        app_.AbortRequested = kTrue;
        return true;
    }

    TextOptions options_;
    std::FILE* out_;
    LineStart start_;
    AppState& app_;  // the run's record: a stop signal sets its AbortRequested
    int seen_ = 0;  // stop signals acted on
    bool endingSeen_ = false;  // an ending signal has been acted on
    events::Loop& loop_;  // the run's, where the stop signals are a source while this view lives
    StopSignalSource stopSignals_{*this};
};

}  // namespace

std::unique_ptr<View> MakeTextView(const TextOptions& options, std::FILE* out, AppState& app, events::Loop& loop) {
    return std::make_unique<PlainView>(options, out, LineStartFor(fileno(out), std::getenv("JOURNAL_STREAM")),
                                       app, loop);
}

}  // namespace qb::text

#include "ui/window_view.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "core/error_traps.h"
#include "platform/clock.h"
#include "platform/common/escape.h"
#include "platform/forms.h"
#include "platform/serial.h"
#include "ui/splash.h"
#include "ui/transfer_panel.h"
#include "ui/windows.h"

namespace qb {
namespace {

// What the sending state disables and the idle state enables again.
void EnableIdleOnly(bool on) {
    const MainControls& c = Main();
    forms::SetEnabled(c.exitButton, on);
    forms::SetEnabled(c.comPortCombo, on);
    forms::SetEnabled(c.speedCombo, on);
    forms::SetEnabled(c.fileMenu, on);
    forms::SetEnabled(c.exitMenu, on);
}

class MainWindowView final : public View {
public:
    bool LoadDialogs() override {
        Flag ok = kFalse;
        LoadDialogWindow(ok);
        return ok != kFalse;
    }
    void ShowBackdrop() override {
        StartupStep([] { ApplyScreenColors(); });
        StartupStep([] { ShowSplash(); });
    }
    void LoadMainWindow() override {
        qb::LoadMainWindow();
        // A stop signal ends the run as the close box does: the transfer
        // ends not completed, the report is written, the terminal given back.
        forms::CloseOnStopSignals(MainWindow());
    }
    std::string ShownPort() override { return forms::Text(Main().comPortCombo); }
    std::string ShownSpeed() override { return forms::Text(Main().speedCombo); }
    void SelectPort(int index) override { forms::SetListIndex(Main().comPortCombo, index); }
    void SelectSpeed(int index) override { forms::SetListIndex(Main().speedCombo, index); }
    void ShowFileName(const std::string& path) override { forms::SetCaption(Main().fileNameLabel, path); }
    void ShowMainWindow() override { forms::Show(MainWindow()); }

    void StartPause(int64_t ms) override { forms::WaitForKey(clock::NowMs() + ms); }
    void ShowForInteraction() override {
        forms::Show(MainWindow());
        forms::SetFocus(Main().comPortCombo);
    }
    void RunEventLoop() override { forms::RunEventLoop(); }

    void ShowMessage(std::string_view text, std::string_view title) override {
        forms::MessageBox(text, forms::kMbOk, title);
    }
    void ShowError(const ErrorNotice& error) override {
        forms::MessageBox(TrapBoxText(error), forms::kMbOk, error.title);
    }
    FailureAnswer AskAfterFailures(const LineEvent&) override {
        int answer = forms::MessageBox("NO RESPONES FORM LED DISPLAY", forms::kMbAbortRetryIgnore, "Error !");
        if (answer == forms::kIdAbort) return FailureAnswer::Abort;
        return answer == forms::kIdIgnore ? FailureAnswer::Ignore : FailureAnswer::Retry;
    }
    bool ConfirmStop() override { return forms::MessageBox("User abort!", forms::kMbOkCancel, "") == forms::kIdOk; }

    void TransferBegins(const TransferStart&, const TransferCounters& c) override {
        ResetTransferPanel();
        ShowCounter(Counter::LineNo, c.LineCount);
        ShowCounter(Counter::MaxRetry, c.PeakRetries);
        ShowCounter(Counter::RetryNeed, c.TotalRetries);
    }
    void NoteLfOnlyFile(const std::string&) override {}
    void EnterSendingState() override {
        forms::SetCaption(Main().goButton, "S&top");
        forms::SetEnabled(Main().goButton, true);
        forms::SetCaption(Main().sendMenu, "&Stop");
        EnableIdleOnly(false);
    }
    void EnterIdleState() override {
        forms::SetCaption(Main().goButton, "&Go");
        forms::SetCaption(Main().sendMenu, "&Send");
        EnableIdleOnly(true);
        forms::SetFocus(Main().exitButton);
        // The transfer has ended: its last counters and progress show now,
        // even when the program ends next (the command-line mode).
        forms::DrawPendingNow();
    }
    void LineBegins(const LineEvent& line) override {
        const TransferCounters& c = *line.counters;
        // The line count shows the lines finished; this one is not yet.
        ShowCounter(Counter::LineNo, c.LineCount - 1);
        ShowBoardId(app.BoardIdLine);
        ShowCounter(Counter::RetryNeed, c.TotalRetries);
        ShowCounter(Counter::MaxRetry, c.PeakRetries);
    }
    void AttemptFailed(const LineEvent& line) override {
        ShowCounter(Counter::RetryNeed, line.counters->TotalRetries);
        ShowCounter(Counter::MaxRetry, line.counters->PeakRetries);
    }
    void LineGivenUp(const LineEvent&) override {}
    void LineEnds(const LineEvent& line, bool, float fileLength, float filePosition) override {
        ShowCounter(Counter::LineNo, line.counters->LineCount);
        DrawProgress(fileLength, filePosition);
    }

    void ServeEvents() override { forms::DoEvents(); }
    void WaitServing(int64_t deadlineMs, int fd) override { forms::WaitEvents(deadlineMs, fd); }
    // A timed wait on MainTimer: its tick handler clears DelayPending.
    void DelayServing(int ms) override {
        app.DelayPending = kTrue;
        forms::TimerCtl timer = Main().mainTimer;
        forms::SetInterval(timer, ms);
        forms::SetEnabled(timer, true);
        while (app.DelayPending != kFalse) forms::WaitEvents(INT64_MAX);
        forms::SetEnabled(timer, false);
    }
    // The waits that serve no events still draw: the line just sent shows
    // while the line drains and through the broadcast pause. Each sleeps no
    // later than the next flush slot; its caller loops until its deadline.
    // A stop signal cuts the pause short, so that the program ends without
    // waiting it out.
    bool PauseQuietly(int64_t deadlineMs) override {
        if (forms::StopSignalReceived() != 0) return false;
        clock::SleepUntilMs(std::min(deadlineMs, forms::DrawPending()), forms::StopSignalDescriptor());
        return forms::StopSignalReceived() == 0;
    }
    bool WaitTransmitted(int channel, int64_t deadlineMs) override {
        return serial::ComWaitTransmitted(channel, std::min(deadlineMs, forms::DrawPending()));
    }

    int EndingSignal() const override { return forms::StopSignalReceived(); }
    void NoteWarning(const std::string& text) override { warnings_.push_back(text); }

    void Finish(const RunReport&) override {
        GiveBackTheScreen();
        // What the command line did not use, where the user can read it now.
        for (const std::string& warning : warnings_) {
            std::string line = "quillbeam: warning: ";
            AppendControlsEscaped(line, warning);
            line += '\n';
            std::fputs(line.c_str(), stderr);
        }
        warnings_.clear();
        std::fflush(stderr);
    }

private:
    void GiveBackTheScreen() {
        if (!forms::Started()) return;
        // 3. Unload the dialog window when it is loaded.
        if (DialogWindowLoaded()) UnloadDialogWindow();
        // 4. Hide the main window when it is loaded.
        if (MainWindowLoaded()) forms::Hide(MainWindow());
        // 5. Plain text screen again.
        forms::HideDisplay();
        // 6. Text cursor to row 24, column 1.
        forms::Locate(24, 1);
        forms::Shutdown();
    }

    std::vector<std::string> warnings_;
};

}  // namespace

View& WindowView() {
    static MainWindowView view;
    return view;
}

}  // namespace qb

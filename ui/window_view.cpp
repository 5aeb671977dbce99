#include "ui/window_view.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "core/error_traps.h"
#include "platform/clock.h"
#include "platform/common/escape.h"
#include "platform/forms.h"
#include "ui/main_window.h"
#include "ui/transfer_panel.h"
#include "ui/window_startup.h"
#include "ui/windows.h"

namespace qb {
namespace {

// The controls of the loaded main window; with none loaded, handles to no
// window, which the toolkit refuses as it refuses any unloaded window.
MainControls Shown() {
    const MainWindowForm* main = LoadedMainWindow();
    return main != nullptr ? main->controls() : MainControls{};
}

// What the sending state disables and the idle state enables again.
void EnableIdleOnly(const MainControls& c, bool on) {
    forms::SetEnabled(c.exitButton, on);
    forms::SetEnabled(c.comPortCombo, on);
    forms::SetEnabled(c.speedCombo, on);
    forms::SetEnabled(c.fileMenu, on);
    forms::SetEnabled(c.exitMenu, on);
}

// The window front end keeps only the warnings it writes at the end: the
// main window and the dialog window are objects owned by their loaded
// toolkit windows, and each call finds them there.
class MainWindowView final : public View {
public:
    // The run waits on the toolkit's loop while the window shows it: its
    // waits serve the window (the answer wait, DelayMs) or draw it (the
    // drain, the broadcast pause). The transfer leaves the screen to the
    // next wait between the steps of a line (ServePending draws only what an
    // event changed), so the end of one line and the start of the next show
    // in one frame.
    explicit MainWindowView(ProgramRun& run) : run_(run) { run_.SetLoop(&forms::EventLoop()); }
    ~MainWindowView() override { run_.SetLoop(nullptr); }

    bool StartScreen() override { return StartWindowScreen(run_); }
    std::string ShownPort() override { return forms::Text(Shown().comPortCombo); }
    std::string ShownSpeed() override { return forms::Text(Shown().speedCombo); }
    void ShowPortAndSpeed(const std::string& port, const std::string& speed) override {
        SelectPortAndSpeed(Shown(), port, speed);
    }
    void ShowFileName(const std::string& path) override { forms::SetCaption(Shown().fileNameLabel, path); }
    void ShowMainWindow() override { forms::Show(MainWindow()); }

    void StartPause(int64_t ms) override { forms::WaitForKey(clock::NowMs() + ms); }
    void ShowForInteraction() override {
        forms::Show(MainWindow());
        forms::SetFocus(Shown().comPortCombo);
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
        const MainControls main = Shown();
        ResetTransferPanel(main);
        ShowCounter(main, Counter::LineNo, c.LineCount);
        ShowCounter(main, Counter::MaxRetry, c.PeakRetries);
        ShowCounter(main, Counter::RetryNeed, c.TotalRetries);
    }
    void EnterSendingState() override {
        const MainControls main = Shown();
        forms::SetCaption(main.goButton, "S&top");
        forms::SetEnabled(main.goButton, true);
        forms::SetCaption(main.sendMenu, "&Stop");
        EnableIdleOnly(main, false);
    }
    void EnterIdleState() override {
        const MainControls main = Shown();
        forms::SetCaption(main.goButton, "&Go");
        forms::SetCaption(main.sendMenu, "&Send");
        EnableIdleOnly(main, true);
        forms::SetFocus(main.exitButton);
        // The transfer has ended: its last counters and progress show now,
        // even when the program ends next (the command-line mode).
        forms::DrawPendingNow();
    }
    void LineBegins(const LineEvent& line) override {
        const TransferCounters& c = *line.counters;
        const MainControls main = Shown();
        // The line count shows the lines finished; this one is not yet.
        ShowCounter(main, Counter::LineNo, c.LineCount - 1);
        ShowBoardId(main, line.idLine);
        ShowCounter(main, Counter::RetryNeed, c.TotalRetries);
        ShowCounter(main, Counter::MaxRetry, c.PeakRetries);
    }
    void AttemptFailed(const LineEvent& line) override {
        const MainControls main = Shown();
        ShowCounter(main, Counter::RetryNeed, line.counters->TotalRetries);
        ShowCounter(main, Counter::MaxRetry, line.counters->PeakRetries);
    }
    void LineGivenUp(const LineEvent&) override {}
    void LineEnds(const LineEvent& line, bool, float fileLength, float filePosition) override {
        const MainControls main = Shown();
        ShowCounter(main, Counter::LineNo, line.counters->LineCount);
        DrawProgress(main, fileLength, filePosition);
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

    ProgramRun& run_;
    std::vector<std::string> warnings_;
};

}  // namespace

std::unique_ptr<View> MakeWindowView(ProgramRun& run) { return std::make_unique<MainWindowView>(run); }

}  // namespace qb

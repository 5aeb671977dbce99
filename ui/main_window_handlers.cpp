#include "ui/main_window_handlers.h"

#include <cmath>
#include <cstdio>

#include "core/run.h"
#include "core/error_traps.h"
#include "core/exit_program.h"
#include "core/message_transfer.h"
#include "core/serial_link.h"
#include "core/startup.h"
#include "platform/common/ports_and_speeds.h"
#include "platform/errors.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/windows.h"

namespace qb {
namespace {

// Rounds a half to the even neighbour, as the window centring does.
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

// An error that leaves the transfer core from a handler goes to the start-up
// trap; after 57 the handler simply ends.
template <class Body>
void MainWindowForm::Guarded(Body&& body) {
    try {
        body();
    } catch (...) {
        if (StartupErrorTrap(run_, CurrentErrorNumber()) == Resume::EndProgram) ExitProgram(-1);
    }
}

void MainWindowForm::RunOpen() const {
    std::string chosen = ChooseMessageFile(run_.app);
    forms::SetCaption(controls_.fileNameLabel, chosen.empty() ? "(Untitled)" : chosen);
}

void MainWindowForm::LoadStep(forms::EventArgs& args) {
    FindControls(args.window);
    const MainControls& c = controls_;
    // 1. Centre the window on the screen.
    int height = forms::Height(c.window);
    int width = forms::Width(c.window);
    forms::Move(c.window, RoundHalfEven((forms::ScreenColumns() - width) / 2.0),
                RoundHalfEven((forms::ScreenRows() - height) / 2.0));
    // 2. No file yet.
    forms::SetCaption(c.fileNameLabel, "(Untitled)");
    // 3. The ports and speeds.
    for (std::string_view port : ports::kNames) forms::AddItem(c.comPortCombo, std::string(port));
    for (std::string_view speed : ports::kSpeedTexts) forms::AddItem(c.speedCombo, std::string(speed));
    // 4. 2400 and COM1 selected.
    forms::SetListIndex(c.speedCombo, static_cast<int>(ports::kDefaultSpeed));
    forms::SetListIndex(c.comPortCombo, static_cast<int>(ports::kDefaultName));
    // 5. The caption clock.
    forms::SetInterval(c.timer1, 500);
    forms::SetEnabled(c.timer1, true);
    // 6. The counters.
    forms::SetCaption(c.lineNo, " 0");
    forms::SetCaption(c.maxRetry, " 0");
    forms::SetCaption(c.retryNeed, " 0");
    forms::SetCaption(c.boardId, "");
    // 7. The progress bar's colour.
    forms::SetForeColor(c.picture1, 14);
}

// Closing the window ends the program; in the command-line mode that is a
// success only once the transfer has completed.
void MainWindowForm::Unload(forms::EventArgs&) {
    ExitProgram(run_.app.CommandLineMode != kFalse ? CommandLineExitCode(run_) : 0);
}

void MainWindowForm::GoStopClick(forms::EventArgs&) {
    Guarded([this] {
        AppState& app = run_.app;
        if (app.SendingFlag != kFalse) {
            app.AbortRequested = kTrue;
            return;
        }
        if (app.MessageFilePath.empty()) RunOpen();
        if (app.MessageFilePath.empty()) return;
        if (std::optional<serial::ComPort> port = OpenComPort(run_))
            SendMessageFile(run_, std::move(*port), RequestFromAppState(app));
    });
}

void MainWindowForm::FileNameLabelClick(forms::EventArgs&) {
    if (run_.app.SendingFlag != kFalse) return;
    Guarded([this] { RunOpen(); });
}

void MainWindowForm::OpenClick(forms::EventArgs&) {
    Guarded([this] { RunOpen(); });
}

void MainWindowForm::AboutClick(forms::EventArgs&) {
    Guarded([] { ShowAbout(); });
}

void MainWindowForm::ExitClick(forms::EventArgs&) { ExitProgram(0); }

void MainWindowForm::MenuExitClick(forms::EventArgs& args) { ExitClick(args); }

void MainWindowForm::MainTimerTick(forms::EventArgs&) {
    forms::SetEnabled(controls_.mainTimer, false);
    forms::SetInterval(controls_.mainTimer, 0);
    run_.app.DelayPending = kFalse;
}

void MainWindowForm::ComPortComboChanged(forms::EventArgs&) {
    run_.app.PortName = forms::Text(controls_.comPortCombo);
}

void MainWindowForm::SpeedComboChanged(forms::EventArgs&) {
    run_.app.SpeedText = forms::Text(controls_.speedCombo);
}

void MainWindowForm::CaptionClockTick(forms::EventArgs&) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string next = NextClockCaption(forms::Caption(controls_.window), local);
    if (!next.empty()) forms::SetCaption(controls_.window, next);
}

std::string CaptionClockTime(const std::tm& t) {
    // Hours 0 and 12 both show as 12: 00:05 gives "12:05a", 13:07 gives "1:07p".
    int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d%c", hour12, t.tm_min, t.tm_hour < 12 ? 'a' : 'p');
    return text;
}

std::string CaptionClockDate(const std::tm& t) {
    static constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[48];
    std::snprintf(text, sizeof text, "%d/%s/%02d", t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year % 100);
    return text;
}

std::string NextClockCaption(const std::string& current, const std::tm& local) {
    constexpr char kTimeMark = '\xFF';
    std::string time = CaptionClockTime(local);
    // Only the text after the mark is compared. A caption without the mark, such as the initial
    // one, is compared whole, so the first tick replaces it.
    std::size_t mark = current.find(kTimeMark);
    std::string shown = mark == std::string::npos ? current : current.substr(mark + 1);
    if (shown == time) return "";
    const std::string pad(12, ' ');
    return CaptionClockDate(local) + pad + "Quillbeam" + pad + kTimeMark + time;
}

}  // namespace qb

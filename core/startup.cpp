#include "core/startup.h"

#include <string>

#include "core/app_state.h"
#include "core/command_line.h"
#include "core/error_traps.h"
#include "core/exit_program.h"
#include "core/message_transfer.h"
#include "core/run_report.h"
#include "core/serial_link.h"
#include "platform/files.h"
#include "platform/serial.h"

namespace qb {
namespace {

constexpr int64_t kStartPauseMs = static_cast<int64_t>(55 * 1000 / 18.2);  // 55 PC timer ticks, about 3 s

[[noreturn]] void RunInteractiveMode() {
    View& view = CurrentView();
    StartupStep([&] { view.StartPause(kStartPauseMs); });
    app.CommandLineMode = kFalse;
    StartupStep([&] { view.ShowForInteraction(); });
    StartupStep([&] { view.RunEventLoop(); });
    ExitProgram(0);
}

[[noreturn]] void RunCommandLineMode() {
    View& view = CurrentView();
    app.CommandLineMode = kTrue;
    SplitCommandTail();
    if (app.FileNamePart.empty()) {
        NoteEndingError(ErrorNotice{0, "Command line error", "File name missing !", "", ""});
        StartupStep([&] { view.ShowMessage("File name missing !", "Command line error"); });
        ExitProgram(-1);
    }
    app.MessageFilePath = app.FileNamePart;
    StartupStep([&] { view.ShowFileName(app.MessageFilePath); });
    // Only proves that the file can be opened.
    StartupStep([] {
        files::OpenInput(app.MessageFilePath, app.MessageChannel);
        files::Close(app.MessageChannel);
    });
    StartupStep([&] { view.ShowMainWindow(); });
    StartupStep([] { ApplySwitches(); });
    try {
        Flag opened = kFalse;
        StartupStep([&] { OpenComPort(opened); });
        if (opened != kFalse) StartupStep([] { SendMessageFile(RequestFromAppState()); });
    } catch (const StopNow&) {
        StopAtOnce();
    }
    // Scripts and schedulers read the status: 0 only for a completed transfer.
    ExitProgram(CommandLineExitCode());
}

struct SwitchEffect {
    const char* text;
    bool isPort;
    int listIndex;
};

constexpr SwitchEffect kSwitches[] = {
    {"COM1", true, 0}, {"COM2", true, 1}, {"300", false, 0},  {"600", false, 1},
    {"1200", false, 2}, {"2400", false, 3}, {"4800", false, 4}, {"9600", false, 5},
};

}  // namespace

void LoadDefaults() {
    app.TxBufferSize = 1024;
    app.RxBufferSize = 1024;
    app.PortName = CurrentView().ShownPort();
    app.SpeedText = CurrentView().ShownSpeed();
    app.ComChannel = 1;
    app.MessageChannel = 2;
    app.SendingFlag = kFalse;
    app.MessageFilePath.clear();
    app.BroadcastDelay = 2.0f;
}

void ApplySwitches() {
    const std::string& tail = app.CommandTail;
    // 1. Port and speed: each text between a "/" and the next one.
    for (std::size_t p = tail.find('/'); p != std::string::npos;) {
        std::size_t next = tail.find('/', p + 1);
        std::string text = tail.substr(p + 1, (next == std::string::npos ? tail.size() : next) - p - 1);
        std::size_t last = text.find_last_not_of(' ');
        text.erase(last == std::string::npos ? 0 : last + 1);
        for (const SwitchEffect& s : kSwitches) {
            if (text != s.text) continue;
            if (s.isPort) {
                app.PortName = s.text;
                CurrentView().SelectPort(s.listIndex);
            } else {
                app.SpeedText = s.text;
                CurrentView().SelectSpeed(s.listIndex);
            }
        }
        p = next;
    }
    // 2. The broadcast pause.
    std::size_t gd = tail.find("/GD");
    if (gd != std::string::npos)
        app.BroadcastDelay = static_cast<float>(NumericValue(std::string_view(tail).substr(gd + 3)));
}

// A transfer that never ran has not completed either.
int16_t CommandLineExitCode() { return TransferCompleted() ? 0 : 1; }

void StopAtOnce() {
    Report().endedBy = "stopped";
    try {
        if (serial::ComIsOpen(app.ComChannel)) serial::ComDiscardOutput(app.ComChannel);
    } catch (...) {
        // a port that has gone needs no discarding
    }
    ExitProgram(1);
}

int RunStartup(View& view) {
    SetView(&view);
    // 5. The dialog window; its own message on failure, then status 0.
    bool ok = false;
    StartupStep([&] { ok = view.LoadDialogs(); });
    if (!ok) {
        view.Finish(Report());
        return 0;
    }
    // 6-7. Colours and the splash screen, the backdrop for the whole run.
    StartupStep([&] { view.ShowBackdrop(); });
    // 8-9. The main window, hidden, and the defaults it feeds.
    StartupStep([&] { view.LoadMainWindow(); });
    StartupStep([] { LoadDefaults(); });
    // 10. The run mode.
    if (app.CommandTail.empty()) RunInteractiveMode();
    RunCommandLineMode();
}

}  // namespace qb

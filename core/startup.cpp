#include "core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/app_state.h"
#include "core/command_line.h"
#include "core/error_traps.h"
#include "core/exit_program.h"
#include "core/message_transfer.h"
#include "core/serial_link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "ui/splash.h"
#include "ui/windows.h"

namespace qb {
namespace {

// Runs one start-up step under StartupErrorTrap, which ends the program for
// every error except 57, after which start-up goes on with the next step.
template <class Step>
void StartupStep(Step&& step) {
    try {
        step();
    } catch (...) {
        StartupErrorTrap(CurrentErrorNumber());
    }
}

constexpr int64_t kStartPauseMs = static_cast<int64_t>(55 * 1000 / 18.2);  // 55 PC timer ticks, about 3 s

void RunInteractiveMode() {
    StartupStep([] { forms::WaitForKey(clock::NowMs() + kStartPauseMs); });
    app.CommandLineMode = kFalse;
    StartupStep([] {
        forms::Show(MainWindow());
        forms::SetFocus(MainControl("ComPortCombo"));
    });
    StartupStep([] { forms::RunEventLoop(); });
    ExitProgram(0);
}

void RunCommandLineMode() {
    app.CommandLineMode = kTrue;
    SplitCommandTail();
    if (app.FileNamePart.empty()) {
        StartupStep([] { forms::MessageBox("File name missing !", forms::kMbOk, "Command line error"); });
        ExitProgram(-1);
    }
    app.MessageFilePath = app.FileNamePart;
    StartupStep([] { forms::SetCaption(MainControl("FileNameLabel"), app.MessageFilePath); });
    // Only proves that the file can be opened.
    StartupStep([] {
        files::OpenInput(app.MessageFilePath, app.MessageChannel);
        files::Close(app.MessageChannel);
    });
    StartupStep([] { forms::Show(MainWindow()); });
    StartupStep([] { ApplySwitches(); });
    Flag opened = kFalse;
    StartupStep([&] { OpenComPort(opened); });
    if (opened != kFalse) StartupStep([] { SendMessageFile(); });
    // Scripts and schedulers read the status: 0 only for a completed transfer.
    ExitProgram(opened != kFalse && TransferCompleted() ? 0 : 1);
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
    app.PortName = forms::Text(MainControl("ComPortCombo"));
    app.SpeedText = forms::Text(MainControl("SpeedCombo"));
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
                forms::SetListIndex(MainControl("ComPortCombo"), s.listIndex);
            } else {
                app.SpeedText = s.text;
                forms::SetListIndex(MainControl("SpeedCombo"), s.listIndex);
            }
        }
        p = next;
    }
    // 2. The broadcast pause.
    std::size_t gd = tail.find("/GD");
    if (gd != std::string::npos)
        app.BroadcastDelay = static_cast<float>(NumericValue(std::string_view(tail).substr(gd + 3)));
}

int RunProgram(int argc, const char* const* argv) {
    // 1. The version.
    app.VersionText = kVersionText;
    // 2. From here on errors go to StartupErrorTrap (StartupStep).
    // 3-4. The command tail; "/?" prints the usage text and ends.
    if (NormaliseTail(JoinArguments(argc, argv))) {
        PrintUsage();
        return 0;
    }
    try {
        forms::StartTerminal();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillbeam: cannot use this terminal: %s\n", e.what());
        return 255;
    }
    // 5. The dialog window; its own message on failure, then status 0.
    Flag ok = kFalse;
    StartupStep([&] { LoadDialogWindow(ok); });
    if (ok == kFalse) {
        forms::Shutdown();
        return 0;
    }
    // 6-7. Colours and the splash screen, the backdrop for the whole run.
    StartupStep([] { ApplyScreenColors(); });
    StartupStep([] { ShowSplash(); });
    // 8-9. The main window, hidden, and the defaults it feeds.
    StartupStep([] { LoadMainWindow(); });
    StartupStep([] { LoadDefaults(); });
    // 10. The run mode.
    if (app.CommandTail.empty()) RunInteractiveMode();
    RunCommandLineMode();
    return 0;
}

}  // namespace qb

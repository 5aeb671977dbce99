#include "core/startup.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/command_line.h"
#include "core/error_traps.h"
#include "core/exit_program.h"
#include "core/message_lines.h"
#include "core/message_transfer.h"
#include "core/metrics_report.h"
#include "core/run_report.h"
#include "core/serial_link.h"
#include "platform/common/ports_and_speeds.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/serial.h"

namespace qb {
namespace {

constexpr int64_t kStartPauseMs = static_cast<int64_t>(55 * 1000 / 18.2);  // 55 PC timer ticks, about 3 s

[[noreturn]] void RunInteractiveMode(ProgramRun& run) {
    View& view = run.view();
    StartupStep(run, [&] { view.StartPause(kStartPauseMs); });
    run.app.CommandLineMode = kFalse;
    StartupStep(run, [&] { view.ShowForInteraction(); });
    StartupStep(run, [&] { view.RunEventLoop(); });
    ExitProgram(0);
}

// What the open of the message file said, naming the file as the user typed
// it (the search that found no file used the upper-cased name). A long
// option typed after the file name became part of it: say so.
std::string AsTyped(const AppState& app, const std::string& detail, View& view) {
    const std::string& typed = app.TypedFileName;
    const std::string& searched = app.MessageFilePath;
    std::string said = detail;
    if (typed.size() == searched.size() && said.rfind(searched, 0) == 0) {
        said.replace(0, searched.size(), typed);
        // "... no such folder MSGS": the folder too, where it is the front of the name.
        std::size_t last = said.rfind(' ');
        std::string folder = said.substr(last + 1);
        if (last > searched.size() && !folder.empty() && searched.rfind(folder, 0) == 0)
            said.replace(last + 1, folder.size(), typed.substr(0, folder.size()));
    }
    std::size_t option = typed.find(" --");
    if (option != std::string::npos) {
        std::string name = typed.substr(0, option);
        std::string options = typed.substr(option + 1);
        view.NoteWarning(typed + ": long options go before the file name (quillbeam " + options + " " + name +
                         ")");
    }
    return said;
}

[[noreturn]] void RunCommandLineMode(ProgramRun& run) {
    AppState& app = run.app;
    View& view = run.view();
    app.CommandLineMode = kTrue;
    SplitCommandTail(app);
    if (app.FileNamePart.empty()) {
        NoteEndingError(run.report, ErrorNotice{0, "Command line error", "File name missing !", "", ""});
        StartupStep(run, [&] { view.ShowMessage("File name missing !", "Command line error"); });
        ExitProgram(-1);
    }
    app.MessageFilePath = app.FileNamePart;
    StartupStep(run, [&] { view.ShowFileName(app.MessageFilePath); });
    // Only proves that the file can be opened.
    StartupStep(run, [&] {
        try {
            files::InputFile opened(app.MessageFilePath);
        } catch (const Error& e) {
            throw Error(e.number(), AsTyped(app, e.detail(), view));
        }
    });
    // --encoding=utf-8: a file that cannot be converted is refused as one
    // that cannot be opened is, before the port.
    if (app.MessageEncoding == TextEncoding::Utf8) {
        std::optional<std::string> refusal;
        StartupStep(run, [&] {
            refusal = EncodingRefusal(app.MessageFilePath, app.MessageFilePath);
        });
        if (refusal) {
            NoteEndingError(run.report, ErrorNotice{0, "", *refusal, "", ""});
            StartupStep(run, [&] { view.ShowMessage(*refusal, ""); });
            ExitProgram(-1);
        }
    }
    StartupStep(run, [&] { view.ShowMainWindow(); });
    StartupStep(run, [&] {
        for (const std::string& warning : ApplySwitches(app, view)) view.NoteWarning(warning);
    });
    try {
        std::optional<serial::ComPort> port;
        StartupStep(run, [&] { port = OpenComPort(run); });
        if (port) {
            TransferRequest request = RequestFromAppState(app);
            request.encodingChecked = true;  // above
            StartupStep(run, [&] { SendMessageFile(run, std::move(*port), request); });
        }
    } catch (const StopNow&) {
        StopAtOnce(run);
    }
    // Scripts and schedulers read the status: 0 only for a completed transfer.
    ExitProgram(CommandLineExitCode(run));
}

// What a switch text chooses: a port, a speed, or neither.
enum class SwitchEffect { None, Port, Speed };

SwitchEffect EffectOf(const std::string& text) {
    if (ports::NameIndex(text) >= 0) return SwitchEffect::Port;
    if (ports::SpeedIndex(text) >= 0) return SwitchEffect::Speed;
    return SwitchEffect::None;
}

}  // namespace

void LoadDefaults(AppState& app, View& view) {
    app.TxBufferSize = 1024;
    app.RxBufferSize = 1024;
    app.PortName = view.ShownPort();
    app.SpeedText = view.ShownSpeed();
    app.ComChannel = 1;
    app.MessageChannel = 2;
    app.SendingFlag = kFalse;
    app.MessageFilePath.clear();
    app.BroadcastDelay = 2.0f;
}

namespace {

// "5", "0.5": a broadcast pause in the warnings' words.
std::string PauseSeconds(float seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(seconds));
    return text;
}

// A long option typed after the switches ends up inside the last switch's
// text ("/9600 --JSON"): it is read as no option at all.
bool HoldsLongOption(const std::string& text) { return text.find(" --") != std::string::npos; }

std::string LongOptionIgnored(const std::string& text) {
    return "/" + text + ": ignored, since long options go before the file name (quillbeam " +
           text.substr(text.find(" --") + 1) + " FILE ...)";
}

// Why step 1 ignores a switch text, in words; "" for a GD switch, which
// step 2 looks at.
std::string IgnoredBecause(const std::string& text) {
    if (text.empty()) return "/: an empty switch, ignored";
    if (HoldsLongOption(text) && text.rfind("GD", 0) != 0) return LongOptionIgnored(text);
    if (text.front() == ' ')
        return "/" + text + ": ignored, since a blank follows the slash (write /" +
               text.substr(text.find_first_not_of(' ')) + ")";
    if (text.rfind("GD", 0) == 0) return "";
    if (text.find_first_not_of("0123456789") == std::string::npos)
        return "/" + text + ": not a speed, ignored; the speeds are " + ports::InWords(ports::kSpeedTexts);
    if (text.rfind("COM", 0) == 0)
        return "/" + text +
               ": not a port, ignored; the ports are " + ports::InWords(ports::kNames) +
               " (--device=PATH names any device)";
    return "/" + text + ": unknown switch, ignored";
}

// Calls `take` with every switch text of `tail` in order (the text between a
// "/" and the next one, trailing blanks removed) and the port or speed switch
// it is (SwitchEffect::None for any other text).
template <typename Take>
void ForEachSwitchText(std::string_view tail, Take take) {
    for (std::size_t p = tail.find('/'); p != std::string_view::npos;) {
        std::size_t next = tail.find('/', p + 1);
        const std::size_t end = next == std::string_view::npos ? tail.size() : next;
        std::string text(tail.substr(p + 1, end - p - 1));
        std::size_t last = text.find_last_not_of(' ');
        text.erase(last == std::string::npos ? 0 : last + 1);
        const SwitchEffect effect = EffectOf(text);
        take(text, effect);
        p = next;
    }
}

}  // namespace

std::string PortNamedBySwitches(std::string_view tail) {
    std::size_t start = FindSwitchStart(tail);
    std::string port;
    if (start == std::string_view::npos) return port;
    ForEachSwitchText(tail.substr(start), [&](const std::string& text, SwitchEffect effect) {
        if (effect == SwitchEffect::Port) port = text;
    });
    return port;
}

std::vector<std::string> ApplySwitches(AppState& app, View& view) {
    const std::string& tail = app.CommandTail;
    std::vector<std::string> warnings;
    std::vector<std::string> pauses;  // the GD switch texts, in order
    // 1. Port and speed: each text between a "/" and the next one.
    ForEachSwitchText(tail, [&](const std::string& text, SwitchEffect effect) {
        if (effect == SwitchEffect::Port) {
            app.PortName = text;
        } else if (effect == SwitchEffect::Speed) {
            app.SpeedText = text;
        } else if (std::string why = IgnoredBecause(text); !why.empty()) {
            warnings.push_back(why);
        } else {
            pauses.push_back(text);
        }
    });
    // What the switches chose shows (the window's boxes) before anything
    // else does.
    view.ShowPortAndSpeed(app.PortName, app.SpeedText);
    // 2. The broadcast pause: the first /GD counts.
    std::size_t gd = tail.find("/GD");
    if (gd != std::string::npos)
        app.BroadcastDelay = static_cast<float>(NumericValue(std::string_view(tail).substr(gd + 3)));
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        std::string seconds = pauses[i];
        std::erase_if(seconds, [](char c) { return c == ' ' || c == '\t'; });
        if (i > 0) {
            warnings.push_back("/" + pauses[i] +
                               ": ignored, since the first /GD counts (the broadcast pause is " +
                               PauseSeconds(app.BroadcastDelay) + ")");
        } else if (HoldsLongOption(pauses[i])) {
            warnings.push_back(LongOptionIgnored(pauses[i]) + "; the broadcast pause is " +
                               PauseSeconds(app.BroadcastDelay));
        } else if (!IsSwitchWord(seconds)) {
            warnings.push_back("/" + pauses[i] +
                               ": not a number of seconds after /GD (/GD5, /GD0.5); the broadcast pause is " +
                               PauseSeconds(app.BroadcastDelay));
        }
    }
    return warnings;
}

// A transfer that never ran has not completed either; one whose file was
// refused (--encoding) ends as a bad input does.
int16_t CommandLineExitCode(const ProgramRun& run) {
    if (run.lastTransfer.refused) return -1;
    return TransferCompleted(run) ? 0 : 1;
}

void StopAtOnce(ProgramRun& run) {
    run.report.endedBy = "stopped";
    ExitProgram(1);
}

ProgramEnd RunStartup(ProgramRun& run, View& view) {
    run.SetView(&view);
    try {
        // 5-8. The front end's own start-up: for the window the dialog window
        // (its own message on failure, then status 0), the colours, the splash
        // screen and the main window, hidden.
        if (!view.StartScreen()) {
            view.Finish(run.report);
            CompleteReport(run, 0);
            WriteMetricsFile(run.outputs.metricsFile, run.report);
            return ProgramEnd{};
        }
        // 9. The defaults, from what the front end shows.
        StartupStep(run, [&] { LoadDefaults(run.app, view); });
        // 10. The run mode.
        if (run.app.CommandTail.empty()) RunInteractiveMode(run);
        RunCommandLineMode(run);
    } catch (const EndProgram& end) {
        return EndRun(run, end.code);
    }
}

}  // namespace qb

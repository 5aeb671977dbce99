#include "app/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/check_mode.h"
#include "app/long_options.h"
#include "core/run.h"
#include "core/command_line.h"
#include "core/error_traps.h"
#include "core/metrics_report.h"
#include "core/run_report.h"
#include "core/startup.h"
#include "platform/common/escape.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "platform/serial.h"
#include "text/plain_lines.h"
#include "text/text_view.h"
#include "ui/window_view.h"

namespace qb {
namespace {

// One line on standard error, to a person who may be at a terminal: outside
// text in it (an option, a file name, a terminal type, a system message) has
// its control bytes shown escaped, so none reaches the terminal as a command.
// Under systemd's journal the line begins with its syslog priority, as the
// text front end's lines do (an error unless said otherwise).
void SayOnStderr(std::string_view text, text::Priority priority = text::Priority::Error) {
    std::string line;
    if (text::LineStartFor(STDERR_FILENO, std::getenv("JOURNAL_STREAM")) == text::LineStart::Priority)
        line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    line += "quillbeam: ";
    AppendControlsEscaped(line, text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// An end before the run modes: one plain line on standard error, the JSON
// report when asked for, status 255. A numbered error keeps its number,
// standard text and reason in the report, so a script can tell a trace file
// that cannot be created from a malformed ports file.
ProgramEnd StartFailed(ProgramRun& run, const ErrorNotice& error) {
    SayOnStderr(error.text);
    NoteEndingError(run.report, error);
    CompleteReport(run, 255);
    WriteEndOfRunReports(run.outputs, run.report);
    return ProgramEnd{255, 0};
}

ProgramEnd StartFailed(ProgramRun& run, const std::string& message) {
    return StartFailed(run, ErrorNotice{0, "", message, "", ""});
}

ProgramEnd StartFailed(ProgramRun& run, const Error& e) {
    int n = e.number();
    return StartFailed(run, ErrorNotice{n, ErrorTitle(n), e.what(), ErrorText(n), e.detail()});
}

// A standard descriptor that is closed would be the next one a port or the
// trace file gets, and the report would go there. Each closed one is taken
// by /dev/null opened for reading only: it stays closed for writing (writes
// fail as they would on a closed descriptor, so a lost report is still said).
void HoldClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

// The message file the command tail names, as opening it will find it
// (without regard to case where the exact name does not exist); "" when it
// names none that exists.
std::string MessageFileToProtect(const AppState& app) {
    try {
        return files::ResolvePath(MessageFileNameInTail(app));
    } catch (const Error&) {
        return "";
    }
}

// --metrics=FILE is used once it has proved replaceable (its folder
// writable, no link, folder or device in its place, not the message file
// `keep`): a run whose metrics would be lost is a start-up error of its own.
void UseMetricsFile(ReportOutputs& outputs, const std::string& path, const std::string& keep) {
    if (path.empty()) return;
    CheckMetricsFile(path, keep);
    outputs.metricsFile = path;
}

// The same where the command line could not be read: where the file name is
// is not known, so no argument that names an existing file may be replaced.
void UseMetricsFileOfABadCommandLine(ReportOutputs& outputs, const std::string& path, int argc,
                                     const char* const* argv) {
    if (path.empty()) return;
    for (int i = 1; i < argc; ++i) {
        std::string named;
        try {
            named = files::ResolvePath(argv[i]);
        } catch (const Error&) {
            continue;  // names no file
        }
        CheckMetricsFile(path, named);
    }
    UseMetricsFile(outputs, path, "");
}

}  // namespace

ProgramEnd RunQuillbeam(int argc, const char* const* argv) {
    HoldClosedStandardDescriptors();
    ProgramRun run;
    AppState& app = run.app;
    run.report = StartedReport();
    // 1. The version.
    app.VersionText = kVersionText;

    LongOptions options;
    std::string problem;
    bool parsed = ParseLongOptions(argc, argv, options, problem);
    run.outputs.json = options.json;
    if (!parsed) {
        // The metrics of a run that ends here are written where they can be.
        try {
            UseMetricsFileOfABadCommandLine(run.outputs, options.metrics, argc, argv);
        } catch (const Error&) {
            // the bad option is the error to report
        }
        return StartFailed(run, problem);
    }
    if (options.help) {
        PrintUsage(app);
        PrintLongOptions();
        return ProgramEnd{};
    }
    if (options.version) {
        std::printf("quillbeam %s\n", kVersionText);
        return ProgramEnd{};
    }

    // 2. From here on errors go to StartupErrorTrap (the run modes).
    // 3-4. The command tail; "/?" prints the usage text and ends.
    if (NormaliseTail(app,
                      JoinArguments(argc - options.firstTailArgument + 1, argv + options.firstTailArgument - 1))) {
        PrintUsage(app);
        return ProgramEnd{};
    }
    app.MessageEncoding = options.file.encoding;
    // --check reads the file and ends: no port, no front end.
    if (options.file.check) return ProgramEnd{RunCheck(run, options.file), 0};
    const bool interactive = app.CommandTail.empty();

    // Where the ports are, before anything can be sent.
    try {
        // The metrics never overwrite the message file either.
        UseMetricsFile(run.outputs, options.metrics, interactive ? "" : MessageFileToProtect(app));
        // The devices of the ports, resolved once. The ports files come
        // first: a malformed one is the error even beside a malformed
        // --device, and a run that ends on a malformed --device reports the
        // device its port has without it.
        const serial::PortFiles files = serial::ReadPortFiles(serial::PortFilePaths());
        app.Devices = serial::ResolveDevices(files);
        if (!options.device.empty()) app.Devices = serial::ResolveDevices(files, serial::NamedDevice(options.device));
        // The trace never overwrites the message file it is to record the sending of.
        if (!options.trace.empty()) {
            if (interactive) serial::StartTrace(options.trace);
            else serial::StartTrace(options.trace, [&app] { return MessageFileToProtect(app); });
        }
    } catch (const Error& e) {
        return StartFailed(run, e);
    }

    // The front end: the window wherever a terminal can show it.
    // A terminal too small for the screen says so itself; every other reason
    // is about a terminal being needed at all.
    const forms::TerminalCheck check = forms::CheckTerminal();
    const std::string& terminal = check.reason;
    if (interactive) {
        if (options.plain) return StartFailed(run, "--plain needs a message file to send (quillbeam --plain FILE)");
        if (!terminal.empty()) {
            if (check.tooSmall) return StartFailed(run, terminal);
            return StartFailed(run, "the interactive mode needs a terminal: " + terminal);
        }
    }
    bool window = !options.plain && terminal.empty();
    // Run with plain lines instead; said once where a terminal was there to
    // be used, not where the output goes to a file or a pipe anyway.
    if (!options.plain && !terminal.empty() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        SayOnStderr(terminal + ": plain lines instead", text::Priority::Info);
    }
    if (window) {
        try {
            forms::SetSignalLastAction(&serial::DropOpenLines);
            forms::StartTerminal();
        } catch (const std::exception& e) {
            if (interactive) return StartFailed(run, std::string("cannot use this terminal: ") + e.what());
            SayOnStderr(std::string("cannot use this terminal (") + e.what() + "): plain lines instead",
                        text::Priority::Warning);
            window = false;
        }
    }
    std::unique_ptr<View> view =
        window ? MakeWindowView(run) : text::MakeTextView(options.text, stderr, app, run.loop());
    return RunStartup(run, *view);
}

}  // namespace qb

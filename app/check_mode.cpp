#include "app/check_mode.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/run.h"
#include "core/command_line.h"
#include "core/error_traps.h"
#include "core/message_check.h"
#include "core/run_report.h"
#include "core/startup.h"
#include "platform/common/escape.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace qb {
namespace {

// A check that could not be made: one line on standard error, the run's
// report when JSON was asked for, status 255.
int CheckFailed(ProgramRun& run, const ErrorNotice& error) {
    std::string line = "quillbeam: --check: ";
    AppendControlsEscaped(line, error.text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (run.outputs.json) {
        NoteEndingError(run.report, error);
        CompleteReport(run, 255);
        WriteEndOfRunReports(run.outputs, run.report);
    }
    return 255;
}

}  // namespace

int RunCheck(ProgramRun& run, const FileOptions& options) {
    AppState& app = run.app;
    const bool json = run.outputs.json;
    SplitCommandTail(app);
    if (app.FileNamePart.empty())
        return CheckFailed(run, ErrorNotice{0, "", "a message file to check is needed (quillbeam --check FILE)", "", ""});
    // The switches as a transfer would take them: the speed and the broadcast pause.
    LoadDefaults(app, run.view());
    for (const std::string& warning : ApplySwitches(app, run.view())) {
        std::string line = "quillbeam: --check: warning: ";
        AppendControlsEscaped(line, warning);
        line += '\n';
        std::fputs(line.c_str(), stderr);
    }
    app.MessageFilePath = app.FileNamePart;
    CheckRequest request;
    request.encoding = options.encoding;
    request.speed = std::atoi(app.SpeedText.c_str());
    request.broadcastPause = app.BroadcastDelay;
    request.maxLineLength = static_cast<std::size_t>(app.TxBufferSize);
    CheckReport report;
    try {
        // The file as it is opened, so that an editor finds it by the findings' name.
        request.path = files::ResolvePath(app.FileNamePart);
        request.shownName = request.path;
        report = CheckMessageFile(request);
    } catch (const Error& e) {
        std::string text = app.FileNamePart + ": " + ErrorText(e.number());
        // What the system said, where it says more than the name.
        const std::string& detail = e.detail();
        if (!detail.empty() && detail != app.FileNamePart && detail != request.path)
            text += " (" + detail + ")";
        return CheckFailed(run,
                           ErrorNotice{e.number(), ErrorTitle(e.number()), text, ErrorText(e.number()), e.detail()});
    }
    const int status = report.findings.empty() ? 0 : 1;
    const std::string out = json ? CheckJson(report, status) : CheckText(report);
    // A reader that has gone (a pipe into head) must not end the check by
    // SIGPIPE before that is said; the status still tells what was found.
    std::signal(SIGPIPE, SIG_IGN);
    const bool written =
        std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
    if (!written)
        std::fputs("quillbeam: --check: the findings could not be written to standard output\n", stderr);
    return status;
}

}  // namespace qb

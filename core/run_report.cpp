#include "core/run_report.h"

#include <signal.h>
#include <string.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/run.h"
#include "core/metrics_report.h"
#include "core/startup.h"
#include "platform/clock.h"

namespace qb {

RunReport StartedReport() {
    RunReport report;
    report.startedMs = clock::NowMs();
    report.started = IsoLocalTime(std::time(nullptr));
    return report;
}

void NoteEndingError(RunReport& report, const ErrorNotice& error) {
    if (!report.error) report.error = error;
}

namespace {

// How the run ended, from what its state says: the signal first, then a
// transfer cut short by the window's close, then the way the last transfer
// ended, then an error that ended the run before one.
std::string EndedBy(const RunReport& r, bool commandLineMode, bool midTransfer) {
    if (r.signal != 0) return "signal";
    if (!r.endedBy.empty()) return r.endedBy;
    if (midTransfer) return "window closed";
    if (r.transfer) {
        const TransferResult& t = *r.transfer;
        if (t.completed) return "completed";
        if (t.stopped) return "stopped";
        if (t.error) return "error";
        return "not completed";
    }
    if (r.error) return "error";
    // No transfer ran, and nothing went wrong: the operator left the window.
    return commandLineMode ? "not completed" : "window closed";
}

}  // namespace

void CompleteReport(ProgramRun& run, int status, int signal, bool midTransfer) {
    const AppState& app = run.app;
    RunReport& r = run.report;
    r.file = app.MessageFilePath;
    // A run that ended before its switches were applied (a message file that
    // cannot be opened, a malformed ports file) is the run of the port its
    // command line names, not of the default: the report, and the metrics
    // file of that port, must not speak for another port.
    const std::string named = PortNamedBySwitches(app.CommandTail);
    r.port = named.empty() ? app.PortName : named;
    r.speed = app.SpeedText;
    r.device = app.Devices.NameFor(r.port);
    r.completed = r.transfer && r.transfer->completed && !midTransfer;
    if (midTransfer && r.transfer) r.transfer->completed = false;
    r.signal = signal;
    r.endedBy = EndedBy(r, app.CommandLineMode != kFalse, midTransfer);
    r.encoding = app.MessageEncoding;
    r.ended = IsoLocalTime(std::time(nullptr));
    r.durationSeconds = static_cast<double>(clock::NowMs() - r.startedMs) / 1000.0;
    r.status = status;
}

bool WriteEndOfRunReports(const ReportOutputs& outputs, const RunReport& report) {
    // The metrics file first: it never fails the run, and a JSON report that
    // could not be written must not keep the metrics from their file.
    WriteMetricsFile(outputs.metricsFile, report);
    if (!outputs.json) return true;
    // The end of the run: a reader that has gone must not end it by SIGPIPE
    // before the failure is said.
    signal(SIGPIPE, SIG_IGN);
    const std::string text = JsonReport(report);
    errno = 0;
    bool written = std::fputs(text.c_str(), stdout) >= 0;
    written = std::fflush(stdout) == 0 && written && !std::ferror(stdout);
    if (!written) {
        int err = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "quillbeam: the JSON report could not be written to standard output: %s\n",
                     strerror(err));
        std::fflush(stderr);
        std::clearerr(stdout);
    }
    return written;
}

std::string SignalName(int signal) {
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        if (signal == SIGRTMIN) return "SIGRTMIN";
        return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    }
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

std::string IsoLocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The sign is split off before the division so that both parts print as positive: -12600
    // seconds gives -210 minutes, then '-' and 210, written as -03:30.
    long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    std::snprintf(text + n, sizeof text - n, "%c%02ld:%02ld", sign, offset / 60, offset % 60);
    return text;
}

}  // namespace qb

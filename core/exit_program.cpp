#include "core/exit_program.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "core/app_state.h"
#include "core/message_transfer.h"
#include "core/run_report.h"
#include "core/view.h"
#include "platform/files.h"
#include "platform/serial.h"

namespace qb {
namespace {

[[noreturn]] void EndWithExit(int status) {
    std::fflush(stdout);
    std::exit(status);
}

// Ends the process by `sig` under its default action, so that the parent
// sees what ended it (128 + its number in a shell).
[[noreturn]] void EndBySignal(int sig) {
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // A signal whose default action does not end the process.
    std::exit(128 + sig);
}

ProcessEnder gEnder = nullptr;

}  // namespace

int ExitStatusFor(int16_t code) {
    int remainder = code % 255;  // truncating: the sign of the code is kept
    return remainder & 0xFF;
}

void SetProcessEnder(ProcessEnder ender) { gEnder = ender; }

void ExitProgram(int16_t code) {
    // 1. The remainder after division by 255, as the process's status.
    int status = ExitStatusFor(code);
    // A transfer still running (the window closed, a signal) ends here: the
    // report gets its counters as they stand.
    const bool midTransfer = app.SendingFlag != kFalse;
    if (midTransfer) Report().transfer = LastTransferResult();
    // 2. Close the message file and the serial port where they are open.
    files::Close(app.MessageChannel);
    serial::ComCloseAll();
    // A signal that ends the program ends it after the report, by itself.
    const int signal = CurrentView().EndingSignal();
    if (signal != 0) status = 128 + signal;
    // A trace with a hole would mislead whoever reads it: the report says so.
    const std::string traceFailure = serial::TakeTraceFailure();
    if (!traceFailure.empty()) Report().warnings.push_back(traceFailure);
    CompleteReport(status, signal, midTransfer);
    // 3-6. The front end gives back what it holds: the window unloads the
    // dialog window, hides the main window and the window display and puts
    // the cursor on row 24; plain lines sum the run up.
    CurrentView().Finish(Report());
    if (!traceFailure.empty()) std::fprintf(stderr, "quillbeam: %s\n", traceFailure.c_str());
    // The reports for scripts come after the screen is given back.
    WriteEndOfRunReports(Report());
    serial::StopTrace();
    // 7. End the process.
    if (gEnder != nullptr) gEnder(status);
    if (signal != 0) EndBySignal(signal);
    EndWithExit(status);
}

}  // namespace qb

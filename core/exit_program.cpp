#include "core/exit_program.h"

#include <cstdio>

#include "core/run.h"
#include "core/run_report.h"
#include "platform/files.h"
#include "platform/serial.h"

namespace qb {

void ExitProgram(int16_t code) { throw EndProgram{code}; }

int ExitStatusFor(int16_t code) {
    int remainder = code % 255;  // truncating: the sign of the code is kept
    return remainder & 0xFF;
}

ProgramEnd EndRun(ProgramRun& run, int16_t code) {
    AppState& app = run.app;
    // 1. The remainder after division by 255, as the process's status.
    ProgramEnd end{ExitStatusFor(code), 0};
    // A transfer still running (the window closed, a signal) ends here: the
    // report gets its counters as they stand.
    const bool midTransfer = app.SendingFlag != kFalse;
    if (midTransfer) run.report.transfer = run.lastTransfer;
    // 2. Close the message file and the serial port where they are open.
    files::Close(app.MessageChannel);
    serial::ComCloseAll();
    // A signal that ends the program ends it after the report, by itself.
    end.signal = run.view().EndingSignal();
    if (end.signal != 0) end.status = 128 + end.signal;
    // A trace with a hole would mislead whoever reads it: the report says so.
    const std::string traceFailure = serial::TakeTraceFailure();
    if (!traceFailure.empty()) run.report.warnings.push_back(traceFailure);
    CompleteReport(run, end.status, end.signal, midTransfer);
    // 3-6. The front end gives back what it holds: the window unloads the
    // dialog window, hides the main window and the window display and puts
    // the cursor on row 24; plain lines sum the run up.
    run.view().Finish(run.report);
    if (!traceFailure.empty()) std::fprintf(stderr, "quillbeam: %s\n", traceFailure.c_str());
    // The reports for scripts come after the screen is given back.
    WriteEndOfRunReports(run.outputs, run.report);
    serial::StopTrace();
    std::fflush(stdout);
    return end;
}

}  // namespace qb

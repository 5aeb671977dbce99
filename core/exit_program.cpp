#include "core/exit_program.h"

#include <cstdio>
#include <cstdlib>

#include "core/app_state.h"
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
    // 2. Close the message file and the serial port where they are open.
    files::Close(app.MessageChannel);
    serial::ComCloseAll();
    CompleteReport(status);
    // 3-6. The front end gives back what it holds: the window unloads the
    // dialog window, hides the main window and the window display and puts
    // the cursor on row 24; plain lines sum the run up.
    CurrentView().Finish(Report());
    // The report for scripts comes after the screen is given back.
    if (JsonReportWanted()) std::fputs(JsonReport(Report()).c_str(), stdout);
    // A trace with a hole would mislead whoever reads it: say so.
    if (std::string failure = serial::TakeTraceFailure(); !failure.empty())
        std::fprintf(stderr, "quillbeam: %s\n", failure.c_str());
    serial::StopTrace();
    // 7. End the process.
    if (gEnder != nullptr) gEnder(status);
    EndWithExit(status);
}

}  // namespace qb

#include "core/error_traps.h"

#include <exception>
#include <new>

#include "core/exit_program.h"
#include "core/run_report.h"
#include "platform/errors.h"

namespace qb {
namespace {

// What escapes as something other than a numbered error: a fault of the
// program itself, which the traps treat as fatal.
constexpr int kErrInternal = 51;

constexpr const char* kFatalText = "An unexpected FATAL error has occurred.";
constexpr const char* kDeviceIoText = "Device I/O error";

std::string UnavailableText(const ProgramRun& run) { return run.app.PortName + " is unavailable on this computer."; }

// Shows the trap's box; `ends` tells whether its resumption ends the
// transfer or the run, which makes it the error a report names.
void ShowTrapMessage(ProgramRun& run, const std::string& text, int number, const std::string& reason, bool ends) {
    run.lastNotice = ErrorNotice{number, ErrorTitle(number), text, ErrorText(number), reason};
    if (ends) NoteEndingError(run.report, run.lastNotice);
    run.view().ShowError(run.lastNotice);
}

}  // namespace

std::string ErrorTitle(int number) { return "Error #" + std::to_string(number); }

std::string TrapBoxText(const ErrorNotice& notice) {
    if (notice.text != kFatalText || notice.reason.empty()) return notice.text;
    return notice.text + "\n" + notice.reason;
}

CaughtError CurrentError() {
    try {
        throw;
    } catch (const EndProgram&) {
        throw;
    } catch (const StopNow&) {
        throw;
    } catch (const Error& e) {
        return {e.number(), e.detail()};
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, ""};
    } catch (const std::exception& e) {
        return {kErrInternal, e.what()};
    } catch (...) {
        return {kErrInternal, ""};
    }
}

int CurrentErrorNumber() {
    try {
        throw;
    } catch (...) {
        return CurrentError().number;
    }
}

Resume StartupErrorTrap(ProgramRun& run, int number, const std::string& reason) {
    switch (number) {
    case kErrDeviceTimeout: ShowTrapMessage(run, UnavailableText(run), number, reason, true); break;
    case kErrDeviceIOError: ShowTrapMessage(run, kDeviceIoText, number, reason, false); return Resume::NextStep;
    case kErrBadFileNameOrNumber: ShowTrapMessage(run, "Bad file name", number, reason, true); break;
    case kErrFileNotFound: ShowTrapMessage(run, "File not find", number, reason, true); break;
    case kErrBadFileMode: ShowTrapMessage(run, "File already open", number, reason, true); break;
    default: ShowTrapMessage(run, kFatalText, number, reason, true); break;
    }
    return Resume::EndProgram;
}

Flag PortOpenErrorTrap(ProgramRun& run, int number, const std::string& reason) {
    switch (number) {
    case kErrDeviceTimeout:
    case kErrDeviceUnavailable:
        ShowTrapMessage(run, UnavailableText(run), number, reason, true);
        return kFalse;
    case kErrDeviceIOError: ShowTrapMessage(run, kDeviceIoText, number, reason, true); return kFalse;
    // A port that did not open ends here too: a transfer on it could only
    // fail at its first write, with an error that names a fault not there.
    default: ShowTrapMessage(run, kFatalText, number, reason, true); return kFalse;
    }
}

Resume TransferErrorTrap(ProgramRun& run, int number, const std::string& reason) {
    switch (number) {
    case kErrDeviceTimeout:
        ShowTrapMessage(run, UnavailableText(run), number, reason, true);
        return Resume::ClosingSteps;
    case kErrDeviceIOError: ShowTrapMessage(run, kDeviceIoText, number, reason, false); return Resume::NextStep;
    case kErrBadFileNameOrNumber:
        ShowTrapMessage(run, "Bad file name", number, reason, true);
        return Resume::ClosingSteps;
    default: ShowTrapMessage(run, kFatalText, number, reason, true); return Resume::ClosingSteps;
    }
}

}  // namespace qb

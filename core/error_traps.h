// The three error traps. Each shows one message box chosen by the error
// number, titled "Error #" and the number, and tells its owner how to go on.
// The boxes go to the current view, which also hears the standard text and
// what the system said.
#pragma once

#include <string>

#include "core/app_state.h"
#include "core/exit_program.h"
#include "core/run.h"
#include "core/transfer_types.h"
#include "core/view.h"

namespace qb {

// "Error #53": the number in decimal, no blanks.
std::string ErrorTitle(int number);

// What a trap's box says: its text, and where that is only the generic
// "An unexpected FATAL error has occurred.", a second line in plain words
// with what failed and why (the notice's reason: "/dev/ttyUSB0: permission
// denied; it belongs to group dialout: ...").
std::string TrapBoxText(const ErrorNotice& notice);

// How a trap's owner goes on after the message.
enum class Resume {
    NextStep,      // continue with the step after the one that failed
    ClosingSteps,  // the transfer continues at its closing step 2
    EndProgram,    // the program ends (ExitProgram(-1)): status 255
};

// Start-up code, the run modes and errors that leave the transfer core from
// a window handler: EndProgram for every error but 57, for which the owner
// continues with the next step. The owner ends the program itself.
Resume StartupErrorTrap(ProgramRun& run, int number, const std::string& reason = "");

// OpenComPort: returns the result flag the open hands back. It is 0 (no
// transfer) for every error: an open that failed ends there.
Flag PortOpenErrorTrap(ProgramRun& run, int number, const std::string& reason = "");

// SendMessageFile.
Resume TransferErrorTrap(ProgramRun& run, int number, const std::string& reason = "");

// The error of whatever the current exception is: its number (qb::Error's, 7
// for an allocation failure, 51 for anything else) and what the system said.
// Call inside a catch block. The run's own ways out are no errors and pass
// through every trap: the end of the program (EndProgram) and a stop at once
// (StopNow) are thrown on from here.
struct CaughtError {
    int number = 0;
    std::string reason;
};
CaughtError CurrentError();
int CurrentErrorNumber();

// Runs one start-up step under StartupErrorTrap, which ends the program for
// every error except 57, after which start-up goes on with the next step.
// A run stopped at once (StopNow) passes through.
template <class Step>
void StartupStep(ProgramRun& run, Step&& step) {
    try {
        step();
    } catch (...) {
        CaughtError e = CurrentError();
        if (StartupErrorTrap(run, e.number, e.reason) == Resume::EndProgram) ExitProgram(-1);
    }
}

}  // namespace qb

// The three error traps. Each shows one message box chosen by the error
// number, titled "Error #" and the number, and tells its owner how to go on.
#pragma once

#include <string>

#include "core/app_state.h"

namespace qb {

// "Error #53": the number in decimal, no blanks.
std::string ErrorTitle(int number);

// How a trap's owner goes on after the message.
enum class Resume {
    NextStep,      // continue with the step after the one that failed
    ClosingSteps,  // the transfer continues at its closing step 2
};

// Start-up code, the run modes and errors that leave the transfer core from
// a window handler. Ends the program (ExitProgram(-1)) for every error but 57,
// for which it returns so the owner continues with the next step.
void StartupErrorTrap(int number);

// OpenComPort: returns the result flag the open hands back (0: no transfer).
Flag PortOpenErrorTrap(int number);

// SendMessageFile.
Resume TransferErrorTrap(int number);

// The number of whatever the current exception is (qb::Error, or 7 for an
// allocation failure, or 51 for anything else). Call inside a catch block.
int CurrentErrorNumber();

}  // namespace qb

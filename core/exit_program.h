// The program's single way out.
#pragma once

#include <cstdint>

namespace qb {

// The process exit status for an exit code: the low 8 bits of the remainder
// of code / 255, the remainder taking the sign of the code (0 -> 0,
// -1 -> 255, 300 -> 45).
int ExitStatusFor(int16_t code);

// Closes the message file and the port, lets the view give back what it
// holds (the window: unloads the dialog window, hides the main window and the
// window display, puts the text cursor on row 24), writes the JSON report
// when asked for, and ends the process. Never returns.
[[noreturn]] void ExitProgram(int16_t code);

// How the process ends (std::exit by default). Tests replace it with a
// function that throws, so ExitProgram can be observed; it must not return.
using ProcessEnder = void (*)(int status);
void SetProcessEnder(ProcessEnder ender);

}  // namespace qb

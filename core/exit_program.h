// The program's single way out.
//
// Whatever decides that the program ends (a trap, the window's close box,
// the end of a run mode) calls ExitProgram, which throws EndProgram; the
// run's owner catches it, takes the ending steps (EndRun) and returns the
// status to main, which is the one place the process ends.
#pragma once

#include <cstdint>

namespace qb {

class ProgramRun;

// The program is to end with this exit code. Every trap lets it pass.
struct EndProgram {
    int16_t code = 0;
};

[[noreturn]] void ExitProgram(int16_t code);

// The process exit status for an exit code: the low 8 bits of the remainder
// of code / 255, the remainder taking the sign of the code (0 -> 0,
// -1 -> 255, 300 -> 45).
int ExitStatusFor(int16_t code);

// How the process is to end: its status, and the signal it ends by once its
// reports are written (the window closed by SIGTERM, a plain run ended by
// SIGQUIT), 0 for an ordinary exit.
struct ProgramEnd {
    int status = 0;
    int signal = 0;
};

// The ending steps for exit code `code`: closes the message file and the
// port, lets the view give back what it holds (the window: unloads the
// dialog window, hides the main window and the window display, puts the text
// cursor on row 24), writes the end-of-run reports, and says how the process
// ends.
ProgramEnd EndRun(ProgramRun& run, int16_t code);

}  // namespace qb

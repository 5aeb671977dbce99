// The program's entry: the long options, the command tail and "/?", the
// ports files, then the front end that shows the run.
#pragma once

#include "core/exit_program.h"

namespace qb {

// Runs the program for argv and says how the process is to end: its status,
// and the signal it ends by (the run's reports are written by then).
ProgramEnd RunQuillbeam(int argc, const char* const* argv);

// Ends the process by `signal` under its default action, so that the parent
// sees what ended it (128 + its number in a shell).
[[noreturn]] void EndBySignal(int signal);

}  // namespace qb

// Observing ExitProgram in-process: while a CatchProgramExit lives, the end
// of the process is replaced by throwing ProgramExited with the status.
#pragma once

#include "core/exit_program.h"

namespace qb::testing {

struct ProgramExited {
    int status;
};

[[noreturn]] inline void ThrowProgramExited(int status) { throw ProgramExited{status}; }

struct CatchProgramExit {
    CatchProgramExit() { SetProcessEnder(ThrowProgramExited); }
    ~CatchProgramExit() { SetProcessEnder(nullptr); }
    CatchProgramExit(const CatchProgramExit&) = delete;
    CatchProgramExit& operator=(const CatchProgramExit&) = delete;
};

}  // namespace qb::testing

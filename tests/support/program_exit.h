// Observing the end of the program in-process. ExitProgram throws
// EndProgram, which the run's owner turns into the ending steps; EndsAsTheProgram
// does the same around a test's step, so the ending steps run as in the
// program (the screen given back, the reports written) and the status comes
// back as ProgramExited.
#pragma once

#include "core/exit_program.h"
#include "core/run.h"

namespace qb::testing {

struct ProgramExited {
    int status;
};

template <class Body>
void EndsAsTheProgram(ProgramRun& run, Body&& body) {
    try {
        body();
    } catch (const EndProgram& end) {
        throw ProgramExited{EndRun(run, end.code).status};
    }
}

}  // namespace qb::testing

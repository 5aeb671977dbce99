// The program's entry: the long options, the command tail and "/?", the
// ports files, then the front end that shows the run.
#pragma once

namespace qb {

// Returns the exit status for the ends before the run modes; the run modes
// end the process through ExitProgram.
int RunQuillbeam(int argc, const char* const* argv);

}  // namespace qb

#include "app/program.h"

// The one place the process ends: by the status the run returns, or by the
// signal that ended it.
int main(int argc, char** argv) {
    const qb::ProgramEnd end = qb::RunQuillbeam(argc, argv);
    if (end.signal != 0) qb::EndBySignal(end.signal);
    return end.status;
}

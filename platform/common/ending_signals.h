#pragma once
// The signals whose default action ends the process, the faults of an
// instruction (SEGV, BUS, FPE, ILL, ABRT) aside: the ones a front end takes
// so that the terminal, the port and the report are given back first.
// SIGSYS and SIGTRAP can come from an instruction too, but returning would
// not run it again (the call is skipped, the breakpoint passed), so they are
// handled like the others. SIGPOLL is SIGIO on Linux. The real-time signals
// follow the fixed list: their range is known only when the program runs.

#include <signal.h>

namespace qb {

inline constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                         SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                         SIGSYS,  SIGTRAP, SIGPWR,  SIGSTKFLT, SIGIO};

// Calls `each` with every ending signal, the real-time ones last.
template <class Each>
void ForEachEndingSignal(Each each) {
    for (int s : kEndingSignals) each(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
}

// The three that ask a run to stop rather than to end at once.
inline bool IsStopSignal(int s) { return s == SIGINT || s == SIGTERM || s == SIGHUP; }

}  // namespace qb

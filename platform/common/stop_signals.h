// SIGINT, SIGTERM and SIGHUP as stop requests for a front end without a
// window (the text front end), and
// every other signal whose default action ends the process (SIGQUIT,
// SIGUSR1, SIGALRM, SIGIO, the real-time signals, ...) as a request to end
// the run and then end by that signal: the handlers only record and wake;
// the view acts when it next serves its events, and the program's way out
// writes the report before the signal ends it. A signal the process ignores
// or handles itself at installation is left alone.
#pragma once

namespace qb {

// Installs the handlers (the old ones are kept) and ignores SIGPIPE, so a
// reader of the output that goes away cannot end the run before the port is
// given back.
void InstallStopSignals();
// Puts the old handlers back.
void RemoveStopSignals();

// Stop signals received since the handlers were installed.
int StopSignalCount();
// The number of the last one (SIGTERM ...), 0 before the first.
int LastStopSignal();
// The first other ending signal (SIGQUIT ...), 0 before one came.
int EndingSignalReceived();
// A descriptor that becomes readable when a stop or ending signal arrives; -1 when
// the handlers are not installed.
int StopSignalDescriptor();
// Empties that descriptor once its wake-up has been seen.
void DrainStopSignalDescriptor();

}  // namespace qb

// SIGINT, SIGTERM and SIGHUP as stop requests for the text front end: the
// handlers only count and wake; the view acts on the count when it next
// serves its events.
#pragma once

namespace qb::text {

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
// A descriptor that becomes readable when a stop signal arrives; -1 when
// the handlers are not installed.
int StopSignalDescriptor();
// Empties that descriptor once its wake-up has been seen.
void DrainStopSignalDescriptor();

}  // namespace qb::text

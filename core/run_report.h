// The report of a run: what --json writes at the end and what the text
// front end sums up. The run modes, the traps and the ending steps fill it;
// it is the run's (ProgramRun::report).
#pragma once

#include <ctime>
#include <string>

#include "core/transfer_types.h"

namespace qb {

class ProgramRun;
struct ReportOutputs;

// A report of a run that starts now.
RunReport StartedReport();

// The error that ended the run or its transfer; the first one noted stays
// (a port that failed to open is the cause of the write error that follows).
void NoteEndingError(RunReport& report, const ErrorNotice& error);

// Fills in what the run's state says at its end: file, port, device, speed,
// the last transfer, the time, the status, how the run ended. `signal` is
// the signal that ends the program (0: none); `midTransfer` tells that a
// transfer was still running (the window closed, a signal).
void CompleteReport(ProgramRun& run, int status, int signal = 0, bool midTransfer = false);

// The reports written at every end of the run, from here only: the metrics
// file (--metrics) and the JSON report on standard output when asked for. A
// report that cannot be written (standard output closed or full, a pipe
// whose reader has gone, a metrics folder that has gone) is said on
// standard error; a broken pipe never ends the process. False when a report
// was asked for and could not be written; the exit status stays as it is,
// since it tells about the transfer, which a scheduler acts on.
bool WriteEndOfRunReports(const ReportOutputs& outputs, const RunReport& report);

// "SIGTERM" for SIGTERM, "SIGRTMIN+3" for a real-time signal.
std::string SignalName(int signal);

// The report as one line of JSON (ending in a line feed).
std::string JsonReport(const RunReport& report);

// ISO 8601 local time with the UTC offset: 2026-12-24T08:30:05+01:00.
std::string IsoLocalTime(std::time_t when);

}  // namespace qb

// The report of this run: what --json writes at the end and what the text
// front end sums up. The run modes, the traps and ExitProgram fill it.
#pragma once

#include <ctime>
#include <string>

#include "core/transfer_types.h"

namespace qb {

// The one report of the run.
RunReport& Report();

// Marks the start of the run (its time); call first thing.
void StartReport();

// The error that ended the run or its transfer; the first one noted stays
// (a port that failed to open is the cause of the write error that follows).
void NoteEndingError(const ErrorNotice& error);

// Fills in what the run's state says at its end: file, port, device, speed,
// the last transfer, the time, the status, how the run ended. `signal` is
// the signal that ends the program (0: none); `midTransfer` tells that a
// transfer was still running (the window closed, a signal).
void CompleteReport(int status, int signal = 0, bool midTransfer = false);

// The reports written at every end of the run, from here only: the metrics
// file (--metrics) and the JSON report on standard output when asked for. A
// report that cannot be written (standard output closed or full, a pipe
// whose reader has gone, a metrics folder that has gone) is said on
// standard error; a broken pipe never ends the process. False when a report
// was asked for and could not be written; the exit status stays as it is,
// since it tells about the transfer, which a scheduler acts on.
bool WriteEndOfRunReports(const RunReport& report);

// "SIGTERM" for SIGTERM, "SIGRTMIN+3" for a real-time signal.
std::string SignalName(int signal);

// --json: the report as one JSON object on standard output at the end.
void SetJsonReport(bool on);
bool JsonReportWanted();

// --metrics=FILE: the file the run's metrics replace at its end (core/
// metrics_report.h); empty for none. Set once the file is known to be
// writable.
void SetMetricsFile(const std::string& path);
const std::string& MetricsFile();
// The report as one line of JSON (ending in a line feed).
std::string JsonReport(const RunReport& report);

// ISO 8601 local time with the UTC offset: 2026-12-24T08:30:05+01:00.
std::string IsoLocalTime(std::time_t when);

}  // namespace qb

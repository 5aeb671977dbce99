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
// the last transfer, the time, the status.
void CompleteReport(int status);

// --json: the report as one JSON object on standard output at the end.
void SetJsonReport(bool on);
bool JsonReportWanted();
// The report as one line of JSON (ending in a line feed).
std::string JsonReport(const RunReport& report);

// ISO 8601 local time with the UTC offset: 2026-12-24T08:30:05+01:00.
std::string IsoLocalTime(std::time_t when);

}  // namespace qb

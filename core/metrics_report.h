// --metrics=FILE: the run in Prometheus's text exposition format, for
// node_exporter's textfile collector, written whole at every end of a run.
#pragma once

#include <string>

#include "core/transfer_types.h"

namespace qb {

// The report's eight metrics, each with its HELP and TYPE lines and the
// labels port and device. `endedSeconds` is the end of the run in seconds
// since 1970-01-01 UTC.
std::string MetricsText(const RunReport& report, double endedSeconds);

// Raises the numbered error of a metrics file that could not be written at
// the end (its folder is missing or not writable, something other than a
// regular file has its name, it is the message file `messageFile`): a
// start-up check, so that a run whose metrics would be lost sends nothing.
void CheckMetricsFile(const std::string& path, const std::string& messageFile);

// Replaces `path` with the metrics of `report`, ended now. A failure is said
// on standard error (the run's status stays what it was); empty `path`: none
// asked for.
void WriteMetricsFile(const std::string& path, const RunReport& report);

}  // namespace qb

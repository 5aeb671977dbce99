// --check FILE [switches]: the dry run, which opens no port and sends nothing.
#pragma once

#include "app/file_options.h"
#include "core/run.h"

namespace qb {

// Runs the check of the file the run's command tail names (CommandTail
// already normalised), with the tail's speed and broadcast-pause switches:
// the findings and the summary on standard output, or one JSON object where
// the run's report goes out as JSON (--json). Returns the status: 0 nothing
// found, 1 findings, 255 a file that cannot be read or no file named.
int RunCheck(ProgramRun& run, const FileOptions& options);

}  // namespace qb

// Sending a message file to the boards.
#pragma once

#include "core/app_state.h"
#include "core/transfer_types.h"

namespace qb {

class ProgramRun;

// The clock line, then every sendable line of the request's file with
// retries, the operator's questions and Stop, reported to the run's view.
// The port must be open on the run's ComChannel; the transfer closes it (and
// the file) in its closing steps, whatever way it ends. The result is also
// the run's last transfer (ProgramRun::lastTransfer) and its report's.
TransferResult SendMessageFile(ProgramRun& run, const TransferRequest& request);

// What the main window's Go and Send and the command-line mode send: the
// message file and broadcast pause as the record holds them.
TransferRequest RequestFromAppState(const AppState& app);

// Whether the run's last transfer ended with "File transfer completed": the
// end of the file reached with no failed attempt.
bool TransferCompleted(const ProgramRun& run);

}  // namespace qb

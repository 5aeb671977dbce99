// Sending a message file to the boards.
#pragma once

#include "core/app_state.h"
#include "core/transfer_types.h"
#include "platform/serial.h"

namespace qb {

class ProgramRun;

// The clock line, then every sendable line of the request's file with
// retries, the operator's questions and Stop, reported to the run's view, on
// `port` (OpenComPort's), which the transfer owns from here: it closes the
// port (and the file) in its closing steps, or as it leaves, whatever way it
// ends. The result is also
// the run's last transfer (ProgramRun::lastTransfer) and its report's.
TransferResult SendMessageFile(ProgramRun& run, serial::ComPort port, const TransferRequest& request);

// What the main window's Go and Send and the command-line mode send: the
// message file and broadcast pause as the record holds them.
TransferRequest RequestFromAppState(const AppState& app);

// Whether the run's last transfer ended with "File transfer completed": the
// end of the file reached with no failed attempt.
bool TransferCompleted(const ProgramRun& run);

}  // namespace qb

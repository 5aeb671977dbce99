// Sending a message file to the boards.
#pragma once

#include "core/transfer_types.h"

namespace qb {

// The clock line, then every sendable line of the request's file with
// retries, the operator's questions and Stop, reported to the current view.
// The port must be open on ComChannel; the transfer closes it (and the file)
// in its closing steps, whatever way it ends.
TransferResult SendMessageFile(const TransferRequest& request);

// What the main window's Go and Send and the command-line mode send: the
// message file and broadcast pause as AppState holds them.
TransferRequest RequestFromAppState();

// The result of the last transfer of this run (empty before the first).
const TransferResult& LastTransferResult();

// Whether the last transfer ended with "File transfer completed": the end of
// the file reached with no failed attempt.
bool TransferCompleted();

}  // namespace qb

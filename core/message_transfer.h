// Sending a message file to the boards.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

// The counters of one transfer.
struct TransferCounters {
    int32_t LineCount = 0;     // sendable lines begun
    int32_t LineRetries = 0;   // failed attempts of the current line in a row
    int32_t TotalRetries = 0;  // failed attempts of the whole transfer
    int32_t PeakRetries = 0;   // largest value LineRetries reached
};

// The clock line, then every sendable line of MessageFilePath with retries,
// the operator's questions, the counters and the progress bar. The port must
// be open on ComChannel. The outcome is shown to the user and left in
// TransferCompleted().
void SendMessageFile();

// Whether the last transfer ended with "File transfer completed": the end of
// the file reached with no failed attempt.
bool TransferCompleted();
const TransferCounters& LastTransferCounters();

// A counter as the labels show it: its decimal text, a blank before it
// unless it is negative (" 0", " 12").
std::string CounterText(int32_t value);

// The progress bar in Picture1: floor(Width * (1 - (length - position) /
// length)) shade blocks from the left edge, in 32-bit floats.
void DrawProgress(float fileLength, float filePosition);
int ProgressBlocks(float fileLength, float filePosition, int width);

}  // namespace qb

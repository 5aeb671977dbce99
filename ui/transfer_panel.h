// What a main window shows of a transfer: the counters and board id of the
// status panel, and the progress bar in Picture1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/main_window.h"

namespace qb {

enum class Counter { LineNo, RetryNeed, MaxRetry };

// Clears the progress bar at the start of a transfer.
void ResetTransferPanel(const MainControls& main);
void ShowCounter(const MainControls& main, Counter which, int32_t value);
void ShowBoardId(const MainControls& main, std::string_view idLine);

// A counter as the labels show it: its decimal text, a blank before it
// unless it is negative (" 0", " 12").
std::string CounterText(int32_t value);

// The progress bar in Picture1: floor(Width * (1 - (length - position) /
// length)) shade blocks from the left edge, in 32-bit floats.
void DrawProgress(const MainControls& main, float fileLength, float filePosition);
int ProgressBlocks(float fileLength, float filePosition, int width);

}  // namespace qb

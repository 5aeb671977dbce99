// Headless backend for tests: the screen read back as text and colours,
// scripted keys and mouse events, and the manual clock for timers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms.h"
#include "platform/forms/backend.h"

namespace qb::forms::headless {

// The last composed frame (what a terminal would show now).
Cell At(int row, int col);
// A row as UTF-8 text of the cells' glyphs (box lines as U+2500..., 177 as
// U+2592, 255 as a blank).
std::string Row(int row);
// A row as its CP437 bytes.
std::string RowBytes(int row);
// The whole screen, rows joined by "\n".
std::string Screen();

// Scripted input, served in order by the event processing.
void PushKey(int code, int shift = 0);
void PushText(std::string_view text);  // one key per byte
void PushClick(int row, int col, bool doubleClick = false);
void ClearInput();
bool InputPending();

// Called whenever the toolkit is about to wait with no scripted input left
// (for example when a message box has come up). It may push input. When it
// pushes none and the wait has no deadline, the wait raises an error instead
// of hanging.
void OnIdle(std::function<void()> hook);

// Every message box shown since StartHeadless, oldest first.
struct MessageBoxRecord {
    std::string text;
    std::string title;
    int style;
    int result;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();

// Terminal size seen by the toolkit (default 80 x 25).
void SetTerminalSize(int rows, int cols);

// Number of frames presented (flushes), and cells that changed in them.
uint64_t FramesPresented();
uint64_t CellsPresented();

}  // namespace qb::forms::headless

// Headless backend for tests: the screen read back as text and colours,
// scripted keys and mouse events, and the manual clock for timers.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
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
// `width` cells of a row from `col` on, as UTF-8 text (like Row).
std::string Span(int row, int col, int width);
// One CP437 byte, or a string of them, as the UTF-8 text Row uses.
std::string Glyph(uint8_t byte);
std::string ToUtf8(std::string_view bytes);

// Scripted input, served in order by the event processing.
void PushKey(int code, int shift = 0);
void PushText(std::string_view text);  // one key per byte
void PushClick(int row, int col, bool doubleClick = false);
void PushResize();  // the terminal changed size: the next frame is drawn whole
void ClearInput();
bool InputPending();

// Called whenever the toolkit is about to wait with no scripted input left
// (for example when a message box has come up). It may push input. When it
// pushes none and the wait has no deadline, the wait raises an error instead
// of hanging.
void OnIdle(std::function<void()> hook);

// What a headless wait throws instead of hanging: a wait with no input and
// no deadline, more than the idle limit of waits in a row that found no
// input (an event loop kept alive by a timer alone; default 100,000), or
// more than ten times the limit of idle-hook calls since StartHeadless (a
// hook that keeps supplying input that never ends the wait).
class Stalled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
void SetIdleLimit(uint64_t waits);

// Every message box shown since StartHeadless, oldest first.
struct MessageBoxRecord {
    std::string text;
    std::string title;
    int style;
    int result;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();
// The innermost message box up right now (result still 0), or nullptr. The
// pointer is good until the next message box comes up or the log is cleared.
const MessageBoxRecord* ActiveMessageBox();

// Terminal size seen by the toolkit (default 80 x 25).
void SetTerminalSize(int rows, int cols);

// Number of frames presented (flushes), and cells that changed in them.
uint64_t FramesPresented();
uint64_t CellsPresented();

}  // namespace qb::forms::headless

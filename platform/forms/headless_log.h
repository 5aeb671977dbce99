// Private: the headless message-box log, written by the message box.
#pragma once

#include <cstddef>
#include <string_view>

namespace qb::forms::headless::detail {

// Records a message box as it comes up (only in headless mode); returns an
// id for LogResult, or SIZE_MAX when nothing was recorded.
size_t LogMessageBox(std::string_view text, std::string_view title, int style);
// The box has closed with `result` (0: it went without an answer).
void LogResult(size_t id, int result);

}  // namespace qb::forms::headless::detail

// The caption clock's texts (the handlers are MainWindowForm's, ui/main_window.h).
#pragma once

#include <ctime>
#include <string>

#include "platform/forms.h"

namespace qb {

// The caption the clock shows at a given local time:
// d/mmm/yy, twelve blanks, "Quillbeam", twelve blanks, character 255, h:mma/p.
std::string CaptionClockTime(const std::tm& local);
std::string CaptionClockDate(const std::tm& local);
// The new caption, or "" when the current one already shows that time.
std::string NextClockCaption(const std::string& current, const std::tm& local);

}  // namespace qb

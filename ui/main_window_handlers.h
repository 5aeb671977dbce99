// The main window's event handlers, as procedures: each runs the handler of
// the main window object whose window `args.window` names (callers that
// raise an event themselves). The caption clock's texts.
#pragma once

#include <ctime>
#include <string>

#include "platform/forms.h"

namespace qb {

void MainWindowLoadStep(forms::EventArgs& args);
void MainWindowUnload(forms::EventArgs& args);
void GoStopClick(forms::EventArgs& args);
void FileNameLabelClick(forms::EventArgs& args);
void OpenClick(forms::EventArgs& args);
void AboutClick(forms::EventArgs& args);
void ExitClick(forms::EventArgs& args);
void MenuExitClick(forms::EventArgs& args);
// MainTimer's Timer handler: stops the timer and clears DelayPending. DelayMs
// waits on the run's event loop and no longer starts MainTimer; the timer
// and its handler stay part of the window for whoever enables it.
void MainTimerTick(forms::EventArgs& args);
void ComPortComboChanged(forms::EventArgs& args);
void SpeedComboChanged(forms::EventArgs& args);
void CaptionClockTick(forms::EventArgs& args);

// The caption the clock shows at a given local time:
// d/mmm/yy, twelve blanks, "Quillbeam", twelve blanks, character 255, h:mma/p.
std::string CaptionClockTime(const std::tm& local);
std::string CaptionClockDate(const std::tm& local);
// The new caption, or "" when the current one already shows that time.
std::string NextClockCaption(const std::string& current, const std::tm& local);

}  // namespace qb

// The window's own part of the start-up sequence: the dialog window, the
// screen colours, the splash screen and the main window, loaded hidden with
// its port and speed boxes filled; and the boxes set to what the command
// line chose.
#pragma once

#include <string>

#include "core/run.h"
#include "ui/main_window.h"

namespace qb {

// Steps 5 to 8 of the start-up, in order, each under the start-up error
// trap. False when the dialog window cannot be loaded (it has said so).
bool StartWindowScreen(ProgramRun& run);

// Selects the entry `port` in the port box and `speed` in the speed box; a
// text the box does not hold leaves it as it is.
void SelectPortAndSpeed(const MainControls& main, const std::string& port, const std::string& speed);

}  // namespace qb

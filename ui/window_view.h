// The window front end: the main window shows the run, with the screen, the
// keys and the questions the program has always had.
#pragma once

#include <memory>

#include "core/run.h"
#include "core/view.h"

namespace qb {

// A window view of `run`: it loads the run's windows when it starts its
// screen and gives the terminal back when the run ends.
std::unique_ptr<View> MakeWindowView(ProgramRun& run);

}  // namespace qb

// The window front end: the main window shows the run, with the screen, the
// keys and the questions the program has always had.
#pragma once

#include "core/view.h"

namespace qb {

// The one window view of the process.
View& WindowView();

}  // namespace qb

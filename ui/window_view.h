// The window front end: the main window shows the run (the contract's
// program, screen and keys as they have always been).
#pragma once

#include "core/view.h"

namespace qb {

// The one window view of the process.
View& WindowView();

}  // namespace qb

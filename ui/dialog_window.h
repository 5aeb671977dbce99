// Inside the dialog window: its definition and its stay-loaded mark.
#pragma once

#include "platform/forms.h"

namespace qb {

// The window's controls: the file chooser's pane and the About pane.
const forms::WindowDef& DialogWindowDef();

forms::Window DialogWindow();

// While set, a dialog only hides the window when it ends.
bool DialogStaysLoaded();

}  // namespace qb

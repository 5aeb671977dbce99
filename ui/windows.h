// The program's two windows: the main window and the dialog window that
// holds the file chooser and the About box.
#pragma once

#include "core/app_state.h"
#include "platform/forms.h"

namespace qb {

// Main window: load it hidden (its load step runs), reach it and its controls.
void LoadMainWindow();
bool MainWindowLoaded();
forms::Window MainWindow();
forms::Ctl MainControl(const char* name);

// Dialog window: loaded hidden once at start-up with the stay-loaded mark.
void LoadDialogWindow(Flag& ok);
void UnloadDialogWindow();
bool DialogWindowLoaded();

}  // namespace qb

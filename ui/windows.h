// The program's two windows: the main window and the dialog window that
// holds the file chooser and the About box. Each is an object owned by its
// loaded toolkit window (main_window.h, dialog_window.h); the procedures here
// find them through the toolkit by their window names, frmMain and frmCmnDlg.
#pragma once

#include "core/app_state.h"
#include "platform/forms.h"

namespace qb {

class MainWindowForm;
class ProgramRun;

// Main window: load it hidden (its load step runs), reach it, and any of its
// controls by name. With none loaded, MainWindow() is -1 and
// LoadedMainWindow() nullptr.
void LoadMainWindow(ProgramRun& run);
bool MainWindowLoaded();
forms::Window MainWindow();
MainWindowForm* LoadedMainWindow();
forms::Ctl MainControl(const char* name);

// Dialog window: loaded hidden once at start-up with the stay-loaded mark.
void LoadDialogWindow(Flag& ok);
void UnloadDialogWindow();
bool DialogWindowLoaded();

}  // namespace qb

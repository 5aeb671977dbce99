// The program's two windows: the main window and the dialog window that
// holds the file chooser and the About box.
#pragma once

#include "core/app_state.h"
#include "platform/forms.h"

namespace qb {

// Main window: load it hidden (its load step runs), reach it, and any of its
// controls by name (the program itself keeps the handles below).
void LoadMainWindow();
bool MainWindowLoaded();
forms::Window MainWindow();
forms::Ctl MainControl(const char* name);

// The main window's controls that the program works with, found by name once
// when the window loads (the first thing its load step does) and kept until
// it is loaded again.
struct MainControls {
    forms::WindowCtl window;
    forms::LabelCtl fileNameLabel, lineNo, boardId, retryNeed, maxRetry;
    forms::ComboCtl comPortCombo, speedCombo;
    forms::TimerCtl mainTimer, timer1;
    forms::ButtonCtl goButton, exitButton;
    forms::PictureCtl picture1;
    forms::MenuCtl fileMenu, sendMenu, exitMenu;
};
void FindMainControls(forms::Window w);
const MainControls& Main();

// Dialog window: loaded hidden once at start-up with the stay-loaded mark.
void LoadDialogWindow(Flag& ok);
void UnloadDialogWindow();
bool DialogWindowLoaded();

}  // namespace qb

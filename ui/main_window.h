// The main window as an object: the toolkit window frmMain, the handles of
// the controls the program works with, and the handlers, which run on the
// object that owns the window. The toolkit keeps the object for as long as
// its window is loaded.
#pragma once

#include <array>
#include <string>

#include "platform/forms.h"

namespace qb {

class ProgramRun;

// The main window's controls that the program works with, found by name
// when the window loads (the first thing its load step does).
struct MainControls {
    forms::WindowCtl window;
    forms::LabelCtl fileNameLabel, lineNo, boardId, retryNeed, maxRetry;
    forms::ComboCtl comPortCombo, speedCombo;
    forms::TimerCtl mainTimer, timer1;
    forms::ButtonCtl goButton, exitButton;
    forms::PictureCtl picture1;
    forms::MenuCtl fileMenu, sendMenu, exitMenu;
};

class MainWindowForm final : public forms::Form {
public:
    // Loads a main window of `run` hidden (its load step runs) and gives its
    // object, which lives until the window is unloaded.
    static MainWindowForm& Load(ProgramRun& run);

    // The object of a loaded main window (nullptr when `w` is none).
    static MainWindowForm* Of(forms::Window w);

    forms::Window window() const { return controls_.window.window(); }
    const MainControls& controls() const { return controls_; }

    // The handlers.
    void LoadStep(forms::EventArgs& args);
    void Unload(forms::EventArgs& args);
    void GoStopClick(forms::EventArgs& args);
    void FileNameLabelClick(forms::EventArgs& args);
    void OpenClick(forms::EventArgs& args);
    void AboutClick(forms::EventArgs& args);
    void ExitClick(forms::EventArgs& args);
    void MenuExitClick(forms::EventArgs& args);
    void MainTimerTick(forms::EventArgs& args);
    void ComPortComboChanged(forms::EventArgs& args);
    void SpeedComboChanged(forms::EventArgs& args);
    void CaptionClockTick(forms::EventArgs& args);

    explicit MainWindowForm(ProgramRun& run);
    MainWindowForm(const MainWindowForm&) = delete;
    MainWindowForm& operator=(const MainWindowForm&) = delete;

private:
    void FindControls(forms::Window w);
    void RunOpen() const;
    template <class Body>
    void Guarded(Body&& body);

    ProgramRun& run_;  // the run the window shows and starts transfers for
    std::array<forms::Binding, 16> bindings_;
    MainControls controls_;
};

}  // namespace qb

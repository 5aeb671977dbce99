#include "ui/window_startup.h"

#include "core/error_traps.h"
#include "ui/splash.h"
#include "ui/windows.h"

namespace qb {
namespace {

void Select(forms::ComboCtl box, const std::string& text) {
    int count = forms::ListCount(box);
    for (int i = 0; i < count; ++i) {
        if (forms::ListItem(box, i) != text) continue;
        if (forms::ListIndex(box) != i) forms::SetListIndex(box, i);
        return;
    }
}

}  // namespace

bool StartWindowScreen(ProgramRun& run) {
    // 5. The dialog window; on failure its own message says so.
    Flag ok = kFalse;
    StartupStep(run, [&] { LoadDialogWindow(ok); });
    if (ok == kFalse) return false;
    // 6-7. Colours and the splash screen, the backdrop for the whole run.
    StartupStep(run, [] { ApplyScreenColors(); });
    StartupStep(run, [] { ShowSplash(); });
    // 8. The main window, hidden; its load step fills the port and speed
    //    boxes and selects COM1 and 2400. A stop signal ends the run as its
    //    close box does: the transfer ends not completed, the report is
    //    written, the terminal given back.
    StartupStep(run, [&] {
        LoadMainWindow(run);
        forms::CloseOnStopSignals(MainWindow());
    });
    return true;
}

void SelectPortAndSpeed(const MainControls& main, const std::string& port, const std::string& speed) {
    Select(main.comPortCombo, port);
    Select(main.speedCombo, speed);
}

}  // namespace qb

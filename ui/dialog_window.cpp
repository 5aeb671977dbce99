// The dialog window frmCmnDlg: loaded hidden once at start-up with the
// stay-loaded mark, so the file chooser keeps its drive and directory between
// uses; unloaded by ExitProgram.
#include "core/error_traps.h"
#include "platform/errors.h"
#include "ui/dialog_window.h"
#include "ui/windows.h"

namespace qb {
namespace {

forms::Window gDialog = -1;
bool gStayLoaded = false;

}  // namespace

void LoadDialogWindow(Flag& ok) {
    try {
        gDialog = forms::LoadWindow(DialogWindowDef());
        gStayLoaded = true;
        ok = kTrue;
    } catch (...) {
        int number = CurrentErrorNumber();
        std::string text = number == kErrOutOfMemory ? "Out of memory.  Can't load Common Dialogs."
                                                     : std::string(ErrorText(number)) + ".  Can't load Common Dialogs.";
        forms::MessageBox(text, forms::kMbOk, "Common Dialog");
        ok = kFalse;
    }
}

void UnloadDialogWindow() {
    if (!DialogWindowLoaded()) return;
    gStayLoaded = false;
    forms::Unload(gDialog);
    gDialog = -1;
}

bool DialogWindowLoaded() { return gDialog >= 0 && forms::IsLoaded(gDialog); }

forms::Window DialogWindow() { return gDialog; }

forms::Window EnsureDialogWindow() {
    if (!DialogWindowLoaded()) gDialog = forms::LoadWindow(DialogWindowDef());
    return gDialog;
}

forms::Window DialogWindowFor(const char* boxTitle) {
    try {
        return EnsureDialogWindow();
    } catch (...) {
        int number = CurrentErrorNumber();
        forms::MessageBox(number == kErrOutOfMemory ? std::string("Out of memory.  Can't load dialog.")
                                                    : std::string(ErrorText(number)) + ".  Can't load dialog.",
                          forms::kMbOk, boxTitle);
        return -1;
    }
}

bool DialogStaysLoaded() { return gStayLoaded; }

// Closing the window through its control box: with the stay-loaded mark it
// is only hidden, which ends the running dialog as cancelled.
void DialogWindowUnload(forms::EventArgs& args) {
    if (!gStayLoaded) return;
    *args.cancel = kTrue;
    forms::Hide(args.window);
}

}  // namespace qb

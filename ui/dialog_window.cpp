// The dialog window frmCmnDlg: loaded hidden once at start-up with the
// stay-loaded mark, so the file chooser keeps its drive and directory between
// uses; unloaded by ExitProgram.
#include "core/error_traps.h"
#include "platform/errors.h"
#include "ui/dialog_window.h"
#include "ui/windows.h"

namespace qb {
namespace {

using namespace dialogwin;

forms::Window gDialog = -1;
bool gStayLoaded = false;
DialogControls gControls;

// Loads the window hidden and finds its controls.
void Load() {
    gDialog = forms::LoadWindow(DialogWindowDef());
    auto ctl = [](int number) { return forms::ByNumber(gDialog, number); };
    DialogControls& c = gControls;
    c.frmCmnDlg = forms::WindowCtl(ctl(kWindow));
    c.pctFileOpen = forms::PictureCtl(ctl(kPctFileOpen));
    c.txtOpenFile = forms::TextBoxCtl(ctl(kTxtOpenFile));
    c.lblOpenPath = forms::LabelCtl(ctl(kLblOpenPath));
    c.filOpenList = forms::FileListCtl(ctl(kFilOpenList));
    c.dirOpenList = forms::DirListCtl(ctl(kDirOpenList));
    c.drvOpenList = forms::DriveListCtl(ctl(kDrvOpenList));
    c.cmdOpenOK = forms::ButtonCtl(ctl(kCmdOpenOK));
    c.cmdOpenCancel = forms::ButtonCtl(ctl(kCmdOpenCancel));
    c.pctAbout = forms::PictureCtl(ctl(kPctAbout));
    c.pctAboutPicture = forms::PictureCtl(ctl(kPctAboutPicture));
    c.lblAboutText = forms::LabelCtl(ctl(kLblAboutText));
    c.cmdAboutOK = forms::ButtonCtl(ctl(kCmdAboutOK));
}

}  // namespace

void LoadDialogWindow(Flag& ok) {
    try {
        Load();
        gStayLoaded = true;
        ok = kTrue;
    } catch (...) {
        std::string text = std::string(ErrorText(CurrentErrorNumber())) + ".  Can't load Common Dialogs.";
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

const DialogControls& Dialog() { return gControls; }

forms::Window EnsureDialogWindow() {
    if (!DialogWindowLoaded()) Load();
    return gDialog;
}

forms::Window DialogWindowFor(const char* boxTitle) {
    try {
        return EnsureDialogWindow();
    } catch (...) {
        ShowCantLoadDialog(CurrentErrorNumber(), boxTitle);
        return -1;
    }
}

void ShowCantLoadDialog(int number, const char* boxTitle) {
    forms::MessageBox(std::string(ErrorText(number)) + ".  Can't load dialog.", forms::kMbOk, boxTitle);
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

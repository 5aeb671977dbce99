// The dialog window frmCmnDlg: loaded hidden once at start-up with the
// stay-loaded mark, so the file chooser keeps its drive and directory between
// uses; unloaded by ExitProgram.
#include <memory>

#include "core/error_traps.h"
#include "platform/errors.h"
#include "ui/dialog_window.h"
#include "ui/windows.h"

namespace qb {

using namespace dialogwin;

// The handlers run on this object.
DialogWindowForm::DialogWindowForm(bool staysLoaded) : staysLoaded_(staysLoaded) {
    using F = DialogWindowForm;
    using forms::Bind;
    using forms::Event;
    bindings_ = {
        Bind<&F::Unload>(*this, kWindow, Event::Unload),
        Bind<&F::OpenNameGotFocus>(*this, kTxtOpenFile, Event::GotFocus),
        Bind<&F::OpenFileClick>(*this, kFilOpenList, Event::Click),
        Bind<&F::OpenFileDblClick>(*this, kFilOpenList, Event::DblClick),
        Bind<&F::OpenDirChange>(*this, kDirOpenList, Event::Change),
        Bind<&F::OpenDriveChange>(*this, kDrvOpenList, Event::Change),
        Bind<&F::OpenOKClick>(*this, kCmdOpenOK, Event::Click),
        Bind<&F::OpenCancelClick>(*this, kCmdOpenCancel, Event::Click),
        Bind<&F::AboutOKClick>(*this, kCmdAboutOK, Event::Click),
    };
}

DialogWindowForm& DialogWindowForm::Load(bool staysLoaded) {
    auto form = std::make_shared<DialogWindowForm>(staysLoaded);
    DialogWindowForm& self = *form;
    const std::vector<forms::ControlDef> controls = DialogWindowControls();
    forms::WindowDef def{controls, self.bindings_};
    forms::Window w = forms::LoadWindow(def, std::move(form));
    self.FindControls(w);
    return self;
}

DialogWindowForm* DialogWindowForm::Loaded() {
    return dynamic_cast<DialogWindowForm*>(forms::FormOf(DialogWindow()));
}

void DialogWindowForm::FindControls(forms::Window w) {
    auto ctl = [w](int number) { return forms::ByNumber(w, number); };
    DialogControls& c = controls_;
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

void DialogWindowForm::UnloadForGood() {
    staysLoaded_ = false;
    forms::Unload(window());
}

// Closing the window through its control box: with the stay-loaded mark it
// is only hidden, which ends the running dialog as cancelled.
void DialogWindowForm::Unload(forms::EventArgs& args) {
    if (!staysLoaded_) return;
    *args.cancel = kTrue;
    forms::Hide(args.window);
}

void LoadDialogWindow(Flag& ok) {
    try {
        DialogWindowForm::Load(true);
        ok = kTrue;
    } catch (...) {
        std::string text = std::string(ErrorText(CurrentErrorNumber())) + ".  Can't load Common Dialogs.";
        forms::MessageBox(text, forms::kMbOk, "Common Dialog");
        ok = kFalse;
    }
}

void UnloadDialogWindow() {
    if (DialogWindowForm* dialog = DialogWindowForm::Loaded()) dialog->UnloadForGood();
}

bool DialogWindowLoaded() { return DialogWindow() >= 0; }

forms::Window DialogWindow() { return forms::FindWindow("frmCmnDlg"); }

DialogWindowForm& EnsureDialogWindow() {
    if (DialogWindowForm* dialog = DialogWindowForm::Loaded()) return *dialog;
    return DialogWindowForm::Load(false);
}

DialogWindowForm* DialogWindowFor(const char* boxTitle) {
    try {
        return &EnsureDialogWindow();
    } catch (...) {
        ShowCantLoadDialog(CurrentErrorNumber(), boxTitle);
        return nullptr;
    }
}

void ShowCantLoadDialog(int number, const char* boxTitle) {
    forms::MessageBox(std::string(ErrorText(number)) + ".  Can't load dialog.", forms::kMbOk, boxTitle);
}

bool DialogStaysLoaded() {
    DialogWindowForm* dialog = DialogWindowForm::Loaded();
    return dialog != nullptr && dialog->staysLoaded();
}

}  // namespace qb

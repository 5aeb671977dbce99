// Inside the dialog window frmCmnDlg: its definition, its controls by
// number, its handlers and its stay-loaded mark.
//
// The window holds one pane (a picture box) per dialog: pctFileOpen with the
// file chooser and pctAbout with the About box. A dialog shows its own pane,
// hides the other one and sizes the window to its pane.
#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/error_traps.h"
#include "platform/errors.h"
#include "platform/forms.h"

namespace qb {

namespace dialogwin {

enum Control : int {
    kWindow = 0,
    // The file chooser's pane, 50 x 17 inside the window's border.
    kPctFileOpen = 1,
    kLblOpenName = 2,
    kTxtOpenFile = 3,
    kLblOpenPath = 4,
    kLblOpenFiles = 5,
    kLblOpenDirs = 6,
    kFilOpenList = 7,
    kDirOpenList = 8,
    kLblOpenDrives = 9,
    kDrvOpenList = 10,
    kCmdOpenOK = 11,
    kCmdOpenCancel = 12,
    // The About pane, sized to its text.
    kPctAbout = 13,
    kPctAboutPicture = 14,
    kLblAboutText = 15,
    kCmdAboutOK = 16,
};

// The file chooser's pane.
constexpr int kOpenPaneHeight = 17, kOpenPaneWidth = 50;

}  // namespace dialogwin

// The window's controls: the file chooser's pane and the About pane, as a
// value for the load to copy.
std::vector<forms::ControlDef> DialogWindowControls();

// The dialog window's controls, named as in its definition; found each time
// the window is loaded.
struct DialogControls {
    forms::WindowCtl frmCmnDlg;
    forms::PictureCtl pctFileOpen;
    forms::TextBoxCtl txtOpenFile;
    forms::LabelCtl lblOpenPath;
    forms::FileListCtl filOpenList;
    forms::DirListCtl dirOpenList;
    forms::DriveListCtl drvOpenList;
    forms::ButtonCtl cmdOpenOK, cmdOpenCancel;
    forms::PictureCtl pctAbout, pctAboutPicture;
    forms::LabelCtl lblAboutText;
    forms::ButtonCtl cmdAboutOK;
};

// What the file chooser keeps while its window is loaded.
struct ChooserState {
    // The use in progress.
    bool accepted = false;
    std::string pattern;  // the file list's pattern now
    std::string title;
    // The directory each drive was left in, and the drive in use.
    std::map<std::string, std::string> driveDirs;
    std::string driveInUse;
};

// The dialog window as an object: the toolkit window frmCmnDlg, its
// controls, its stay-loaded mark and the file chooser's state; the handlers
// of both dialogs run on it. The toolkit keeps it while the window is loaded.
class DialogWindowForm final : public forms::Form {
public:
    // Loads the window hidden; with the stay-loaded mark a dialog only hides
    // it when it ends.
    static DialogWindowForm& Load(bool staysLoaded);
    // The object of the loaded dialog window, nullptr when none is loaded.
    static DialogWindowForm* Loaded();

    forms::Window window() const { return controls_.frmCmnDlg.window(); }
    const DialogControls& controls() const { return controls_; }
    ChooserState& chooser() { return chooser_; }
    bool staysLoaded() const { return staysLoaded_; }
    // Unloads the window, the mark taken away first.
    void UnloadForGood();

    // The handlers of the file chooser (file_open.cpp) and the About box
    // (about_box.cpp).
    void Unload(forms::EventArgs& args);
    void OpenNameGotFocus(forms::EventArgs& args);
    void OpenFileClick(forms::EventArgs& args);
    void OpenFileDblClick(forms::EventArgs& args);
    void OpenDirChange(forms::EventArgs& args);
    void OpenDriveChange(forms::EventArgs& args);
    void OpenOKClick(forms::EventArgs& args);
    void OpenCancelClick(forms::EventArgs& args);
    void AboutOKClick(forms::EventArgs& args);

    explicit DialogWindowForm(bool staysLoaded);
    DialogWindowForm(const DialogWindowForm&) = delete;
    DialogWindowForm& operator=(const DialogWindowForm&) = delete;

private:
    void FindControls(forms::Window w);

    std::array<forms::Binding, 9> bindings_;
    DialogControls controls_;
    bool staysLoaded_;
    ChooserState chooser_;
};

// The dialog window (-1 when none is loaded).
forms::Window DialogWindow();

// The dialog window, loaded again (hidden, without the stay-loaded mark)
// when a dialog ended without the mark and unloaded it.
DialogWindowForm& EnsureDialogWindow();

// EnsureDialogWindow for a dialog procedure: when the window cannot be had,
// says so in a box titled `boxTitle` ("... Can't load dialog.") and gives
// nullptr.
DialogWindowForm* DialogWindowFor(const char* boxTitle);

// "<the error's text>.  Can't load dialog." ("Out of memory.  Can't load
// dialog." for 7) in a box titled `boxTitle`: a dialog that cannot be had or
// set up.
void ShowCantLoadDialog(int number, const char* boxTitle);

// While set, a dialog only hides the window when it ends.
bool DialogStaysLoaded();

// The set-up of a dialog, step by step: a step that fails is skipped and the
// next one runs, except that running out of memory (error 7) ends the set-up.
class DialogSetUp {
public:
    template <class Step>
    void operator()(Step&& step) {
        if (outOfMemory_) return;
        try {
            step();
        } catch (...) {
            if (CurrentErrorNumber() == kErrOutOfMemory) outOfMemory_ = true;
        }
    }
    bool outOfMemory() const { return outOfMemory_; }

private:
    bool outOfMemory_ = false;
};

}  // namespace qb

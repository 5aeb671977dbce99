// The file chooser of the dialog window: the name box, the current
// directory, the file list, the directory list and the drive list, with OK
// and Cancel. Each drive remembers the directory it was left in, for as long
// as the dialog window is loaded (the whole run, unless a dialog ends without
// the stay-loaded mark).
//
// Every change of directory goes through ShowDirectory, which keeps the
// lists, the path label and the drive list together; the controls raise
// their Change events only for what the user does, so nothing here runs
// twice.
#include "ui/file_open.h"

#include <sys/stat.h>

#include "core/error_traps.h"
#include "platform/common/ascii.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "ui/dialog_window.h"

namespace qb {
namespace {

using namespace dialogwin;

using ascii::Upper;

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// A path too long for its label shows its end.
std::string Shortened(const std::string& path, size_t width) {
    if (path.size() <= width) return path;
    return "..." + path.substr(path.size() - (width - 3));
}

void SelectName(const DialogWindowForm& d) {
    forms::TextBoxCtl name = d.controls().txtOpenFile;
    forms::SetSelStart(name, 0);
    forms::SetSelLength(name, static_cast<int>(forms::Text(name).size()));
}

void PutPatternInNameBox(DialogWindowForm& d) {
    forms::SetText(d.controls().txtOpenFile, d.chooser().pattern);
    SelectName(d);
}

void FocusName(const DialogWindowForm& d) {
    forms::TextBoxCtl name = d.controls().txtOpenFile;
    if (forms::Enabled(name) && forms::Visible(name)) forms::SetFocus(name);
    SelectName(d);
}

void Message(DialogWindowForm& d, std::string_view text) {
    forms::MessageBox(text, forms::kMbOk, d.chooser().title);
}

// Makes `path` the chooser's directory: the directory list, the matching
// files, the path, the drive; the pattern goes back into the name box.
// Raises 76 when the directory cannot be read (nothing changes then).
void ShowDirectory(DialogWindowForm& d, const std::string& path) {
    const DialogControls& c = d.controls();
    forms::SetPath(c.dirOpenList, path);
    std::string dir = forms::Path(c.dirOpenList);
    forms::SetPath(c.filOpenList, dir);
    forms::SetDrive(c.drvOpenList, dir);
    forms::SetCaption(c.lblOpenPath, Shortened(dir, kOpenPaneWidth - 2));
    ChooserState& chooser = d.chooser();
    chooser.driveInUse = forms::Drive(c.drvOpenList);
    chooser.driveDirs[chooser.driveInUse] = dir;
    PutPatternInNameBox(d);
}

// At the start of a use: the directory of the previous use, read again. One
// that went away meanwhile gives way to its drive's root, then to the
// process's current directory, then to the root.
void ReopenDirectory(DialogWindowForm& d) {
    std::string previous = forms::Path(d.controls().dirOpenList);
    std::string drive = forms::Drive(d.controls().drvOpenList);
    for (const std::string& dir : {previous, drive, std::string("."), std::string("/")}) {
        try {
            ShowDirectory(d, dir);
            return;
        } catch (const Error&) {
        }
    }
}

void Accept(DialogWindowForm& d, const std::string& name) {
    forms::SetText(d.controls().txtOpenFile, name);
    d.chooser().accepted = true;
    forms::Hide(d.window());
}

// `typed` relative to the chooser's directory `base`, found without regard to
// letter case where it does not exist as typed.
std::string Resolve(const std::string& base, const std::string& typed) {
    return files::ResolvePath(!typed.empty() && typed.front() == '/' ? typed : base + "/" + typed);
}

// The directory that `typed` names, or "".
std::string DirectoryNamed(const std::string& base, const std::string& typed) {
    if (HasWildcard(typed)) return "";
    try {
        std::string path = Resolve(base, typed);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    } catch (const Error&) {
    }
    return "";
}

// The name under which the file list holds `typed`: as typed when a listed
// name equals it, in any letter case; else the listed name it matched (a
// pattern ending in "." matches a name without a dot); "" when none.
std::string ListedAs(const DialogWindowForm& d, const std::string& typed) {
    forms::FileListCtl files = d.controls().filOpenList;
    int count = forms::ListCount(files);
    for (int i = 0; i < count; ++i)
        if (Upper(forms::ListItem(files, i)) == Upper(typed)) return typed;
    return count > 0 ? forms::ListItem(files, 0) : "";
}

// OK, in this order: a highlighted directory is opened first; the name of
// the selected file is accepted; otherwise the text is read as a file name
// (a directory part, then a name or a pattern).
void PressOK(DialogWindowForm& d) {
    forms::DirListCtl dirs = d.controls().dirOpenList;
    forms::FileListCtl files = d.controls().filOpenList;
    forms::TextBoxCtl name = d.controls().txtOpenFile;
    int lit = forms::ListIndex(dirs);
    if (lit >= 0 && forms::ListItem(dirs, lit) != forms::Path(dirs))
        ShowDirectory(d, forms::ListItem(dirs, lit));

    std::string typed = forms::Text(name);
    std::string selected = forms::FileName(files);
    if (!selected.empty() && typed == selected) return Accept(d, typed);
    if (typed.empty()) return PutPatternInNameBox(d);

    std::string base = forms::Path(dirs);
    // A directory alone: open it.
    std::string named = DirectoryNamed(base, typed);
    if (!named.empty()) return ShowDirectory(d, named);

    size_t slash = typed.rfind('/');
    std::string dirPart = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    std::string rest = slash == std::string::npos ? typed : typed.substr(slash + 1);
    if (!dirPart.empty()) {
        std::string dir;
        try {
            dir = Resolve(base, dirPart);
        } catch (const Error& e) {
            if (e.number() != kErrFileNotFound) throw;
            throw Error(kErrPathNotFound, dirPart);  // the missing part is a directory
        }
        ShowDirectory(d, dir);
    }
    bool wild = HasWildcard(rest);
    std::string previous = d.chooser().pattern;
    forms::SetPattern(files, wild ? Upper(rest) : rest);
    if (wild) {
        d.chooser().pattern = Upper(rest);
        return PutPatternInNameBox(d);
    }
    std::string found = ListedAs(d, rest);
    if (!found.empty()) return Accept(d, found);

    // Not found: the list as it was, the typed text kept.
    forms::SetPattern(files, previous);
    if (!dirPart.empty()) ShowDirectory(d, base);
    forms::SetText(name, typed);
    Message(d, "File not found");
    FocusName(d);
}

// A handler's errors: a message with the error's text; the dialog stays up
// with the focus in the name box.
template <class Body>
void Guarded(DialogWindowForm& d, Body&& body) {
    if (!forms::IsShown(d.window())) return;
    try {
        body();
    } catch (...) {
        Message(d, ErrorText(CurrentErrorNumber()));
        if (forms::IsShown(d.window())) FocusName(d);
    }
}

}  // namespace

void DialogWindowForm::OpenNameGotFocus(forms::EventArgs&) {
    Guarded(*this, [this] { SelectName(*this); });
}

void DialogWindowForm::OpenFileClick(forms::EventArgs&) {
    Guarded(*this, [this] {
        std::string file = forms::FileName(controls_.filOpenList);
        if (!file.empty()) forms::SetText(controls_.txtOpenFile, file);
    });
}

void DialogWindowForm::OpenFileDblClick(forms::EventArgs&) {
    Guarded(*this, [this] {
        std::string file = forms::FileName(controls_.filOpenList);
        if (!file.empty()) Accept(*this, file);
    });
}

void DialogWindowForm::OpenDirChange(forms::EventArgs&) {
    Guarded(*this, [this] {
        std::string dir = forms::Path(controls_.dirOpenList);
        if (dir != forms::Path(controls_.filOpenList)) ShowDirectory(*this, dir);
    });
}

// Another drive: its remembered directory, or else its root. A drive that
// cannot be read gives the error's text, and the drive list goes back.
void DialogWindowForm::OpenDriveChange(forms::EventArgs&) {
    Guarded(*this, [this] {
        std::string drive = forms::Drive(controls_.drvOpenList);
        if (drive == chooser_.driveInUse) return;
        auto remembered = chooser_.driveDirs.find(drive);
        const std::string& first = remembered != chooser_.driveDirs.end() ? remembered->second : drive;
        int failure = 0;
        for (const std::string& dir : {first, drive}) {
            try {
                ShowDirectory(*this, dir);
                return;
            } catch (...) {
                failure = CurrentErrorNumber();
            }
        }
        forms::SetDrive(controls_.drvOpenList, forms::Path(controls_.dirOpenList));
        Message(*this, ErrorText(failure));
    });
}

void DialogWindowForm::OpenOKClick(forms::EventArgs&) {
    Guarded(*this, [this] { PressOK(*this); });
}

void DialogWindowForm::OpenCancelClick(forms::EventArgs& args) { forms::Hide(args.window); }

void FileOpen(std::string& fileName, std::string& directory, const std::string& pattern,
              const std::string& title, int16_t foreColor, int16_t backColor, int16_t,
              Flag& cancelled) {
    cancelled = kTrue;
    DialogWindowForm* dialog = DialogWindowFor("FileOpen");
    if (dialog == nullptr) return;
    forms::Window w = dialog->window();
    if (forms::IsShown(w)) return;  // one dialog at a time
    const DialogControls& c = dialog->controls();
    ChooserState& use = dialog->chooser();
    use.accepted = false;
    use.title = title.empty() ? "Open" : title;
    use.pattern = pattern.empty() ? "*.*" : pattern;

    DialogSetUp step;
    // 1. The caption and the chooser's pane.
    step([&] { forms::SetCaption(c.frmCmnDlg, use.title); });
    step([&] { forms::SetVisible(c.pctAbout, false); });
    step([&] { forms::SetVisible(c.pctFileOpen, true); });
    // 2. The window and its lists in the two colours, the buttons on the background.
    for (forms::Ctl coloured : {c.frmCmnDlg.ctl(), c.pctFileOpen.ctl(), c.filOpenList.ctl(),
                                c.dirOpenList.ctl(), c.drvOpenList.ctl()}) {
        step([&] { forms::SetForeColor(coloured, foreColor); });
        step([&] { forms::SetBackColor(coloured, backColor); });
    }
    for (forms::ButtonCtl button : {c.cmdOpenOK, c.cmdOpenCancel})
        step([&] { forms::SetBackColor(button, backColor); });
    // 3. Sized to the pane, centred with its top two rows above the centre.
    step([&] {
        int width = kOpenPaneWidth + 2, height = kOpenPaneHeight + 2;
        forms::Move(c.pctFileOpen, 0, 0, kOpenPaneWidth, kOpenPaneHeight);
        forms::Move(c.frmCmnDlg, (forms::ScreenColumns() - width) / 2, (forms::ScreenRows() - height) / 2 - 2,
                    width, height);
    });
    // 4. The directory given, or the one of the previous use; then the pattern.
    step([&] {
        if (directory.empty()) return ReopenDirectory(*dialog);
        std::string found = DirectoryNamed(".", directory);
        ShowDirectory(*dialog, found.empty() ? directory : found);
    });
    step([&] { forms::SetPattern(c.filOpenList, use.pattern); });
    // 5. The name box: the name proposed, in upper case, or the pattern; selected.
    step([&] { forms::SetText(c.txtOpenFile, fileName.empty() ? use.pattern : Upper(fileName)); });
    step([&] { FocusName(*dialog); });
    if (step.outOfMemory()) {
        ShowCantLoadDialog(kErrOutOfMemory, "FileOpen");
        return;
    }

    forms::ShowModal(w);
    // Handles are not reused: a window still loaded is still this object's.
    if (!forms::IsLoaded(w)) return;
    if (use.accepted) {
        fileName = forms::Text(c.txtOpenFile);
        directory = forms::Path(c.filOpenList);
        cancelled = kFalse;
    }
    if (!dialog->staysLoaded()) forms::Unload(w);
}

}  // namespace qb

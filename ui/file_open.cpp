// The file chooser of the dialog window: the name box, the current
// directory, the file list, the directory list and the drive list, with OK
// and Cancel. Each drive remembers the directory it was left in.
//
// Every change of directory goes through ShowDirectory, which keeps the
// lists, the path label and the drive list together; the controls raise
// their Change events only for what the user does, so nothing here runs
// twice.
#include "ui/file_open.h"

#include <sys/stat.h>

#include <map>

#include "core/error_traps.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "ui/dialog_window.h"

namespace qb {
namespace {

using namespace dialogwin;

// The use in progress.
struct Use {
    bool accepted = false;
    std::string pattern;  // the file list's pattern now
    std::string title;
};
Use gUse;

// The directory each drive was left in, and the drive in use.
std::map<std::string, std::string> gDriveDirs;
std::string gDriveInUse;

std::string Upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// A path too long for its label shows its end.
std::string Shortened(const std::string& path, size_t width) {
    if (path.size() <= width) return path;
    return "..." + path.substr(path.size() - (width - 3));
}

void SelectName() {
    forms::TextBoxCtl name = Dialog().txtOpenFile;
    forms::SetSelStart(name, 0);
    forms::SetSelLength(name, static_cast<int>(forms::Text(name).size()));
}

void PutPatternInNameBox() {
    forms::SetText(Dialog().txtOpenFile, gUse.pattern);
    SelectName();
}

void FocusName() {
    forms::TextBoxCtl name = Dialog().txtOpenFile;
    if (forms::Enabled(name) && forms::Visible(name)) forms::SetFocus(name);
    SelectName();
}

void Message(std::string_view text) { forms::MessageBox(text, forms::kMbOk, gUse.title); }

// Makes `path` the chooser's directory: the directory list, the matching
// files, the path, the drive; the pattern goes back into the name box.
// Raises 76 when the directory cannot be read (nothing changes then).
void ShowDirectory(const std::string& path) {
    const DialogControls& c = Dialog();
    forms::SetPath(c.dirOpenList, path);
    std::string dir = forms::Path(c.dirOpenList);
    forms::SetPath(c.filOpenList, dir);
    forms::SetDrive(c.drvOpenList, dir);
    forms::SetCaption(c.lblOpenPath, Shortened(dir, kOpenPaneWidth - 2));
    gDriveInUse = forms::Drive(c.drvOpenList);
    gDriveDirs[gDriveInUse] = dir;
    PutPatternInNameBox();
}

// At the start of a use: the directory of the previous use, read again. One
// that went away meanwhile gives way to its drive's root, then to the
// process's current directory, then to the root.
void ReopenDirectory() {
    std::string previous = forms::Path(Dialog().dirOpenList);
    std::string drive = forms::Drive(Dialog().drvOpenList);
    for (const std::string& dir : {previous, drive, std::string("."), std::string("/")}) {
        try {
            ShowDirectory(dir);
            return;
        } catch (const Error&) {
        }
    }
}

void Accept(const std::string& name) {
    forms::SetText(Dialog().txtOpenFile, name);
    gUse.accepted = true;
    forms::Hide(DialogWindow());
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
std::string ListedAs(const std::string& typed) {
    forms::FileListCtl files = Dialog().filOpenList;
    int count = forms::ListCount(files);
    for (int i = 0; i < count; ++i)
        if (Upper(forms::ListItem(files, i)) == Upper(typed)) return typed;
    return count > 0 ? forms::ListItem(files, 0) : "";
}

// OK, in this order: a highlighted directory is opened first; the name of
// the selected file is accepted; otherwise the text is read as a file name
// (a directory part, then a name or a pattern).
void PressOK() {
    forms::DirListCtl dirs = Dialog().dirOpenList;
    forms::FileListCtl files = Dialog().filOpenList;
    forms::TextBoxCtl name = Dialog().txtOpenFile;
    int lit = forms::ListIndex(dirs);
    if (lit >= 0 && forms::ListItem(dirs, lit) != forms::Path(dirs))
        ShowDirectory(forms::ListItem(dirs, lit));

    std::string typed = forms::Text(name);
    std::string selected = forms::FileName(files);
    if (!selected.empty() && typed == selected) return Accept(typed);
    if (typed.empty()) return PutPatternInNameBox();

    std::string base = forms::Path(dirs);
    // A directory alone: open it.
    std::string named = DirectoryNamed(base, typed);
    if (!named.empty()) return ShowDirectory(named);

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
        ShowDirectory(dir);
    }
    bool wild = HasWildcard(rest);
    std::string previous = gUse.pattern;
    forms::SetPattern(files, wild ? Upper(rest) : rest);
    if (wild) {
        gUse.pattern = Upper(rest);
        return PutPatternInNameBox();
    }
    std::string found = ListedAs(rest);
    if (!found.empty()) return Accept(found);

    // Not found: the list as it was, the typed text kept.
    forms::SetPattern(files, previous);
    if (!dirPart.empty()) ShowDirectory(base);
    forms::SetText(name, typed);
    Message("File not found");
    FocusName();
}

// A handler's errors: a message with the error's text; the dialog stays up
// with the focus in the name box.
template <class Body>
void Guarded(Body&& body) {
    if (!forms::IsShown(DialogWindow())) return;
    try {
        body();
    } catch (...) {
        Message(ErrorText(CurrentErrorNumber()));
        if (forms::IsShown(DialogWindow())) FocusName();
    }
}

}  // namespace

void OpenNameGotFocus(forms::EventArgs&) {
    Guarded([] { SelectName(); });
}

void OpenFileClick(forms::EventArgs&) {
    Guarded([] {
        std::string file = forms::FileName(Dialog().filOpenList);
        if (!file.empty()) forms::SetText(Dialog().txtOpenFile, file);
    });
}

void OpenFileDblClick(forms::EventArgs&) {
    Guarded([] {
        std::string file = forms::FileName(Dialog().filOpenList);
        if (!file.empty()) Accept(file);
    });
}

void OpenDirChange(forms::EventArgs&) {
    Guarded([] {
        std::string dir = forms::Path(Dialog().dirOpenList);
        if (dir != forms::Path(Dialog().filOpenList)) ShowDirectory(dir);
    });
}

// Another drive: its remembered directory, or else its root. A drive that
// cannot be read gives the error's text, and the drive list goes back.
void OpenDriveChange(forms::EventArgs&) {
    Guarded([] {
        std::string drive = forms::Drive(Dialog().drvOpenList);
        if (drive == gDriveInUse) return;
        auto remembered = gDriveDirs.find(drive);
        int failure = 0;
        for (const std::string& dir : {remembered != gDriveDirs.end() ? remembered->second : drive, drive}) {
            try {
                ShowDirectory(dir);
                return;
            } catch (...) {
                failure = CurrentErrorNumber();
            }
        }
        forms::SetDrive(Dialog().drvOpenList, forms::Path(Dialog().dirOpenList));
        Message(ErrorText(failure));
    });
}

void OpenOKClick(forms::EventArgs&) { Guarded(PressOK); }

void OpenCancelClick(forms::EventArgs& args) { forms::Hide(args.window); }

void FileOpen(std::string& fileName, std::string& directory, const std::string& pattern,
              const std::string& title, int16_t foreColor, int16_t backColor, int16_t,
              Flag& cancelled) {
    const DialogControls& c = Dialog();
    cancelled = kTrue;
    forms::Window w = DialogWindowFor("FileOpen");
    if (w < 0) return;
    if (forms::IsShown(w)) return;  // one dialog at a time
    gUse = Use{};
    gUse.title = title.empty() ? "Open" : title;
    gUse.pattern = pattern.empty() ? "*.*" : pattern;

    DialogSetUp step;
    // 1. The caption and the chooser's pane.
    step([&] { forms::SetCaption(c.frmCmnDlg, gUse.title); });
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
        if (directory.empty()) return ReopenDirectory();
        std::string found = DirectoryNamed(".", directory);
        ShowDirectory(found.empty() ? directory : found);
    });
    step([&] { forms::SetPattern(c.filOpenList, gUse.pattern); });
    // 5. The name box: the name proposed, in upper case, or the pattern; selected.
    step([&] { forms::SetText(c.txtOpenFile, fileName.empty() ? gUse.pattern : Upper(fileName)); });
    step([] { FocusName(); });
    if (step.outOfMemory()) {
        ShowCantLoadDialog(kErrOutOfMemory, "FileOpen");
        return;
    }

    forms::ShowModal(w);
    if (gUse.accepted && forms::IsLoaded(w)) {
        fileName = forms::Text(c.txtOpenFile);
        directory = forms::Path(c.filOpenList);
        cancelled = kFalse;
    }
    if (!DialogStaysLoaded() && forms::IsLoaded(w)) forms::Unload(w);
}

}  // namespace qb

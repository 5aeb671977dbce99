// Directory list: the current directory's ancestors from the drive's root
// down to the directory itself, each one indented a step further and marked
// open, then its subdirectories, marked closed. The arrows, Page Up/Down,
// Home, End, type-ahead and a click move the highlight without opening
// anything; Enter or a double click opens the highlighted entry, which makes
// it the current directory and raises Change. An entry that cannot be opened
// (gone meanwhile, no permission) gives a message with the error's text and
// the list is read again. Setting Path in code raises nothing.
//
// ListIndex is the highlighted entry counted from the top (0 is the drive's
// root), ListCount the number of entries, and the list's items (ListItem)
// are the entries' full paths; the current directory is the entry at
// ListIndex 0 + the number of its ancestors below the root.
#include <algorithm>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/forms/chooser.h"

namespace qb::forms {
namespace detail {
namespace {
constexpr uint8_t kOpenMark = 31, kClosedMark = 16;  // the triangles pointing down and right

std::string Join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

Entry DirEntry(const Control& c, int index) {
    std::string_view item = c.items[size_t(index)];
    if (index < c.openCount) return Entry{index, kOpenMark, index == 0 ? item : BaseName(item)};
    return Entry{c.openCount, kClosedMark, BaseName(item)};
}

void DrawDirs(Canvas& cv, const Win& w, const Control& c) { DrawList(cv, w, c, DirEntry); }

void Highlight(const Win& w, Control& c, int index) {
    if (index == c.listIndex) return;
    c.listIndex = index;
    ScrollIntoView(w, c, index);
    MarkDirty();
}

// Opens entry `index`, raising Change when the directory changed. The window
// may be gone after a message box, so nothing is touched after one.
void Open(Win& w, Control& c, int index) {
    if (index < 0 || index >= int(c.items.size())) return;
    std::string target = c.items[size_t(index)];
    std::string before = c.path;
    Window handle = w.handle;
    int number = c.number;
    std::string title = w.self().caption;
    int failure = 0;
    try {
        SetDirPath(w, c, target);
    } catch (const Error& e) {
        failure = e.number();
        // Read the current directory again, so an entry that went away goes.
        try {
            SetDirPath(w, c, before);
        } catch (const Error&) {
        }
    }
    if (failure != 0) {
        MessageBox(ErrorText(failure), kMbOk, title);
        return;
    }
    if (c.path != before) Post(handle, number, Event::Change);
}

bool DirKey(Win& w, Control& c, int code, int shift) {
    if (code == kKeyEnter && (shift & (kAltMask | kCtrlMask)) == 0) {
        Open(w, c, c.listIndex);
        return true;
    }
    int to = ListKeyTarget(w, c, code, shift, DirEntry);
    if (to == -2) return false;
    if (to >= 0) Highlight(w, c, to);
    return true;
}

void ClickDirs(Win& w, Control& c, int row, int col, bool doubleClick) {
    if (CanFocus(w, c)) MoveFocus(w, c.number);
    int index = ListClick(w, c, row, col);
    if (index < 0) return;
    Highlight(w, c, index);
    if (doubleClick) Open(w, c, index);
}

}  // namespace

void SetDirPath(Win& w, Control& c, std::string_view path) {
    std::string dir = AbsolutePath(path);
    std::vector<std::string> subdirs = files::ListDirectories(dir);  // 76 when it cannot be read
    std::string drive = DriveOf(dir, files::Drives());
    std::vector<std::string> items{drive};
    std::string at = drive;
    std::string_view rest = std::string_view(dir).substr(drive.size());
    while (!rest.empty()) {
        if (rest.front() == '/') {
            rest.remove_prefix(1);
            continue;
        }
        size_t end = std::min(rest.find('/'), rest.size());
        at = Join(at, rest.substr(0, end));
        items.push_back(at);
        rest.remove_prefix(end);
    }
    int open = int(items.size());
    for (const std::string& name : subdirs) items.push_back(Join(dir, name));
    c.path = std::move(dir);
    c.items = std::move(items);
    c.openCount = open;
    c.listIndex = open - 1;
    c.typed.clear();
    // The parent and the current directory at the top, its subdirectories
    // below them; or everything from the root when it all fits.
    c.topItem = int(c.items.size()) <= LayoutOf(w, c).rows ? 0 : std::max(0, open - 2);
    ClampScroll(w, c);
    MarkDirty();
}

const KindOps kDirListOps{.focusable = true, .container = false, .draw = DrawDirs, .key = DirKey,
                          .click = ClickDirs};

}  // namespace detail
}  // namespace qb::forms

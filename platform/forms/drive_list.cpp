// Drive list: a drop-down list of the drives (the mount points of real file
// systems, "/" first), drawn and worked like a drop-down combo box. The list
// is read again whenever the user works the closed box, so a medium mounted
// meanwhile shows up. Picking another drive raises Change; setting Drive in
// code raises nothing.
#include <algorithm>

#include "platform/files.h"
#include "platform/forms/chooser.h"

namespace qb::forms::detail {
namespace {

int IndexOf(const std::vector<std::string>& items, std::string_view name) {
    auto it = std::find(items.begin(), items.end(), name);
    return it == items.end() ? -1 : int(it - items.begin());
}

void DrawDrives(Canvas& cv, const Win& w, const Control& c) { kComboOps.draw(cv, w, c); }

bool DriveKey(Win& w, Control& c, int code, int shift) {
    RefreshDrives(c);
    return kComboOps.key(w, c, code, shift);
}

void ClickDrives(Win& w, Control& c, int row, int col, bool doubleClick) {
    RefreshDrives(c);
    kComboOps.click(w, c, row, col, doubleClick);
}

}  // namespace

void RefreshDrives(Control& c) {
    std::string current = c.listIndex >= 0 && c.listIndex < int(c.items.size()) ? c.items[size_t(c.listIndex)] : "";
    std::vector<std::string> drives = files::Drives();
    // A drive that went away stays while it is the current one: the
    // directory list may still show it.
    if (!current.empty() && IndexOf(drives, current) < 0) drives.push_back(current);
    int index = current.empty() ? 0 : IndexOf(drives, current);
    if (drives != c.items || index != c.listIndex) MarkDirty();
    c.items = std::move(drives);
    c.listIndex = index;
}

void SetDrive(Win& w, Control& c, std::string_view path) {
    Popup& p = Tk().popup;
    if (p.type == Popup::Type::Combo && p.window == w.handle && p.control == c.number) ClosePopup();
    std::vector<std::string> drives = files::Drives();
    std::string drive = DriveOf(AbsolutePath(path), drives);
    int index = IndexOf(drives, drive);
    if (drives != c.items || index != c.listIndex) MarkDirty();
    c.items = std::move(drives);
    c.listIndex = index;
}

const KindOps kDriveListOps{.focusable = true, .container = false, .draw = DrawDrives, .key = DriveKey,
                            .click = ClickDrives};

}  // namespace qb::forms::detail

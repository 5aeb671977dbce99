// File list: the regular files of Path whose names match Pattern without
// regard to letter case (dot files and anything that is not a regular file
// are left out), sorted by name. Several patterns may be given, separated by
// ";". The arrows, Page Up/Down, Home, End, type-ahead and a click select a
// file and raise Click; a double click raises DblClick. Enter is left to the
// window's Default button. Setting Path or Pattern reads the directory again
// and, when the value changed, raises PathChange or PatternChange.
#include <algorithm>

#include "platform/files.h"
#include "platform/forms/chooser.h"

namespace qb::forms::detail {
namespace {

Entry FileEntry(const Control& c, int index) { return Entry{0, 0, c.items[size_t(index)]}; }

void DrawFiles(Canvas& cv, const Win& w, const Control& c) { DrawList(cv, w, c, FileEntry); }

std::vector<std::string> Listing(const std::string& dir, const std::string& pattern) {
    if (pattern.find(';') == std::string::npos) return files::ListFiles(dir, pattern);
    std::vector<std::string_view> patterns;
    for (size_t start = 0; start <= pattern.size();) {
        size_t end = std::min(pattern.find(';', start), pattern.size());
        if (end > start) patterns.push_back(std::string_view(pattern).substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> names = files::ListFiles(dir, "");
    std::erase_if(names, [&](const std::string& name) {
        return std::none_of(patterns.begin(), patterns.end(),
                            [&](std::string_view p) { return files::MatchesPattern(name, p); });
    });
    return names;
}

void Select(Win& w, Control& c, int index) {
    if (index != c.listIndex) {
        c.listIndex = index;
        ScrollIntoView(w, c, index);
        MarkDirty();
    }
}

void Fill(Win& w, Control& c, std::vector<std::string> names) {
    c.items = std::move(names);
    c.listIndex = -1;
    c.topItem = 0;
    c.typed.clear();
    ClampScroll(w, c);
    MarkDirty();
}

bool FileKey(Win& w, Control& c, int code, int shift) {
    int to = ListKeyTarget(w, c, code, shift, FileEntry);
    if (to == -2) return false;
    if (to >= 0 && to != c.listIndex) {
        Select(w, c, to);
        Post(w.handle, c.number, Event::Click);
    }
    return true;
}

void ClickFiles(Win& w, Control& c, int row, int col, bool doubleClick) {
    if (CanFocus(w, c)) MoveFocus(w, c.number);
    int index = ListClick(w, c, row, col);
    if (index < 0) return;
    bool moved = index != c.listIndex;
    Select(w, c, index);
    if (!doubleClick || moved) Post(w.handle, c.number, Event::Click);
    if (doubleClick) Post(w.handle, c.number, Event::DblClick);
}

}  // namespace

void SetFilePath(Win& w, Control& c, std::string_view path) {
    std::string dir = AbsolutePath(path);
    std::vector<std::string> names = Listing(dir, c.pattern);  // 76 when it cannot be read
    bool changed = dir != c.path;
    c.path = std::move(dir);
    Fill(w, c, std::move(names));
    if (changed) Post(w.handle, c.number, Event::PathChange);
}

void SetFilePattern(Win& w, Control& c, std::string_view pattern) {
    std::string p(pattern);
    std::vector<std::string> names = Listing(c.path, p);
    bool changed = p != c.pattern;
    c.pattern = std::move(p);
    Fill(w, c, std::move(names));
    if (changed) Post(w.handle, c.number, Event::PatternChange);
}

void SetFileName(Win& w, Control& c, std::string_view name) {
    auto it = std::find(c.items.begin(), c.items.end(), name);
    if (it == c.items.end())
        it = std::find_if(c.items.begin(), c.items.end(), [&](const std::string& i) { return EqualsNoCase(i, name); });
    Select(w, c, it == c.items.end() ? -1 : int(it - c.items.begin()));
}

const KindOps kFileListOps{.focusable = true, .container = false, .draw = DrawFiles, .key = FileKey,
                           .click = ClickFiles};

}  // namespace qb::forms::detail

// Private parts of the file chooser's controls, shared by their sources.
//
// What each kind keeps in its Control:
//   text box        caption: the text; anchor and caret: the two ends of the
//                   selection (SelStart is the smaller, SelLength the
//                   distance); scrollCol: the first column shown.
//   drive list      items: the drives (mount points, "/" first); listIndex:
//                   the current drive. Drawn and worked like a drop-down combo
//                   box; the list is read again whenever the user opens it.
//   directory list  path: the current directory; items: full paths, first
//                   the drive's root and the directories down to the current
//                   one (openCount entries, the current one last), then its
//                   subdirectories; listIndex: the highlighted entry.
//   file list       path and pattern; items: the matching file names;
//                   listIndex: the selected file, -1 none.
// The lists show `topItem` first.
//
// Names from disk are kept and drawn as their bytes: every byte is a cell
// (a CP437 glyph), whatever it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {

// ------------------------------------------------------------- paths ----

// The process's current directory, or "/" when it has none.
std::string CurrentDirectory();
// `path` made absolute against the current directory, with ".", ".." and
// repeated or trailing slashes taken out lexically ("/" stays "/").
std::string AbsolutePath(std::string_view path);
// The last component ("/" for the root).
std::string_view BaseName(std::string_view path);
// Of the drives, the one that holds the absolute `path`: the longest mount
// point that is `path` or one of its ancestors.
std::string DriveOf(std::string_view path, const std::vector<std::string>& drives);

// ----------------------------------------------------- scrolling list ----

// One entry as a list draws it: `indent` blanks, then `mark` (0: none) and a
// blank, then the name. Type-ahead matches the start of the name.
struct Entry {
    int indent = 0;
    uint8_t mark = 0;
    std::string_view name;
};
using EntryOf = Entry (*)(const Control& c, int index);

struct ListLayout {
    Rect inner;     // inside the border (the whole control without one)
    int rows = 0;   // entries shown at once
    bool bar = false;  // a scroll bar in the last column of `inner`
    int textWidth = 0;
};
ListLayout LayoutOf(const Win& w, const Control& c);

// The border (double while focused), the entries from topItem on with the
// highlighted one in the selection colours (dark grey while the list is not
// focused), and the scroll bar in the scroll-bar colours.
// The look of a chooser control (text box, list) whose background and
// border DrawField has just drawn.
struct FieldLook {
    Rect rect;
    int back, fore;
    bool disabled, focused;
};
FieldLook DrawField(Canvas& cv, const Win& w, const Control& c);

void DrawList(Canvas& cv, const Win& w, const Control& c, EntryOf entry);

// Where a key moves the highlight: arrows, Page Up / Page Down, Home, End,
// and type-ahead (letters typed within a second of each other find the next
// name that starts with them; the same letter again steps through the names
// that start with it). -2 when the key is none of these.
int ListKeyTarget(const Win& w, Control& c, int code, int shift, EntryOf entry);

// Scrolls so that entry `index` shows.
void ScrollIntoView(const Win& w, Control& c, int index);
// After the entries changed: topItem back within range.
void ClampScroll(const Win& w, Control& c);

// A click on the list: on the scroll bar it scrolls (an arrow one entry, the
// track a page) and gives -2; on an entry its index; elsewhere -1.
int ListClick(const Win& w, Control& c, int row, int col);

// -------------------------------------------------- the kinds' setters ----

void SetTextBoxText(Control& c, std::string text);
void SetSelStart(Control& c, int start);
void SetSelLength(Control& c, int length);
int SelStart(const Control& c);
int SelLength(const Control& c);

// Reads the drives again; the current drive stays selected (and listed).
void RefreshDrives(Control& c);
// The drive that holds `path`; posts nothing.
void SetDrive(Win& w, Control& c, std::string_view path);

// Raise 76 when the directory cannot be listed; nothing changes then.
void SetDirPath(Win& w, Control& c, std::string_view path);
void SetFilePath(Win& w, Control& c, std::string_view path);
void SetFilePattern(Win& w, Control& c, std::string_view pattern);
// Selects the file of that name (an exact match first, then one that differs
// only in letter case), or none.
void SetFileName(Win& w, Control& c, std::string_view name);

}  // namespace qb::forms::detail

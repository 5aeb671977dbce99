// Combo box as a drop-down list: the closed box shows the selected item and a
// drop arrow; the list drops in a box of its own below the box (above when
// there is no room; combo_list.cpp draws it) and nothing can be typed in. Up
// and Down change the selection even while the box is closed; Alt+Down, F4,
// Enter and Space open the list; in the open list Up and Down move the
// highlight, Enter chooses, Esc closes.
#include <algorithm>

#include "platform/common/ascii.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {
constexpr int kMaxListRows = 8;
constexpr int kKeyF4 = kKeyF1 + 3;
constexpr uint8_t kDropArrow = 25;

int Count(const Control& c) { return int(c.items.size()); }

// The next item after `from` whose text starts with the letter, or -1.
int NextByLetter(const Control& c, int from, int code) {
    if (code <= 32 || code > 255) return -1;
    int n = Count(c);
    for (int step = 1; step <= n; ++step) {
        int i = ((from < 0 ? -1 : from) + step) % n;
        const std::string& item = c.items[size_t(i)];
        if (!item.empty() && ascii::Upper(static_cast<unsigned char>(item[0])) == ascii::Upper(code))
            return i;
    }
    return -1;
}

// Where a navigation key moves an index in a list of n items (page = rows).
int Navigate(int index, int n, int code, int page) {
    switch (code) {
    case kKeyUp: return index <= 0 ? 0 : index - 1;
    case kKeyDown: return std::min(n - 1, index + 1);
    case kKeyHome: return 0;
    case kKeyEnd: return n - 1;
    case kKeyPageUp: return std::max(0, index - page);
    case kKeyPageDown: return std::min(n - 1, std::max(0, index) + page);
    default: return -2;
    }
}

void KeepVisible(Popup& p, const Control& c) {
    int rows = ComboListRows(c);
    if (p.highlight < p.scroll) p.scroll = p.highlight;
    if (p.highlight >= p.scroll + rows) p.scroll = p.highlight - rows + 1;
    p.scroll = std::clamp(p.scroll, 0, std::max(0, Count(c) - rows));
}

void DrawCombo(Canvas& cv, const Win& w, const Control& c) {
    const int* s = Tk().settings;
    Rect r = ControlRect(w, c);
    if (r.Empty()) return;
    bool focused = w.focus == c.number;
    bool disabled = !EffectiveEnabled(w, c);
    int back = focused && !disabled ? s[kSetSelectedBack] : BackOf(w, c);
    int fore = disabled ? s[kSetDisabled] : focused ? s[kSetSelectedFore] : ForeOf(w, c);
    cv.Fill(r, ' ', ForeOf(w, c), BackOf(w, c));
    Rect text{r.top, r.left, 1, std::max(0, r.width - 1)};
    cv.Fill(text, ' ', fore, back);
    if (c.listIndex >= 0 && c.listIndex < Count(c)) {
        std::string_view item = c.items[size_t(c.listIndex)];
        cv.Text(r.top, r.left, item.substr(0, size_t(text.width)), fore, back);
    }
    cv.Put(r.top, r.Right() - 1, kDropArrow, s[kSetScrollFore], s[kSetScrollBack]);
}

bool ComboKey(Win& w, Control& c, int code, int shift) {
    int n = Count(c);
    bool alt = shift & kAltMask, ctrl = shift & kCtrlMask;
    if ((code == kKeyDown && alt) || code == kKeyF4 || ((code == kKeyEnter || code == kKeySpace) && !alt && !ctrl)) {
        OpenCombo(w, c);
        return true;
    }
    if (alt || ctrl || n == 0) return false;
    int to = Navigate(c.listIndex, n, code, kMaxListRows);
    if (to == -2) to = NextByLetter(c, c.listIndex, code);
    if (to < 0) return code == kKeyUp || code == kKeyDown;
    SelectItem(w, c, to, true);
    return true;
}

void ClickCombo(Win& w, Control& c, int, int, bool) {
    if (CanFocus(w, c)) MoveFocus(w, c.number);
    if (EffectiveEnabled(w, c)) OpenCombo(w, c);
}

}  // namespace

int ComboListRows(const Control& c) { return std::min(Count(c), kMaxListRows); }

void SelectItem(Win& w, Control& c, int index, bool byUser) {
    if (index == c.listIndex) return;
    c.listIndex = index;
    MarkDirty();
    // A drive list (worked like a combo box) reports a new drive as Change.
    if (byUser) Post(w.handle, c.number, c.kind == Kind::DriveList ? Event::Change : Event::Click);
}

void OpenCombo(Win& w, Control& c) {
    if (c.items.empty()) return;
    Popup& p = Tk().popup;
    p = Popup{Popup::Type::Combo, w.handle, c.number, std::max(0, c.listIndex), 0};
    KeepVisible(p, c);
    MarkDirty();
}

bool ComboPopupKey(Win& w, Control& c, int code, int shift, bool& keyUp) {
    Popup& p = Tk().popup;
    keyUp = true;
    int n = Count(c);
    bool alt = shift & kAltMask;
    if (code == kKeyEnter || code == kKeyF4 || (alt && (code == kKeyUp || code == kKeyDown))) {
        int chosen = p.highlight;
        ClosePopup();
        SelectItem(w, c, chosen, true);
        return true;
    }
    if (code == kKeyEscape) {
        ClosePopup();
        return true;
    }
    if (code == kKeyTab) {  // close, then let Tab move the focus
        ClosePopup();
        return false;
    }
    int to = Navigate(p.highlight, n, code, ComboListRows(c));
    if (to == -2 && !alt) to = NextByLetter(c, p.highlight, code);
    if (to >= 0 && to != p.highlight) {
        p.highlight = to;
        KeepVisible(p, c);
        MarkDirty();
    }
    return true;
}

bool ComboPopupClick(int row, int col) {
    Popup p = Tk().popup;
    Win* w = FindWin(p.window);
    if (!w) {
        ClosePopup();
        return false;
    }
    Control& c = w->controls[size_t(p.control)];
    Rect list = ComboListRect(*w, c);
    if (!list.Contains(row, col) && ComboListFrame(*w, c).Contains(row, col)) return true;  // its frame
    if (list.Contains(row, col)) {
        int rows = list.height;
        if (Count(c) > rows && col == list.Right() - 1) {  // the scroll bar: a page up or down
            Popup& live = Tk().popup;
            live.scroll = std::clamp(live.scroll + (row - list.top < rows / 2 ? -rows : rows), 0,
                                     Count(c) - rows);
            live.highlight = std::clamp(live.highlight, live.scroll, live.scroll + rows - 1);
            MarkDirty();
            return true;
        }
        ClosePopup();
        SelectItem(*w, c, p.scroll + (row - list.top), true);
        return true;
    }
    ClosePopup();
    return ControlRect(*w, c).Contains(row, col);  // a click on the box only closes it
}

const KindOps kComboOps{.focusable = true, .container = false, .draw = DrawCombo, .key = ComboKey,
                        .click = ClickCombo};

}  // namespace qb::forms::detail

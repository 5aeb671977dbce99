// Menus: bar entries (level 0) with or without a drop-down of items (level 1),
// separators that are never chosen, access keys and shortcut keys.
//
// Alt with a bar entry's access letter opens its drop-down, or chooses an
// entry without one at once. In an open menu Left/Right move between bar
// entries, Up/Down between items, Enter or an item's letter chooses, Esc
// closes. A shortcut key chooses its entry only while the entry and every
// menu above it are enabled and visible.
#include <algorithm>

#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {

// Menu entries lie flat in the window's control list, and their order alone tells which items
// belong to which bar entry: ForItems walks forward from a bar entry and ParentOf walks back from
// an item. The open menu is the toolkit's single popup record, which SetMenu replaces whole and
// ClosePopup resets. Keys and clicks either change that record or end in Choose, which posts a
// Click. BarLayout and DropDownRect serve both drawing and hit testing, so a change to either
// moves both together.
bool IsSeparator(const Control& c) { return c.separator || c.caption == "-"; }

bool IsBar(const Control& c) { return c.kind == Kind::Menu && c.menuLevel == 0; }

// The items of a bar entry: the level-1 entries up to the next bar entry.
template <typename F>
void ForItems(const Win& w, int bar, F f) {
    // Control numbers double as indexes into w.controls, so the items start right after the bar
    // entry. Other kinds of control in between are skipped and do not end the run.
    for (size_t i = size_t(bar) + 1; i < w.controls.size(); ++i) {
        const Control& c = w.controls[i];
        if (c.kind != Kind::Menu) continue;
        if (c.menuLevel == 0) break;
        f(c);
    }
}

// The nearest bar entry before the item, or 0 when there is none.
int ParentOf(const Win& w, const Control& item) {
    for (int i = item.number - 1; i > 0; --i)
        if (IsBar(w.controls[size_t(i)])) return i;
    return 0;
}

bool BarUsable(const Control& c) { return c.visible && c.enabled; }

std::vector<int> SelectableItems(const Win& w, int bar) {
    std::vector<int> out;
    ForItems(w, bar, [&](const Control& c) {
        if (Selectable(w, c)) out.push_back(c.number);
    });
    return out;
}

// Makes a table entry comparable with the key code that arrives: Ctrl with 'S' or 's' becomes 19.
int NormalisedShortcut(const Shortcut& s) {
    // Ctrl+letter is the control code 1..26, however the table wrote it.
    if ((s.shift & kCtrlMask) && s.keyCode >= 'a' && s.keyCode <= 'z') return s.keyCode - 'a' + 1;
    if ((s.shift & kCtrlMask) && s.keyCode >= 'A' && s.keyCode <= 'Z') return s.keyCode - 'A' + 1;
    return s.keyCode;
}

void Choose(Win& w, int entry) {
    // Closed before the Click is posted, so the menu is already gone when the event is handled.
    ClosePopup();
    Post(w.handle, entry, Event::Click);
}

void SetMenu(Win& w, int bar, bool postClick) {
    Popup& p = Tk().popup;
    std::vector<int> items = SelectableItems(w, bar);
    // A highlight of 0 means that no item can be selected; MenuPopupKey relies on this for Enter.
    p = Popup{Popup::Type::Menu, w.handle, bar, items.empty() ? 0 : items.front(), 0};
    MarkDirty();
    if (postClick && HasItems(w, bar)) Post(w.handle, bar, Event::Click);
}

// The next usable bar entry after (or before) `bar`, wrapping around.
int StepBar(const Win& w, int bar, int dir) {
    // BarLayout already leaves out hidden entries, so only enabled is tested here. Entries without
    // items stay in the round and can be chosen with Enter.
    std::vector<BarSlot> slots;
    BarLayout(w, slots);
    std::vector<int> usable;
    for (const BarSlot& s : slots)
        if (w.controls[size_t(s.control)].enabled) usable.push_back(s.control);
    if (usable.empty()) return bar;
    auto it = std::find(usable.begin(), usable.end(), bar);
    int at = it == usable.end() ? 0 : int(it - usable.begin());
    int n = int(usable.size());
    // The remainder of a negative number is negative in C++, so n is added before the second
    // modulo: from position 0 of 4, a step of -1 gives 3.
    return usable[size_t(((at + dir) % n + n) % n)];
}

// Returns -1 off the menu row, 0 on the row but not on an entry, and otherwise the number of the
// entry.
int SlotAt(const Win& w, int row, int col) {
    if (!w.hasMenuBar || row != WindowRect(w).top + 1) return -1;
    std::vector<BarSlot> slots;
    BarLayout(w, slots);
    for (const BarSlot& s : slots)
        if (col >= s.col && col < s.col + s.width) return s.control;
    return 0;
}

// Items shown in the drop-down (the visible ones), in order.
std::vector<int> ShownItems(const Win& w, int bar) {
    // Position i in this list is drawn i + 1 rows below the top of the box, and MenuPopupClick
    // turns a row back into an item by the same rule.
    std::vector<int> out;
    ForItems(w, bar, [&](const Control& c) {
        if (c.visible) out.push_back(c.number);
    });
    return out;
}

}  // namespace

// Separators and disabled items count as well. An entry whose items are all hidden behaves like
// one without a drop-down.
bool HasItems(const Win& w, int bar) {
    bool any = false;
    ForItems(w, bar, [&](const Control& c) { any = any || c.visible; });
    return any;
}

bool Selectable(const Win& w, const Control& item) {
    (void)w;
    return item.visible && item.enabled && !IsSeparator(item);
}

void BarLayout(const Win& w, std::vector<BarSlot>& out) {
    out.clear();
    int col = WindowRect(w).left + 2;
    for (const Control& c : w.controls) {
        if (!IsBar(c) || !c.visible) continue;
        // One blank on each side of the text: a text of 4 characters at column 2 takes 6 cells,
        // and the next entry starts at column 8.
        int width = int(ParseCaption(c.caption, true).text.size()) + 2;
        out.push_back(BarSlot{c.number, col, width});
        col += width;
    }
}

void DrawMenuBar(Canvas& cv, const Win& w) {
    const int* s = Tk().settings;
    Rect win = WindowRect(w);
    Rect bar{win.top + 1, win.left + 1, 1, win.width - 2};
    Canvas row = cv.Clipped(bar);
    if (row.clip().Empty()) return;
    row.Fill(bar, ' ', s[kSetMenuFore], s[kSetMenuBack]);
    const Popup& p = Tk().popup;
    std::vector<BarSlot> slots;
    BarLayout(w, slots);
    for (const BarSlot& slot : slots) {
        const Control& c = w.controls[size_t(slot.control)];
        bool lit = p.type == Popup::Type::Menu && p.window == w.handle && p.control == c.number;
        int fore = lit ? s[kSetSelectedFore] : s[kSetMenuFore];
        int back = lit ? s[kSetSelectedBack] : s[kSetMenuBack];
        row.Fill(Rect{bar.top, slot.col, 1, slot.width}, ' ', fore, back);
        row.CaptionText(bar.top, slot.col + 1, ParseCaption(c.caption, true), fore, back, !c.enabled);
    }
}

Rect DropDownRect(const Win& w, int bar) {
    int textWidth = 0, shortcutWidth = 0;
    std::vector<int> items = ShownItems(w, bar);
    for (int n : items) {
        Caption cap = ParseCaption(w.controls[size_t(n)].caption, true);
        textWidth = std::max(textWidth, int(cap.text.size()));
        shortcutWidth = std::max(shortcutWidth, int(cap.shortcut.size()));
    }
    // A blank on each side, plus a gap of 3 before the shortcut column if there is one. Text of 10
    // and shortcuts of 6 give 1 + 10 + 3 + 6 + 1 = 21, and 23 with the border.
    int inner = 1 + textWidth + (shortcutWidth > 0 ? 3 + shortcutWidth : 0) + 1;
    int width = std::min(kCols, inner + 2), height = std::min(kRows, int(items.size()) + 2);
    int left = WindowRect(w).left + 1;
    std::vector<BarSlot> slots;
    BarLayout(w, slots);
    for (const BarSlot& s : slots)
        if (s.control == bar) left = s.col;
    // A box that would cross the right edge of the screen is moved left until it fits.
    left = std::clamp(left, 0, kCols - width);
    int top = std::clamp(WindowRect(w).top + 2, 0, kRows - height);
    return Rect{top, left, height, width};
}

void DrawDropDown(Frame& out, const Win& w, int bar, int highlight, const Rect& limit) {
    const int* s = Tk().settings;
    Rect box = DropDownRect(w, bar);
    Canvas cv(out, limit);
    if (s[kSetShadow] != 0) cv.ShadowOf(box);
    cv.Fill(box, ' ', s[kSetMenuFore], s[kSetMenuBack]);
    cv.Box(box, s[kSetMenuFore], s[kSetMenuBack]);
    Canvas inside = cv.Clipped(Rect{box.top, box.left, box.height, box.width});
    int row = box.top + 1;
    for (int n : ShownItems(w, bar)) {
        if (row >= box.Bottom() - 1) break;
        const Control& c = w.controls[size_t(n)];
        if (IsSeparator(c)) {
            inside.Put(row, box.left, 195, s[kSetMenuFore], s[kSetMenuBack]);
            for (int col = box.left + 1; col < box.Right() - 1; ++col)
                inside.Put(row, col, 196, s[kSetMenuFore], s[kSetMenuBack]);
            inside.Put(row, box.Right() - 1, 180, s[kSetMenuFore], s[kSetMenuBack]);
            ++row;
            continue;
        }
        bool lit = n == highlight;
        int fore = lit ? s[kSetSelectedFore] : s[kSetMenuFore];
        int back = lit ? s[kSetSelectedBack] : s[kSetMenuBack];
        Rect line{row, box.left + 1, 1, box.width - 2};
        Canvas text = inside.Clipped(line);
        text.Fill(line, ' ', fore, back);
        Caption cap = ParseCaption(c.caption, true);
        text.CaptionText(row, box.left + 2, cap, fore, back, !c.enabled);
        if (!cap.shortcut.empty())
            text.Text(row, box.Right() - 2 - int(cap.shortcut.size()), cap.shortcut,
                      c.enabled ? fore : s[kSetDisabled], back);
        ++row;
    }
}

bool MenuShortcut(Win& w, int code, int shift) {
    for (const Control& c : w.controls) {
        if (c.kind != Kind::Menu || c.shortcut.keyCode == 0 || IsSeparator(c)) continue;
        // The modifiers have to match exactly, so Ctrl+Shift with a key does not trigger a Ctrl
        // shortcut.
        if (NormalisedShortcut(c.shortcut) != code || c.shortcut.shift != shift) continue;
        // An entry that cannot be used is passed over, so a later one with the same shortcut still
        // gets the key.
        if (!BarUsable(c)) continue;
        if (c.menuLevel > 0 && !BarUsable(w.controls[size_t(ParentOf(w, c))])) continue;
        Choose(w, c.number);
        return true;
    }
    return false;
}

bool MenuAccessKey(Win& w, int code) {
    for (const Control& c : w.controls) {
        if (!IsBar(c) || !BarUsable(c) || !SameKey(AccessKeyOf(c), code)) continue;
        if (HasItems(w, c.number)) SetMenu(w, c.number, true);
        else Choose(w, c.number);
        return true;
    }
    return false;
}

void OpenMenu(Win& w, int bar) { SetMenu(w, bar, true); }

// Every path returns true: while a menu is open, keys it has no use for are swallowed as well.
bool MenuPopupKey(int code, int shift) {
    // A copy, so changes have to be written to Tk().popup, as the highlight is below.
    Popup p = Tk().popup;
    Win* w = FindWin(p.window);
    if (!w) {
        ClosePopup();
        return true;
    }
    bool alt = shift & kAltMask;
    std::vector<int> items = SelectableItems(*w, p.control);
    switch (code) {
    case kKeyEscape: ClosePopup(); return true;
    case kKeyLeft:
    case kKeyRight: {
        int to = StepBar(*w, p.control, code == kKeyLeft ? -1 : 1);
        // With a single usable entry the step leads back to itself; the menu then stays as it is
        // and no second Click is posted.
        if (to != p.control) SetMenu(*w, to, true);
        return true;
    }
    case kKeyUp:
    case kKeyDown:
    case kKeyHome:
    case kKeyEnd: {
        if (items.empty()) return true;
        auto it = std::find(items.begin(), items.end(), p.highlight);
        // With nothing highlighted, -1 makes Down go to the first item and Up to the last.
        int at = it == items.end() ? -1 : int(it - items.begin()), n = int(items.size());
        if (code == kKeyHome) at = 0;
        else if (code == kKeyEnd) at = n - 1;
        else if (code == kKeyDown) at = (at + 1) % n;
        else at = at <= 0 ? n - 1 : at - 1;
        Tk().popup.highlight = items[size_t(at)];
        MarkDirty();
        return true;
    }
    case kKeyEnter:
        // Without a highlight, Enter chooses the bar entry only if it shows no items; a drop-down
        // with nothing selectable stays open.
        if (p.highlight != 0) Choose(*w, p.highlight);
        else if (!HasItems(*w, p.control)) Choose(*w, p.control);
        return true;
    default: break;
    }
    // Items are tried with or without Alt, and before the bar, so an item's letter wins over the
    // same letter on another bar entry.
    for (int n : items)
        if (SameKey(AccessKeyOf(w->controls[size_t(n)]), code)) {
            Choose(*w, n);
            return true;
        }
    if (alt) {
        for (const Control& c : w->controls)
            if (IsBar(c) && BarUsable(c) && c.number != p.control && SameKey(AccessKeyOf(c), code)) {
                MenuAccessKey(*w, code);
                break;
            }
    }
    return true;
}

// True when the click is used up; false lets HandleClick treat it as an ordinary click.
bool MenuPopupClick(int row, int col) {
    Popup p = Tk().popup;
    Win* w = FindWin(p.window);
    if (!w) {
        ClosePopup();
        return false;
    }
    if (HasItems(*w, p.control)) {
        Rect box = DropDownRect(*w, p.control);
        if (box.Contains(row, col)) {
            // The top border gives -1 and the bottom border a value past the last item, so neither
            // chooses anything.
            int index = row - box.top - 1;
            std::vector<int> shown = ShownItems(*w, p.control);
            if (index >= 0 && index < int(shown.size()) && Selectable(*w, w->controls[size_t(shown[size_t(index)])]))
                Choose(*w, shown[size_t(index)]);
            // A click on the border, a separator or a disabled item leaves the menu open.
            return true;
        }
    }
    int slot = SlotAt(*w, row, col);
    if (slot > 0 && slot != p.control) {
        ClosePopup();
        return MenuBarClick(*w, row, col);
    }
    // A click on the open entry or outside the menu only closes it and does not reach what lies
    // beneath.
    ClosePopup();
    return true;
}

bool MenuBarClick(Win& w, int row, int col) {
    int slot = SlotAt(w, row, col);
    // False only off the menu row, so that HandleClick goes on to the controls; blank or disabled
    // spots on the row use up the click.
    if (slot < 0) return false;
    if (slot == 0) return true;
    const Control& c = w.controls[size_t(slot)];
    if (!c.enabled) return true;
    if (HasItems(w, slot)) SetMenu(w, slot, true);
    else Choose(w, slot);
    return true;
}

// Also closes a dropped list, since both kinds share the one popup record.
void ClosePopup() {
    Popup& p = Tk().popup;
    if (p.type == Popup::Type::None) return;
    p = Popup{};
    MarkDirty();
}

void ClosePopupsOf(Window w) {
    if (Tk().popup.window == w) ClosePopup();
}

}  // namespace qb::forms::detail

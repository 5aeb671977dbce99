// The scrolling list shared by the directory and file lists: drawing inside
// an optional border with a vertical scroll bar, navigation keys with
// type-ahead, and clicks on the entries and on the scroll bar. The kinds
// decide what a highlight move or an opened entry means.
#include <algorithm>

#include "platform/common/ascii.h"
#include "platform/clock.h"
#include "platform/forms/chooser.h"

namespace qb::forms::detail {
namespace {
// The geometry comes from LayoutOf, which drawing, paging, scrolling and clicks share, so what is
// clicked matches what is drawn. The scroll position and the type-ahead prefix live in the control
// itself. ListKeyTarget and ListClick only report an entry index or a negative code; they leave
// listIndex alone, so the caller has to move the highlight and then call ScrollIntoView to make it
// visible.
constexpr uint8_t kArrowUp = 24, kArrowDown = 25, kTrack = 176, kThumb = 219;
// Keys typed further apart than this start a new type-ahead prefix.
constexpr int64_t kTypeAheadMs = 1000;

int Count(const Control& c) { return int(c.items.size()); }

int Fold(int ch) { return ascii::Upper(static_cast<unsigned char>(ch)); }

bool StartsWith(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Fold(name[i]) != Fold(prefix[i])) return false;
    return true;
}

// The first entry from `from` on (wrapping around) whose name starts with
// `prefix`, or -1.
int FindPrefix(const Control& c, int from, std::string_view prefix, EntryOf entry) {
    // With an empty list the loop body is not entered, so the modulo never divides by zero.
    int n = Count(c);
    for (int step = 0; step < n; ++step) {
        int i = (std::max(0, from) + step) % n;
        if (StartsWith(entry(c, i).name, prefix)) return i;
    }
    return -1;
}

// Returns the entry to highlight, the present listIndex when nothing matches, or -2 when the key
// is not taken.
int TypeAhead(Control& c, int code, EntryOf entry) {
    int64_t now = clock::NowMs();
    // A clock that was set back also ends the prefix; otherwise the old letters could linger far
    // longer than a second.
    if (now - c.typedAt > kTypeAheadMs || now < c.typedAt) c.typed.clear();
    if (code == kKeySpace && c.typed.empty()) return -2;  // a blank starts nothing
    c.typedAt = now;
    char ch = static_cast<char>(code);
    // True for an empty prefix too, so a first letter searches from the entry after the highlight.
    // Typing "b", "b" steps through the names with b instead of looking for "bb".
    bool repeated = std::all_of(c.typed.begin(), c.typed.end(), [ch](char t) { return Fold(t) == Fold(ch); });
    c.typed += ch;
    if (repeated) {
        // The same letter again: the next name with that letter.
        int at = FindPrefix(c, c.listIndex + 1, std::string_view(&ch, 1), entry);
        return at >= 0 ? at : c.listIndex;
    }
    // A longer prefix starts at the highlight itself, so an entry that still matches keeps it.
    int at = FindPrefix(c, c.listIndex, c.typed, entry);
    return at >= 0 ? at : c.listIndex;
}

// The row of the scroll bar's thumb.
int ThumbRow(const ListLayout& l, const Control& c) {
    bool arrows = l.rows >= 3;
    int top = l.inner.top + (arrows ? 1 : 0);
    int track = l.rows - (arrows ? 2 : 0);
    // At least 1, to keep the division below valid. With 10 rows, 30 entries and topItem 10, the
    // track has 8 rows and the span is 20, so the thumb sits 10 * 7 / 20 = 3 rows below the top of
    // the track.
    int span = std::max(1, Count(c) - l.rows);
    return top + (std::clamp(c.topItem, 0, span) * (track - 1)) / span;
}

}  // namespace

ListLayout LayoutOf(const Win& w, const Control& c) {
    ListLayout l;
    Rect r = ControlRect(w, c);
    l.inner = c.borderStyle != 0 ? Rect{r.top + 1, r.left + 1, std::max(0, r.height - 2), std::max(0, r.width - 2)}
                                 : r;
    l.rows = l.inner.height;
    // The bar takes the last inner column, so it needs a width of 2 to leave one for text.
    l.bar = Count(c) > l.rows && l.inner.width >= 2 && l.rows >= 1;
    l.textWidth = std::max(0, l.inner.width - (l.bar ? 1 : 0));
    return l;
}

void DrawList(Canvas& cv, const Win& w, const Control& c, EntryOf entry) {
    const int* s = Tk().settings;
    const auto [r, back, fore, disabled, focused] = DrawField(cv, w, c);
    ListLayout l = LayoutOf(w, c);
    if (l.inner.Empty()) return;
    int textFore = disabled ? s[kSetDisabled] : fore;
    // Without the focus the highlight stays visible, in a quieter colour.
    int dimBack = s[kSetDisabled], dimFore = back != dimBack ? back : fore;
    for (int i = 0; i < l.rows; ++i) {
        int index = c.topItem + i;
        if (index >= Count(c)) break;
        bool lit = index == c.listIndex && !disabled;
        int rowFore = !lit ? textFore : focused ? s[kSetSelectedFore] : dimFore;
        int rowBack = !lit ? back : focused ? s[kSetSelectedBack] : dimBack;
        int row = l.inner.top + i;
        Rect text{row, l.inner.left, 1, l.textWidth};
        Canvas line = cv.Clipped(text);
        line.Fill(text, ' ', rowFore, rowBack);
        Entry e = entry(c, index);
        // Deep indents stop at half the width so that the name keeps some room: with 20 columns,
        // an indent of 14 becomes 10.
        int col = l.inner.left + std::clamp(e.indent, 0, l.textWidth / 2);
        if (e.mark != 0) {
            line.Put(row, col, e.mark, rowFore, rowBack);
            col += 2;
        }
        line.Text(row, col, e.name, rowFore, rowBack);
    }
    if (!l.bar) return;
    int col = l.inner.Right() - 1;
    int thumb = ThumbRow(l, c);
    for (int row = l.inner.top; row < l.inner.Bottom(); ++row) {
        uint8_t ch = row == thumb ? kThumb : kTrack;
        if (l.rows >= 3 && row == l.inner.top) ch = kArrowUp;
        if (l.rows >= 3 && row == l.inner.Bottom() - 1) ch = kArrowDown;
        cv.Put(row, col, ch, s[kSetScrollFore], s[kSetScrollBack]);
    }
}

// Returns the entry the key leads to, -1 when the list is empty, or -2 when the key is not for the
// list and may be used elsewhere.
int ListKeyTarget(const Win& w, Control& c, int code, int shift, EntryOf entry) {
    if (shift & (kAltMask | kCtrlMask)) return -2;
    int n = Count(c);
    // One row less than is shown, so a page move keeps one entry in view as a landmark.
    int page = std::max(1, LayoutOf(w, c).rows - 1);
    int from = c.listIndex;
    int to;
    switch (code) {
    case kKeyUp: to = from <= 0 ? 0 : from - 1; break;
    case kKeyDown: to = std::min(n - 1, from + 1); break;
    case kKeyHome: to = 0; break;
    case kKeyEnd: to = n - 1; break;
    case kKeyPageUp: to = std::max(0, from - page); break;
    case kKeyPageDown: to = std::min(n - 1, std::max(0, from) + page); break;
    default:
        if (code < kKeySpace || code > 255) return -2;
        if (n == 0) return code == kKeySpace ? -2 : -1;
        return TypeAhead(c, code, entry);
    }
    return n == 0 ? -1 : to;
}

// Pulls topItem back when the list has shrunk or the control has grown: 12 entries in 10 rows
// allow at most 2.
void ClampScroll(const Win& w, Control& c) {
    int rows = std::max(1, LayoutOf(w, c).rows);
    int top = std::clamp(c.topItem, 0, std::max(0, Count(c) - rows));
    if (top != c.topItem) {
        c.topItem = top;
        MarkDirty();
    }
}

void ScrollIntoView(const Win& w, Control& c, int index) {
    int rows = std::max(1, LayoutOf(w, c).rows);
    int top = c.topItem;
    if (index >= 0 && index < top) top = index;
    // Scrolls just far enough: index 15 with topItem 3 and 10 rows gives 6, so the entry lands on
    // the last row.
    if (index >= top + rows) top = index - rows + 1;
    if (top != c.topItem) {
        c.topItem = top;
        MarkDirty();
    }
    ClampScroll(w, c);
}

// Returns the entry clicked, -1 for a spot without one, or -2 when the click went to the scroll
// bar.
int ListClick(const Win& w, Control& c, int row, int col) {
    ListLayout l = LayoutOf(w, c);
    if (!l.inner.Contains(row, col)) return -1;
    if (l.bar && col == l.inner.Right() - 1) {
        int page = std::max(1, l.rows - 1);
        int thumb = ThumbRow(l, c);
        int by = 0;
        if (l.rows >= 3 && row == l.inner.top) by = -1;
        else if (l.rows >= 3 && row == l.inner.Bottom() - 1) by = 1;
        else if (row < thumb) by = -page;
        else if (row > thumb) by = page;
        // May run past either end for a moment; ClampScroll brings it back into range.
        c.topItem += by;
        ClampScroll(w, c);
        MarkDirty();
        return -2;
    }
    int index = c.topItem + (row - l.inner.top);
    return index < Count(c) ? index : -1;
}

}  // namespace qb::forms::detail

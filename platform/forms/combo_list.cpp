// The dropped list of a combo box (and of a drive list): a box of its own in
// the menu colours, framed and shadowed like a drop-down menu, so that it
// reads as lying over the window instead of having overwritten the labels and
// frames under it. The items fill the frame's interior, as wide as the closed
// box; with more items than rows, the interior's last column is a scroll bar.
#include <algorithm>

#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {
constexpr uint8_t kListTrack = 176, kListThumb = 254;
// Rows of the screen a list and its shadow may use: all but the last, which a
// terminal of 24 rows does not show.
constexpr int kListRowsShown = kRows - 1;
}  // namespace

Rect ComboListFrame(const Win& w, const Control& c) {
    Rect box = ControlRect(w, c);
    int height = ComboListRows(c) + 2, width = box.width + 2;
    int top = box.top + 1;
    // Below the box unless the frame or its shadow row would pass the shown rows.
    if (top + height + 1 > kListRowsShown && box.top - height >= 0) top = box.top - height;
    int left = std::clamp(box.left - 1, 0, std::max(0, kCols - width));
    return Rect{top, left, height, width};
}

Rect ComboListRect(const Win& w, const Control& c) {
    Rect f = ComboListFrame(w, c);
    return Rect{f.top + 1, f.left + 1, f.height - 2, f.width - 2};
}

void DrawComboList(Frame& out, const Win& w, const Control& c, const Rect& limit) {
    const int* s = Tk().settings;
    const Popup& p = Tk().popup;
    Rect frame = ComboListFrame(w, c);
    Rect list = ComboListRect(w, c);
    Canvas cv(out, limit);
    if (s[kSetShadow] != 0) cv.ShadowOf(frame);
    cv.Fill(frame, ' ', s[kSetMenuFore], s[kSetMenuBack]);
    cv.Box(frame, s[kSetMenuFore], s[kSetMenuBack]);
    int count = int(c.items.size());
    bool bar = count > list.height;
    int textWidth = list.width - (bar ? 1 : 0);
    for (int i = 0; i < list.height; ++i) {
        int item = p.scroll + i;
        bool lit = item == p.highlight;
        int fore = lit ? s[kSetSelectedFore] : s[kSetMenuFore];
        int back = lit ? s[kSetSelectedBack] : s[kSetMenuBack];
        int row = list.top + i;
        Canvas line = cv.Clipped(Rect{row, list.left, 1, textWidth});
        line.Fill(Rect{row, list.left, 1, textWidth}, ' ', fore, back);
        line.Text(row, list.left, c.items[size_t(item)], fore, back);
    }
    if (!bar) return;
    int col = list.Right() - 1;
    int span = std::max(1, count - list.height);
    int thumb = list.top + (p.scroll * (list.height - 1)) / span;
    for (int row = list.top; row < list.Bottom(); ++row)
        cv.Put(row, col, row == thumb ? kListThumb : kListTrack, s[kSetScrollFore], s[kSetScrollBack]);
}

}  // namespace qb::forms::detail

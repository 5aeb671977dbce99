// Label: its text, line by line (CR LF, CR or LF end a line), each line cut
// into pieces of the label's width, as many lines as the label is high; left,
// right or centred ((width - length) / 2 columns in, rounded down).
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {

void DrawLabel(Canvas& cv, const Win& w, const Control& c) {
    Rect r = ControlRect(w, c);
    int back = BackOf(w, c);
    int fore = EffectiveEnabled(w, c) ? ForeOf(w, c) : Tk().settings[kSetDisabled];
    cv.Fill(r, ' ', fore, back);
    if (c.borderStyle != 0) {
        cv.Box(r, fore, back);
        r = Rect{r.top + 1, r.left + 1, r.height - 2, r.width - 2};
    }
    if (r.Empty()) return;
    Canvas inner = cv.Clipped(r);
    int row = r.top;
    for (std::string_view line : SplitLines(c.caption)) {
        // An empty line still takes its row.
        do {
            if (row >= r.Bottom()) return;
            std::string_view piece = line.substr(0, size_t(r.width));
            line.remove_prefix(piece.size());
            int len = int(piece.size());
            int col = r.left;
            if (c.alignment == kAlignCenter) col += (r.width - len) / 2;
            else if (c.alignment == kAlignRight) col += r.width - len;
            inner.Text(row++, col, piece, fore, back);
        } while (!line.empty());
    }
}

void ClickLabel(Win& w, Control& c, int, int, bool doubleClick) {
    Post(w.handle, c.number, doubleClick ? Event::DblClick : Event::Click);
}

}  // namespace

const KindOps kLabelOps{.focusable = false, .container = false, .draw = DrawLabel, .key = nullptr,
                        .click = ClickLabel};

}  // namespace qb::forms::detail

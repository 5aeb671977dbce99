// Frame: a single-line border around its controls, the caption in the top
// border line. Alt with the caption's access letter focuses the first control
// after the frame in the tab order.
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {

void DrawFrame(Canvas& cv, const Win& w, const Control& c) {
    Rect r = ControlRect(w, c);
    int back = BackOf(w, c), fore = ForeOf(w, c);
    bool disabled = !EffectiveEnabled(w, c);
    cv.Fill(r, ' ', fore, back);
    cv.Box(r, fore, back);
    if (c.caption.empty() || r.width < 3 || !cv.ShowsRow(r.top)) return;
    Caption cap = ParseCaption(c.caption, false);
    // " caption " after the corner, cut to the room left before the other corner.
    int room = r.width - 2;
    std::string shown = " " + cap.text + " ";
    if (int(shown.size()) > room) shown.resize(size_t(room));
    Caption out{shown, cap.accessPos >= 0 && cap.accessPos + 1 < room ? cap.accessPos + 1 : -1, {}};
    cv.CaptionText(r.top, r.left + 1, out, fore, back, disabled);
}

void ClickFrame(Win& w, Control& c, int, int, bool doubleClick) {
    Post(w.handle, c.number, doubleClick ? Event::DblClick : Event::Click);
}

}  // namespace

const KindOps kFrameOps{.focusable = false, .container = true, .draw = DrawFrame, .key = nullptr,
                        .click = ClickFrame};

}  // namespace qb::forms::detail

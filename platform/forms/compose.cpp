// Composition of a frame: the desktop (fill character in the desktop colours,
// or the captured text-screen image), the shown windows from the bottom up
// with the shadow under the active one, then an open menu or dropped list.
// While the window display is hidden the text screen shows, with only
// message boxes over it (so a question is never invisible).
//
// Everything is drawn through canvases clipped to the limits, so a change
// that touched a few cells composes those cells alone, every layer of them
// in the same order as a whole composition would. The limits do not overlap
// (a shadow darkens what is under it once); each layer is drawn in all of
// them before the next, its draw order and rectangles worked out once.
#include <cstring>

#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {
constexpr uint8_t kCloseMark = 254;

void ShadowUnder(Frame& out, const Rect& r, const Rect& limit) {
    if (r.width < 3 || r.height < 2) return;
    Canvas cv(out, limit);
    cv.ShadowOf(r);
}

void DrawTitleRow(Canvas& cv, const Win& w, bool active, int fore, int back) {
    const int* s = Tk().settings;
    const Control& self = w.self();
    Rect r = WindowRect(w);
    int borderFore = active ? s[kSetBorderFore] : fore, borderBack = active ? s[kSetBorderBack] : back;
    if (!cv.ShowsRow(r.top)) return;
    int first = r.left + 1, last = r.Right() - 1;  // title room: [first, last)
    if (self.controlBox && r.width >= 6) {
        cv.Put(r.top, r.left + 1, '[', borderFore, borderBack);
        cv.Put(r.top, r.left + 2, kCloseMark, borderFore, borderBack);
        cv.Put(r.top, r.left + 3, ']', borderFore, borderBack);
        first = r.left + 5;
    }
    if (self.caption.empty() || last - first <= 0) return;
    // The caption is shown as it is: window titles take no access keys.
    std::string title = " " + self.caption + " ";
    if (int(title.size()) > last - first) title.resize(size_t(last - first));
    int col = r.left + (r.width - int(title.size())) / 2;
    col = std::max(first, std::min(col, last - int(title.size())));
    cv.Text(r.top, col, title, active ? s[kSetTitleFore] : fore, active ? s[kSetTitleBack] : back);
}

// The rows of `limit` copied from a whole frame.
void CopyCells(Frame& out, const Frame& from, const Rect& limit) {
    Rect a = limit.Intersect(Rect{0, 0, kRows, kCols});
    if (a.Empty()) return;
    if (a.left == 0 && a.width == kCols) {
        std::memcpy(&out[a.top][0], &from[a.top][0], sizeof(Cell) * size_t(kCols * a.height));
        return;
    }
    for (int row = a.top; row < a.Bottom(); ++row)
        std::memcpy(&out[row][a.left], &from[row][a.left], sizeof(Cell) * size_t(a.width));
}

// Where the controls of `w` are drawn, worked out again after a change
// that may have moved one.
const std::vector<Win::Placed>& Placed(const Win& w) {
    uint64_t layout = Tk().layout;
    if (w.placedFor == layout && w.placed.size() == w.drawOrder.size()) return w.placed;
    w.placed.clear();
    for (int n : w.drawOrder) {
        const Control& c = w.controls[size_t(n)];
        if (!OpsFor(c.kind).draw || !EffectiveVisible(w, c)) {
            w.placed.push_back(Win::Placed{});
            continue;
        }
        w.placed.push_back(Win::Placed{ControlRect(w, c), ClipRect(w, c)});
    }
    w.placedFor = layout;
    return w.placed;
}

}  // namespace

void DrawWindow(Frame& out, const Win& w, bool active, const Rect* limits, int count) {
    const int* s = Tk().settings;
    Rect r = WindowRect(w);
    bool shows = false;
    int back = BackOf(w, w.self()), fore = ForeOf(w, w.self());
    for (int i = 0; i < count; ++i) {
        Canvas cv(out, r.Intersect(limits[i]));
        if (cv.clip().Empty()) continue;
        shows = true;
        cv.Fill(r, ' ', fore, back);
        cv.Box(r, active ? s[kSetBorderFore] : fore, active ? s[kSetBorderBack] : back);
        DrawTitleRow(cv, w, active, fore, back);
        if (w.hasMenuBar) DrawMenuBar(cv, w);
    }
    if (!shows) return;
    const std::vector<Win::Placed>& placed = Placed(w);
    for (size_t k = 0; k < w.drawOrder.size(); ++k) {
        const Win::Placed& at = placed[k];
        if (at.own.Empty()) continue;
        for (int i = 0; i < count; ++i) {
            // A control lies within its own rectangle: one that misses the
            // limit is passed without looking at the control itself.
            if (at.own.Intersect(limits[i]).Empty()) continue;
            Canvas cc(out, at.clip.Intersect(limits[i]));
            if (cc.clip().Empty()) continue;
            const Control& c = w.controls[size_t(w.drawOrder[k])];
            OpsFor(c.kind).draw(cc, w, c);
        }
    }
}

void DrawPopup(Frame& out, const Rect& limit) {
    const Popup& p = Tk().popup;
    Win* w = FindWin(p.window);
    if (!w || !w->shown) return;
    if (p.type == Popup::Type::Menu && HasItems(*w, p.control)) DrawDropDown(out, *w, p.control, p.highlight, limit);
    if (p.type == Popup::Type::Combo) DrawComboList(out, *w, w->controls[size_t(p.control)], limit);
}

void Compose(Frame& out, const Rect& limit) { Compose(out, &limit, 1); }

void Compose(Frame& out, const Rect* limits, int count) {
    Toolkit& tk = Tk();
    const int* s = tk.settings;
    for (int i = 0; i < count; ++i) {
        const Rect& limit = limits[i];
        if (!tk.displayShown) {
            CopyCells(out, tk.text, limit);
        } else if (tk.desktopImage) {
            CopyCells(out, tk.desktop, limit);
        } else {
            Canvas(out, limit).Fill(limit, static_cast<uint8_t>(s[kSetDesktopChar]), s[kSetDesktopFore],
                                    s[kSetDesktopBack]);
        }
    }
    // The active window is the top-most one that shows.
    const Win* active = nullptr;
    for (Window h : tk.zorder) {
        const Win* w = FindWin(h);
        if (w && (tk.displayShown || w->internal)) active = w;
    }
    for (Window h : tk.zorder) {
        const Win* w = FindWin(h);
        if (!w || (!tk.displayShown && !w->internal)) continue;
        if (w == active && s[kSetShadow] != 0) {
            for (int i = 0; i < count; ++i) ShadowUnder(out, WindowRect(*w), limits[i]);
        }
        DrawWindow(out, *w, w == active, limits, count);
    }
    if (tk.displayShown) {
        for (int i = 0; i < count; ++i) DrawPopup(out, limits[i]);
    }
}

}  // namespace qb::forms::detail

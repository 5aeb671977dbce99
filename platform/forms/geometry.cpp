// Where windows and controls lie on the screen, and the properties a control
// takes from its containers (visibility, enabled state, default colours).
//
// A control's Top and Left count from its container's interior: the client
// area of the window (below the border and the menu bar), the inside of a
// frame's border, the inside of a picture box's border.
#include <algorithm>

#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {

Rect Rect::Union(const Rect& o) const {
    if (o.Empty()) return *this;
    if (Empty()) return o;
    int t = std::min(top, o.top), l = std::min(left, o.left);
    int b = std::max(Bottom(), o.Bottom()), r = std::max(Right(), o.Right());
    return Rect{t, l, b - t, r - l};
}

Rect WindowRect(const Win& w) {
    const Control& s = w.self();
    return Rect{s.top, s.left, s.height, s.width};
}

Rect ClientRect(const Win& w) {
    Rect r = WindowRect(w);
    int bar = w.hasMenuBar ? 1 : 0;
    return Rect{r.top + 1 + bar, r.left + 1, std::max(0, r.height - 2 - bar),
                std::max(0, r.width - 2)};
}

Rect ControlRect(const Win& w, const Control& c) {
    if (c.number == 0) return WindowRect(w);
    Rect in = Interior(w, w.controls[size_t(c.container)]);
    return Rect{in.top + c.top, in.left + c.left, c.height, c.width};
}

Rect Interior(const Win& w, const Control& c) {
    if (c.number == 0) return ClientRect(w);
    Rect r = ControlRect(w, c);
    bool border = c.kind == Kind::Frame || (c.kind == Kind::PictureBox && c.borderStyle != 0);
    if (!border) return r;
    return Rect{r.top + 1, r.left + 1, std::max(0, r.height - 2), std::max(0, r.width - 2)};
}

namespace {
Rect InteriorClip(const Win& w, const Control& c) {
    if (c.number == 0) return ClientRect(w).Intersect(Rect{0, 0, kRows, kCols});
    return Interior(w, c).Intersect(ClipRect(w, c));
}
}  // namespace

Rect ClipRect(const Win& w, const Control& c) {
    if (c.number == 0) return WindowRect(w).Intersect(Rect{0, 0, kRows, kCols});
    return ControlRect(w, c).Intersect(InteriorClip(w, w.controls[size_t(c.container)]));
}

bool EffectiveVisible(const Win& w, const Control& c) {
    for (const Control* p = &c;; p = &w.controls[size_t(p->container)]) {
        if (!p->visible) return false;
        if (p->number == 0) return true;
    }
}

bool EffectiveEnabled(const Win& w, const Control& c) {
    for (const Control* p = &c;; p = &w.controls[size_t(p->container)]) {
        if (!p->enabled) return false;
        if (p->number == 0) return true;
    }
}

int BackOf(const Win& w, const Control& c) {
    for (const Control* p = &c;; p = &w.controls[size_t(p->container)]) {
        if (p->backColor != kDefaultColor) return p->backColor;
        if (p->number == 0) return 7;
    }
}

int ForeOf(const Win& w, const Control& c) {
    for (const Control* p = &c;; p = &w.controls[size_t(p->container)]) {
        if (p->foreColor != kDefaultColor) return p->foreColor;
        if (p->number == 0) return 0;
    }
}

namespace {
void AppendChildren(const Win& w, int container, std::vector<int>& out) {
    for (const Control& c : w.controls) {
        if (c.number == 0 || c.container != container || c.kind == Kind::Menu) continue;
        out.push_back(c.number);
        if (OpsFor(c.kind).container) AppendChildren(w, c.number, out);
    }
}
}  // namespace

void DrawOrder(const Win& w, std::vector<int>& out) {
    out.clear();
    AppendChildren(w, 0, out);
}

}  // namespace qb::forms::detail

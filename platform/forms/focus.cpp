// Focus: each window remembers its focused control. Tab and Shift+Tab walk
// the enabled, visible tab stops by tab index; a focused control that becomes
// disabled or hidden hands the focus on to the next one. Focus changes raise
// LostFocus on the old control and GotFocus on the new one.
#include <algorithm>

#include "platform/errors.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace detail {
namespace {

bool Before(const Control& a, const Control& b) {
    return a.tabIndex != b.tabIndex ? a.tabIndex < b.tabIndex : a.number < b.number;
}

}  // namespace

bool CanFocus(const Win& w, const Control& c) {
    return c.number != 0 && OpsFor(c.kind).focusable && EffectiveVisible(w, c) && EffectiveEnabled(w, c);
}

void TabOrder(const Win& w, std::vector<int>& out) {
    out.clear();
    for (const Control& c : w.controls)
        if (c.tabStop && CanFocus(w, c)) out.push_back(c.number);
    std::sort(out.begin(), out.end(), [&](int a, int b) {
        return Before(w.controls[size_t(a)], w.controls[size_t(b)]);
    });
}

void MoveFocus(Win& w, int number) {
    if (number == w.focus) return;
    int old = w.focus;
    const Popup& p = Tk().popup;
    if (p.type == Popup::Type::Combo && p.window == w.handle && p.control == old) ClosePopup();
    w.focus = number;
    if (old != 0) Post(w.handle, old, Event::LostFocus);
    if (number != 0) Post(w.handle, number, Event::GotFocus);
    MarkDirty();
}

void FocusStep(Win& w, bool backwards) {
    std::vector<int> order;
    TabOrder(w, order);
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), w.focus);
    int n = int(order.size());
    int at;
    if (it == order.end()) at = backwards ? n - 1 : 0;
    else at = (int(it - order.begin()) + (backwards ? n - 1 : 1)) % n;
    MoveFocus(w, order[size_t(at)]);
}

void FixFocus(Win& w) {
    if (w.focus == 0 || CanFocus(w, w.controls[size_t(w.focus)])) return;
    // The first tab stop after the lost one in tab order, wrapping around.
    std::vector<int> order;
    TabOrder(w, order);
    const Control& lost = w.controls[size_t(w.focus)];
    int next = 0;
    for (int n : order)
        if (Before(lost, w.controls[size_t(n)])) {
            next = n;
            break;
        }
    if (next == 0 && !order.empty()) next = order.front();
    MoveFocus(w, next);
}

void InitialFocus(Win& w) {
    if (w.focus != 0 && CanFocus(w, w.controls[size_t(w.focus)])) return;
    std::vector<int> order;
    TabOrder(w, order);
    MoveFocus(w, order.empty() ? 0 : order.front());
}

}  // namespace detail

void SetFocus(Ctl c) {
    detail::Win& w = detail::GetWin(c.window);
    detail::Control& ctl = detail::GetCtl(c);
    if (c.number == 0) {
        if (w.shown) detail::BringToFront(w);
        return;
    }
    if (!detail::CanFocus(w, ctl)) throw Error(kErrIllegalFunctionCall, "control cannot take the focus");
    detail::MoveFocus(w, c.number);
}

Ctl Focused() {
    detail::Win* w = detail::InputTarget();
    if (!w || w->focus == 0) return Ctl{-1, 0};
    return Ctl{w->handle, w->focus};
}

}  // namespace qb::forms

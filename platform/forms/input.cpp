// Routing of keys and mouse clicks. Input goes to the innermost modal window
// (a modal show or a message box) while one is up, otherwise to the active
// window; an open menu or dropped list sees keys first. A key reaches, in
// order: menu shortcut keys, F10 (opens the menu bar), Alt+letter access
// keys, the focused control, then Tab / Shift+Tab, Enter (Default button)
// and Esc (Cancel button).
// KeyUp is raised on the focused control right after each key, since
// terminals report no key releases.
#include <algorithm>

#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace detail {
namespace {

bool Plain(int shift) { return (shift & (kAltMask | kCtrlMask)) == 0; }

bool Inside(const Win& w, const Control& c, int container) {
    for (const Control* p = &c; p->number != 0; p = &w.controls[size_t(p->container)])
        if (p->container == container) return true;
    return false;
}

Control* FindButton(Win& w, bool cancel) {
    for (Control& c : w.controls)
        if (c.kind == Kind::CommandButton && (cancel ? c.isCancel : c.isDefault) &&
            EffectiveEnabled(w, c) && EffectiveVisible(w, c))
            return &c;
    return nullptr;
}

// Alt+letter (or, in a message box, the letter alone) on a control's caption.
bool ControlAccessKey(Win& w, int code) {
    for (Control& c : w.controls) {
        if (c.number == 0 || c.kind == Kind::Menu || !SameKey(AccessKeyOf(c), code)) continue;
        if (!EffectiveVisible(w, c) || !EffectiveEnabled(w, c)) continue;
        if (c.kind == Kind::CommandButton) {
            if (CanFocus(w, c)) MoveFocus(w, c.number);
            PressButton(w, c);
            return true;
        }
        if (CanFocus(w, c)) {
            MoveFocus(w, c.number);
            return true;
        }
        // A frame (or another control that cannot take the focus) hands the
        // focus to its first control in tab order, or else to the first tab
        // stop after it.
        std::vector<int> order;
        TabOrder(w, order);
        int inside = 0, after = 0;
        for (int n : order) {
            const Control& t = w.controls[size_t(n)];
            if (!inside && Inside(w, t, c.number)) inside = n;
            if (!after && (t.tabIndex > c.tabIndex || (t.tabIndex == c.tabIndex && t.number > c.number))) after = n;
        }
        if (inside || after) MoveFocus(w, inside ? inside : after);
        return true;
    }
    return false;
}

// F10 opens the menu bar at its first usable entry, as character-cell
// programs do; false when the window has no menu bar to open.
bool OpenFirstMenu(Win& w) {
    if (!w.hasMenuBar) return false;
    std::vector<BarSlot> slots;
    BarLayout(w, slots);
    for (const BarSlot& slot : slots) {
        const Control& bar = w.controls[size_t(slot.control)];
        if (!bar.enabled || !HasItems(w, bar.number)) continue;
        OpenMenu(w, bar.number);
        return true;
    }
    return false;
}

void RaiseKeyUp(Window handle, int code, int shift) {
    Win* w = FindWin(handle);
    if (w && w->focus != 0) Post(handle, w->focus, Event::KeyUp, code, shift);
}

void HandleKey(int code, int shift) {
    Toolkit& tk = Tk();
    Win* w = InputTarget();
    if (tk.popup.type != Popup::Type::None) {
        Win* owner = FindWin(tk.popup.window);
        if (!owner || owner != w) {
            ClosePopup();
        } else if (tk.popup.type == Popup::Type::Menu) {
            MenuPopupKey(code, shift);
            return;
        } else {
            bool keyUp = false;
            Control& c = owner->controls[size_t(tk.popup.control)];
            if (ComboPopupKey(*owner, c, code, shift, keyUp)) {
                if (keyUp) RaiseKeyUp(owner->handle, code, shift);
                return;
            }
        }
    }
    if (!w || !w->self().enabled) return;
    Window handle = w->handle;
    bool alt = shift & kAltMask;
    if (!w->internal && MenuShortcut(*w, code, shift)) {
        RaiseKeyUp(handle, code, shift);
        return;
    }
    if (code == kKeyF1 + 9 && shift == 0 && !w->internal && OpenFirstMenu(*w)) return;
    if (alt && code < 256) {
        if (MenuAccessKey(*w, code)) return;
        if (ControlAccessKey(*w, code)) {
            RaiseKeyUp(handle, code, shift);
            return;
        }
    }
    // Message boxes take a button's letter without Alt as well.
    if (w->internal && Plain(shift) && code > 32 && code < 256 && ControlAccessKey(*w, code)) return;
    if (w->focus != 0) {
        Control& c = w->controls[size_t(w->focus)];
        const KindOps& ops = OpsFor(c.kind);
        if (ops.key && ops.key(*w, c, code, shift)) {
            RaiseKeyUp(handle, code, shift);
            return;
        }
    }
    switch (code) {
    case kKeyTab:
        if ((shift & (kAltMask | kCtrlMask)) == 0) FocusStep(*w, shift & kShiftMask);
        break;
    case kKeyEnter:
        if (Plain(shift))
            if (Control* b = FindButton(*w, false)) PressButton(*w, *b);
        break;
    case kKeyEscape:
        if (Control* b = FindButton(*w, true)) PressButton(*w, *b);
        break;
    case kKeyLeft:
    case kKeyRight:
        if (w->internal) FocusStep(*w, code == kKeyLeft);
        break;
    default: break;
    }
    RaiseKeyUp(handle, code, shift);
}

// The top-most window under the cell; with the window display hidden only
// message boxes show.
Win* WindowAt(int row, int col) {
    Toolkit& tk = Tk();
    for (auto it = tk.zorder.rbegin(); it != tk.zorder.rend(); ++it) {
        Win* w = FindWin(*it);
        if (!w || (!tk.displayShown && !w->internal)) continue;
        if (WindowRect(*w).Contains(row, col)) return w;
    }
    return nullptr;
}

void HandleClick(int row, int col, bool doubleClick) {
    Toolkit& tk = Tk();
    if (tk.popup.type == Popup::Type::Menu && MenuPopupClick(row, col)) return;
    if (tk.popup.type == Popup::Type::Combo && ComboPopupClick(row, col)) return;
    Win* target = InputTarget();
    Win* hit = WindowAt(row, col);
    if (!hit) return;
    bool modal = target && std::find(tk.modal.begin(), tk.modal.end(), target->handle) != tk.modal.end();
    if (modal && hit != target) return;
    if (!IsActive(*hit)) BringToFront(*hit);
    if (!hit->self().enabled) return;
    Rect r = WindowRect(*hit);
    if (row == r.top) {
        if (hit->self().controlBox && r.width >= 6 && col >= r.left + 1 && col <= r.left + 3)
            Unload(hit->handle);
        return;
    }
    if (MenuBarClick(*hit, row, col)) return;
    std::vector<int> order;
    DrawOrder(*hit, order);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Control& c = hit->controls[size_t(*it)];
        const KindOps& ops = OpsFor(c.kind);
        if (!ops.draw || !EffectiveVisible(*hit, c) || !ClipRect(*hit, c).Contains(row, col)) continue;
        if (EffectiveEnabled(*hit, c) && ops.click) ops.click(*hit, c, row, col, doubleClick);
        return;
    }
    if (ClientRect(*hit).Contains(row, col))
        Post(hit->handle, 0, doubleClick ? Event::DblClick : Event::Click);
}

}  // namespace

void HandleInput(const Input& in) {
    switch (in.type) {
    case Input::Type::Key: HandleKey(in.code, in.shift); break;
    case Input::Type::Mouse:
        if (in.code == 1) HandleClick(in.row, in.col, in.doubleClick);
        break;
    case Input::Type::Resize:
        Tk().fullRepaint = true;
        MarkDirty();
        break;
    case Input::Type::Stop: CloseForStopSignal(in.code); break;
    case Input::Type::None: break;
    }
}

}  // namespace detail
}  // namespace qb::forms

// Command button: a face in the button's background colour with its caption
// centred in the button-text colour; with the three-dimensional look on, a
// shadow of half blocks on its right and bottom edge. The focused button
// shows its caption in a highlight colour between two pointers. Enter or
// Space presses the focused button; Enter elsewhere presses the Default
// button, Esc the Cancel button.
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {
constexpr uint8_t kLowerHalf = 220, kFullBlock = 219, kUpperHalf = 223;
constexpr uint8_t kPointRight = 16, kPointLeft = 17;  // the solid triangles

int HighlightFore(int back, int text) {
    for (int c : {15, 14, 11, 0})
        if (c != back && c != text) return c;
    return 15;
}

void DrawButton(Canvas& cv, const Win& w, const Control& c) {
    const int* s = Tk().settings;
    Rect r = ControlRect(w, c);
    int back = BackOf(w, c);
    Rect face = r;
    if (s[kSetButton3D] != 0 && r.width >= 2) {
        int shadowBack = BackOf(w, w.controls[size_t(c.container)]);
        face.width = r.width - 1;
        if (r.height >= 2) face.height = r.height - 1;
        int right = r.Right() - 1;
        cv.Put(r.top, right, kLowerHalf, 0, shadowBack);
        for (int row = r.top + 1; row < face.Bottom(); ++row) cv.Put(row, right, kFullBlock, 0, shadowBack);
        if (r.height >= 2) {
            cv.Put(r.Bottom() - 1, r.left, ' ', 0, shadowBack);
            for (int col = r.left + 1; col < r.Right(); ++col)
                cv.Put(r.Bottom() - 1, col, kUpperHalf, 0, shadowBack);
        }
    }
    int text = s[kSetButtonText];
    cv.Fill(face, ' ', text, back);
    Caption cap = ParseCaption(c.caption, false);
    if (int(cap.text.size()) > face.width) {
        cap.text.resize(size_t(face.width));
        if (cap.accessPos >= face.width) cap.accessPos = -1;
    }
    bool disabled = !EffectiveEnabled(w, c);
    int fore = w.focus == c.number && !disabled ? HighlightFore(back, text) : text;
    int row = face.top + (face.height - 1) / 2;
    int col = face.left + (face.width - int(cap.text.size())) / 2;
    Canvas inside = cv.Clipped(face);
    inside.CaptionText(row, col, cap, fore, back, disabled);
    if (w.focus == c.number && !disabled) {
        // Pointers either side of the caption: the focus shows by shape as
        // well as by shade, on terminals without colours too.
        int len = int(cap.text.size());
        int gap = col - 2 >= face.left && col + len + 1 < face.Right() ? 2 : 1;
        if (col - gap >= face.left && col + len + gap - 1 < face.Right()) {
            inside.Put(row, col - gap, kPointRight, fore, back);
            inside.Put(row, col + len + gap - 1, kPointLeft, fore, back);
        }
    }
}

bool ButtonKey(Win& w, Control& c, int code, int shift) {
    if ((code == kKeyEnter || code == kKeySpace) && (shift & (kAltMask | kCtrlMask)) == 0) {
        PressButton(w, c);
        return true;
    }
    return false;
}

void ClickButton(Win& w, Control& c, int, int, bool) {
    if (CanFocus(w, c)) MoveFocus(w, c.number);
    PressButton(w, c);
}

}  // namespace

void PressButton(Win& w, Control& c) {
    if (EffectiveEnabled(w, c) && EffectiveVisible(w, c)) Post(w.handle, c.number, Event::Click);
}

const KindOps kButtonOps{.focusable = true, .container = false, .draw = DrawButton, .key = ButtonKey,
                         .click = ClickButton};

}  // namespace qb::forms::detail

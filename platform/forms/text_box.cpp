// Text box: one line of text inside an optional border, scrolled sideways so
// that the caret stays in view. Typing replaces the selection; Left, Right,
// Home and End move the caret (with Shift they stretch the selection),
// Backspace and Delete remove the selection or one character. While it has
// the focus the selection shows in the selection colours and the caret as a
// cell in reversed colours. Enter, Esc and Tab are left to the window (the
// Default and Cancel buttons, the focus). A click puts the caret there; a
// double click selects everything.
#include <algorithm>

#include "platform/forms/chooser.h"

namespace qb::forms::detail {
namespace {

// Longer texts are cut: no file name or path is longer.
constexpr size_t kMaxText = 4095;

int Len(const Control& c) { return int(c.caption.size()); }

// Where the text goes: the middle row inside the border.
Rect TextRect(const Win& w, const Control& c) {
    Rect r = ControlRect(w, c);
    if (c.borderStyle != 0) r = Rect{r.top + 1, r.left + 1, std::max(0, r.height - 2), std::max(0, r.width - 2)};
    if (r.Empty()) return r;
    return Rect{r.top + (r.height - 1) / 2, r.left, 1, r.width};
}

// The first column shown, from `scroll` moved just enough to show the caret,
// and back as far as the text (with the cell after it, where typing goes on)
// still fills the width.
int ScrollFor(const Control& c, int width, int scroll) {
    if (width <= 0) return 0;
    if (c.caret < scroll) scroll = c.caret;
    if (c.caret > scroll + width - 1) scroll = c.caret - width + 1;
    return std::clamp(scroll, 0, std::max(0, Len(c) + 1 - width));
}

void Follow(const Win& w, Control& c) { c.scrollCol = ScrollFor(c, TextRect(w, c).width, c.scrollCol); }

void ReplaceSelection(Control& c, std::string_view with) {
    int start = SelStart(c), length = SelLength(c);
    size_t room = kMaxText - (c.caption.size() - size_t(length));
    with = with.substr(0, std::min(with.size(), room));
    c.caption.replace(size_t(start), size_t(length), with);
    c.anchor = c.caret = start + int(with.size());
}

void DrawTextBox(Canvas& cv, const Win& w, const Control& c) {
    const int* s = Tk().settings;
    const auto [r, back, fore, disabled, focused] = DrawField(cv, w, c);
    Rect t = TextRect(w, c);
    if (t.Empty()) return;
    int scroll = ScrollFor(c, t.width, c.scrollCol);
    int selStart = SelStart(c), selEnd = selStart + SelLength(c);
    int textFore = disabled ? s[kSetDisabled] : fore;
    for (int i = 0; i < t.width; ++i) {
        int pos = scroll + i;
        uint8_t ch = pos < Len(c) ? static_cast<uint8_t>(c.caption[size_t(pos)]) : ' ';
        int cf = textFore, cb = back;
        if (focused && selEnd > selStart && pos >= selStart && pos < selEnd) {
            cf = s[kSetSelectedFore];
            cb = s[kSetSelectedBack];
        } else if (focused && selEnd == selStart && pos == c.caret) {
            cf = back;
            cb = fore;
        }
        cv.Put(t.top, t.left + i, ch, cf, cb);
    }
}

bool TextBoxKey(Win& w, Control& c, int code, int shift) {
    if (shift & (kAltMask | kCtrlMask)) return false;
    bool stretch = shift & kShiftMask;
    bool selected = SelLength(c) > 0;
    int len = Len(c);
    switch (code) {
    case kKeyLeft:
    case kKeyRight: {
        bool left = code == kKeyLeft;
        if (selected && !stretch) c.caret = left ? SelStart(c) : SelStart(c) + SelLength(c);
        else c.caret = std::clamp(c.caret + (left ? -1 : 1), 0, len);
        if (!stretch) c.anchor = c.caret;
        break;
    }
    case kKeyHome:
    case kKeyEnd:
        c.caret = code == kKeyHome ? 0 : len;
        if (!stretch) c.anchor = c.caret;
        break;
    case kKeyBackspace:
    case kKeyDelete:
        if (!selected) {
            if (code == kKeyBackspace && c.caret > 0) c.anchor = c.caret - 1;
            else if (code == kKeyDelete && c.caret < len) c.anchor = c.caret + 1;
        }
        ReplaceSelection(c, "");
        break;
    default: {
        if (code < kKeySpace || code > 255) return false;
        char ch = static_cast<char>(code);
        ReplaceSelection(c, std::string_view(&ch, 1));
        break;
    }
    }
    Follow(w, c);
    MarkDirty();
    return true;
}

void ClickTextBox(Win& w, Control& c, int, int col, bool doubleClick) {
    if (CanFocus(w, c)) MoveFocus(w, c.number);
    Rect t = TextRect(w, c);
    if (doubleClick) {
        c.anchor = 0;
        c.caret = Len(c);
    } else {
        int scroll = ScrollFor(c, t.width, c.scrollCol);
        c.anchor = c.caret = std::clamp(scroll + (col - t.left), 0, Len(c));
    }
    Follow(w, c);
    MarkDirty();
}

}  // namespace

int SelStart(const Control& c) { return std::min(c.anchor, c.caret); }
int SelLength(const Control& c) { return c.anchor > c.caret ? c.anchor - c.caret : c.caret - c.anchor; }

void SetTextBoxText(Control& c, std::string text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    if (text == c.caption) return;
    c.caption = std::move(text);
    c.anchor = c.caret = Len(c);
    MarkDirty();
}

void SetSelStart(Control& c, int start) {
    c.anchor = c.caret = std::clamp(start, 0, Len(c));
    MarkDirty();
}

void SetSelLength(Control& c, int length) {
    int start = SelStart(c);
    c.anchor = start;
    c.caret = start + std::clamp(length, 0, Len(c) - start);
    MarkDirty();
}

const KindOps kTextBoxOps{.focusable = true, .container = false, .draw = DrawTextBox, .key = TextBoxKey,
                          .click = ClickTextBox};

}  // namespace qb::forms::detail

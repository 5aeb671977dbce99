// Presentation: the frame is composed again only after a change (the dirty
// flag), and only where the change may show (the damage: the whole screen,
// or the cells of the controls whose own content changed), and presented at most once per kFlushIntervalMs, in one backend call
// that gets the last presented frame so only changed cells need writing. A
// change inside the interval leaves a pending flush whose deadline every wait
// honours, so the latest state shows soon after the last change; an idle
// screen presents nothing.
#include <cstring>

#include "platform/clock.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {

bool SlotOpen(const Toolkit& tk, int64_t now) {
    // A clock that went back (a test switching clocks) must not stall the screen.
    return !tk.havePresented || now < tk.lastPresentMs || now - tk.lastPresentMs >= kFlushIntervalMs;
}

}  // namespace

constexpr Rect kScreen{0, 0, kRows, kCols};

void MarkDirty() {
    Toolkit& tk = Tk();
    tk.dirty = true;
    tk.damage = kScreen;
}

void MarkDamaged(const Win& w, const Control& c) {
    Toolkit& tk = Tk();
    Rect cells = ClipRect(w, c);
    if (cells.Empty()) return;  // off the screen: nothing of it shows
    tk.damage = tk.dirty ? tk.damage.Union(cells) : cells;
    tk.dirty = true;
}

const Frame& CurrentFrame() {
    Toolkit& tk = Tk();
    if (tk.dirty) {
        Compose(tk.composed, tk.damage);
        tk.damage = Rect{};
        tk.dirty = false;
        tk.unpresented = true;
    }
    return tk.composed;
}

void FlushIfDue(int64_t now) {
    Toolkit& tk = Tk();
    if (!tk.backend || (!tk.dirty && !tk.unpresented)) return;
    if (!SlotOpen(tk, now)) return;
    CurrentFrame();
    tk.unpresented = false;
    bool full = tk.fullRepaint || !tk.havePresented;
    if (!full && std::memcmp(&tk.composed, &tk.presented, sizeof(Frame)) == 0) return;
    tk.backend->Present(tk.composed, full ? nullptr : &tk.presented);
    std::memcpy(&tk.presented, &tk.composed, sizeof(Frame));
    tk.havePresented = true;
    tk.fullRepaint = false;
    tk.lastPresentMs = now;
}

int64_t FlushDeadline(int64_t now) {
    const Toolkit& tk = Tk();
    if (!tk.backend || (!tk.dirty && !tk.unpresented)) return kNever;
    return SlotOpen(tk, now) ? now : tk.lastPresentMs + kFlushIntervalMs;
}

void Start(std::unique_ptr<Backend> backend) {
    Toolkit& tk = Tk();
    backend->Start();
    tk.backend = std::move(backend);
    tk.started = true;
    tk.fullRepaint = true;
    MarkDirty();
    FlushIfDue(clock::NowMs());
}

}  // namespace qb::forms::detail

// Presentation: the frame is composed again only after a change (the dirty
// flag), and only where the change may show (the damage: the whole screen,
// or the cells of the controls whose own content changed), and presented at
// most once per kFlushIntervalMs, in one backend call that gets the last
// presented frame and the rows that differ from it, so only changed cells
// need writing. A change inside the interval leaves a pending flush whose
// deadline every wait honours, so the latest state shows soon after the last
// change; an idle screen presents nothing.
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

void Damage::Add(const Rect& r) {
    Rect grown = r;
    // Merged with every rectangle it overlaps, until it overlaps none.
    for (int i = 0; i < count;) {
        if (rects[i].Intersect(grown).Empty()) {
            ++i;
            continue;
        }
        grown = grown.Union(rects[i]);
        rects[i] = rects[--count];
        i = 0;
    }
    if (count == kMost) {
        for (int i = 0; i < count; ++i) grown = grown.Union(rects[i]);
        count = 0;
    }
    rects[count++] = grown;
}

uint32_t Damage::Rows() const {
    uint32_t rows = 0;
    for (int i = 0; i < count; ++i) {
        Rect a = rects[i].Intersect(Rect{0, 0, kRows, kCols});
        for (int row = a.top; row < a.Bottom(); ++row) rows |= uint32_t{1} << row;
    }
    return rows;
}

void MarkDirty() {
    Toolkit& tk = Tk();
    tk.dirty = true;
    ++tk.layout;
    tk.damage = Damage::Screen();
}

void MarkDamaged(const Win& w, const Control& c) {
    Toolkit& tk = Tk();
    Rect cells = ClipRect(w, c);
    if (cells.Empty()) return;  // off the screen: nothing of it shows
    if (!tk.dirty) tk.damage = Damage{};
    tk.damage.Add(cells);
    tk.dirty = true;
}

const Frame& CurrentFrame() {
    Toolkit& tk = Tk();
    if (tk.dirty) {
        Compose(tk.composed, tk.damage.rects, tk.damage.count);
        tk.composedRows |= tk.damage.Rows();
        tk.damage = Damage{};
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
    // Only the rows composed since the last presentation can differ from it.
    uint32_t rows = full ? kAllRows : tk.composedRows;
    tk.composedRows = 0;
    if (!full) {
        for (int row = 0; row < kRows; ++row) {
            if ((rows & (uint32_t{1} << row)) == 0) continue;
            if (std::memcmp(tk.composed[row], tk.presented[row], sizeof tk.composed[row]) == 0)
                rows &= ~(uint32_t{1} << row);
        }
        if (rows == 0) return;
    }
    tk.backend->Present(tk.composed, full ? nullptr : &tk.presented, rows);
    for (int row = 0; row < kRows; ++row) {
        if ((rows & (uint32_t{1} << row)) != 0)
            std::memcpy(tk.presented[row], tk.composed[row], sizeof tk.composed[row]);
    }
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

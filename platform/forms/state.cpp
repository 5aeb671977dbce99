// The toolkit's single state object, its reset, and lookups by handle.
#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {

// The process has one screen and one terminal: everything the toolkit keeps
// is in this one object, created at its first use.
Toolkit& Tk() {
    static Toolkit tk;
    return tk;
}

void DefaultSettings() {
    // The look of a light-grey window on a cyan shaded desktop, with a blue
    // title bar; the program normally sets its own values at start-up.
    static constexpr int kDefaults[kSettings] = {4, 7, 0, 1, 0, 3, 7, 177, 8,
                                                 15, 0, 0, 7, 7, 0, 1, 1, 14};
    std::copy(std::begin(kDefaults), std::end(kDefaults), Tk().settings);
}

void ResetState() {
    Toolkit& tk = Tk();
    tk.windows.clear();
    tk.loadedCount = 0;
    tk.zorder.clear();
    tk.modal.clear();
    tk.popup = Popup{};
    tk.queue.clear();
    DefaultSettings();
    for (auto& row : tk.text)
        for (auto& cell : row) cell = Cell{' ', 7, 0};
    tk.cursorRow = tk.cursorCol = 0;
    tk.textFore = 7;
    tk.textBack = 0;
    tk.displayShown = true;
    tk.desktopImage = false;
    tk.havePresented = false;
    tk.dirty = tk.unpresented = tk.fullRepaint = true;
    tk.damage = Damage::Screen();
    tk.composedRows = kAllRows;
    tk.lastPresentMs = 0;
    tk.timersChanged = true;
    tk.nextTimerDue = kNever;
    tk.closeOnStop = -1;
    tk.beforeIdleWait = nullptr;
    tk.idleWaits = 0;
    tk.lastInputAskMs = INT64_MIN;
    tk.inputSignalled = false;
    tk.hookCalls = 0;
    tk.idleLimit = 100'000;
}

// Null for a negative handle, one past the table, or an emptied slot; GetWin turns that into an
// error.
Win* FindWin(Window w) {
    Toolkit& tk = Tk();
    if (w < 0 || size_t(w) >= tk.windows.size()) return nullptr;
    return tk.windows[size_t(w)].get();
}

Win& GetWin(Window w) {
    Win* win = FindWin(w);
    if (!win) throw Error(kErrIllegalFunctionCall, "window not loaded");
    return *win;
}

Control& GetCtl(Ctl c) {
    Win& w = GetWin(c.window);
    if (c.number < 0 || size_t(c.number) >= w.controls.size())
        throw Error(kErrIllegalFunctionCall, "no control number " + std::to_string(c.number));
    return w.controls[size_t(c.number)];
}

// The newest modal window that is still loaded and shown wins: with modal {2, 5} and 5 hidden, it
// is 2. Without one, the front window gets the input.
Win* InputTarget() {
    Toolkit& tk = Tk();
    for (auto it = tk.modal.rbegin(); it != tk.modal.rend(); ++it) {
        Win* w = FindWin(*it);
        if (w && w->shown) return w;
    }
    if (tk.zorder.empty()) return nullptr;
    return FindWin(tk.zorder.back());
}

bool IsActive(const Win& w) {
    const Toolkit& tk = Tk();
    return !tk.zorder.empty() && tk.zorder.back() == w.handle;
}

void RemoveFromZorder(Window w) {
    auto& z = Tk().zorder;
    z.erase(std::remove(z.begin(), z.end(), w), z.end());
}

void BringToFront(Win& w) {
    // Taken out first, so that a handle is never listed twice.
    RemoveFromZorder(w.handle);
    Tk().zorder.push_back(w.handle);
    MarkDirty();
}

int LoadedCount() { return Tk().loadedCount; }

void Discard(Window handle) {
    Toolkit& tk = Tk();
    Win* w = FindWin(handle);
    if (!w) return;
    // Read before the slot is reset, which leaves w dangling. A repeated discard has already
    // returned, so the count drops once per window.
    if (!w->internal) --tk.loadedCount;
    ClosePopupsOf(handle);
    RemoveFromZorder(handle);
    DropEventsOf(handle);
    tk.windows[size_t(handle)].reset();  // the slot stays: handles are not reused
    tk.timersChanged = true;
    MarkDirty();
}

}  // namespace qb::forms::detail

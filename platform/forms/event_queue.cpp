// The event queue: events raised by input, focus changes and timer ticks wait
// here until the event processing runs their handlers, first in, first out.
// Only events that have a handler are queued.
#include <algorithm>

#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {

Handler HandlerFor(const Win& w, int control, Event e) {
    for (const Binding& b : w.bindings)
        if (b.control == control && b.event == e) return b.handler;
    return nullptr;
}

bool HasHandler(const Win& w, int control, Event e) { return static_cast<bool>(HandlerFor(w, control, e)); }

void Post(Window w, int control, Event e, int keyCode, int shift) {
    Win* win = FindWin(w);
    if (!win || !HasHandler(*win, control, e)) return;
    Tk().queue.push_back(Pending{w, control, e, keyCode, shift});
}

bool DispatchQueue() {
    Toolkit& tk = Tk();
    bool ran = false;
    while (!tk.queue.empty()) {
        Pending p = tk.queue.front();
        tk.queue.pop_front();
        Win* w = FindWin(p.window);
        if (!w) continue;
        Handler h = HandlerFor(*w, p.control, p.event);
        if (!h) continue;
        EventArgs args;
        args.keyCode = p.keyCode;
        args.shift = p.shift;
        args.window = p.window;
        args.control = p.control;
        ran = true;
        // The handler may unload its window: its form stays until it returns.
        std::shared_ptr<Form> keep = w->form;
        if (p.event == Event::Timer) RunTimer(p, h, args);
        else h(args);
    }
    return ran;
}

void DropEventsOf(Window w) {
    auto& q = Tk().queue;
    q.erase(std::remove_if(q.begin(), q.end(), [w](const Pending& p) { return p.window == w; }), q.end());
}

}  // namespace qb::forms::detail

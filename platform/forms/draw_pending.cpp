// Drawing outside the event waits: the program's own waits that serve no
// events (the transmit drain, the broadcast pause) would otherwise leave the
// last changes unshown until the next event wait, seconds later.
#include "platform/clock.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {

using namespace detail;

int64_t DrawPending() {
    if (!Tk().started) return kNever;
    int64_t now = clock::NowMs();
    FlushIfDue(now);
    return FlushDeadline(now);
}

void DrawPendingNow() {
    Toolkit& tk = Tk();
    if (!tk.started || !tk.backend) return;
    int64_t now = clock::NowMs();
    // Opens the flush slot; the frame drawn now starts the next interval.
    tk.lastPresentMs = now - kFlushIntervalMs;
    FlushIfDue(now);
}

}  // namespace qb::forms

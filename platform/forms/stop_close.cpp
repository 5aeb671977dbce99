// A stop signal as the close box of one window: the program ends the way
// the operator's close would end it, its report written and the terminal
// given back, and then by the signal.
#include <signal.h>

#include "platform/forms.h"
#include "platform/forms/terminal_signals.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {

void CloseOnStopSignals(Window w) {
    detail::Tk().closeOnStop = w;
    term_signals::DeferStops(true);
}

int StopSignalReceived() { return term_signals::PendingStop(); }
int StopSignalDescriptor() { return term_signals::StopDescriptor(); }

namespace detail {

void CloseForStopSignal(int signal) {
    Window w = Tk().closeOnStop;
    if (w >= 0 && FindWin(w) != nullptr) Unload(w);
    // Still here: no window took it (none named, or its handler kept it
    // open). The signal ends the process as it would have at once.
    Shutdown();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
}

}  // namespace detail
}  // namespace qb::forms

// Start on the real terminal. Kept apart so that programs and tests that only
// run headless never need the terminal backend.
#include <cstdlib>

#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace {

// A handler may end the process with std::exit from anywhere: the terminal
// is still given back.
void RestoreAtExit() {
    detail::Toolkit& tk = detail::Tk();
    if (tk.backend) tk.backend->Stop();
}

}  // namespace

void StartTerminal() {
    // The state object exists before the exit handler is registered, so it
    // is destroyed only after the handler ran.
    detail::Toolkit& tk = detail::Tk();
    if (tk.started) Shutdown();
    static bool registered = false;
    if (!registered) {
        std::atexit(RestoreAtExit);
        registered = true;
    }
    detail::ResetState();
    tk.headless = false;
    detail::Start(MakeTerminalBackend());
}

}  // namespace qb::forms

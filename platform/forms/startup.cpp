// Starting and stopping the toolkit. Starting resets all state (no window
// loaded, default appearance, empty text screen, window display shown).
#include "platform/forms/toolkit_state.h"

namespace qb::forms {

void Shutdown() {
    detail::Toolkit& tk = detail::Tk();
    std::unique_ptr<Backend> backend = std::move(tk.backend);
    tk.started = false;
    tk.headless = false;
    detail::ResetState();
    if (backend) backend->Stop();
}

bool Started() { return detail::Tk().started; }

}  // namespace qb::forms

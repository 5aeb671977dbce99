// Start on the real terminal. Kept apart so that programs and tests that only
// run headless never need the terminal backend.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/forms/backend.h"
#include "platform/forms/terminal_terminfo.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {

// Each reason reads on its own after "quillbeam: "; outside text in it (the
// terminal type) has its control bytes escaped, since it goes to a terminal.
TerminalCheck CheckTerminal() {
    if (!isatty(STDIN_FILENO)) return {"standard input is not a terminal"};
    if (!isatty(STDOUT_FILENO)) return {"standard output is not a terminal"};
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return {"the terminal type is not set (TERM)"};
    const std::string quoted = terminfo::Quoted(term);
    if (!terminfo::Known(term, STDOUT_FILENO)) return {"unknown terminal type " + quoted};
    if (!terminfo::CanPlaceCursor(term, STDOUT_FILENO)) {
        return {"the terminal type " + quoted + " cannot place the cursor"};
    }
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row < kLeastRows || ws.ws_col < kCols)) {
        return {"this terminal is " + SizeText(ws.ws_col, ws.ws_row) + "; the screen needs at least " +
                    SizeText(kCols, kLeastRows),
                true};
    }
    return {};
}

// The terminal backend gives the terminal back at exit itself (terminal_backend.cpp).
void StartTerminal() {
    detail::Toolkit& tk = detail::Tk();
    if (tk.started) Shutdown();
    detail::ResetState();
    tk.headless = false;
    detail::Start(MakeTerminalBackend());
}

}  // namespace qb::forms

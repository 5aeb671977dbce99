// The terminal backend: the 80 x 25 cell screen on a real terminal, written
// with the strings of its terminal description (terminal_terminfo.h,
// terminal_output.h), and the terminal's keys and mouse as toolkit input
// (terminal_input.h). Signals are handled apart (terminal_signals.h).
//
// MakeTerminalBackend() (backend.h) takes the process's terminal: /dev/tty,
// or standard input and output when they are terminals, with the terminal
// type of $TERM. MakeTerminalBackendOn() takes a given terminal descriptor
// instead (tests and benchmarks run it on a pseudo-terminal).
//
// What it does with the terminal:
// - Start switches to the alternate screen, character-at-a-time input without
//   echo (Ctrl-C still interrupts, Ctrl-Z still suspends), keypad and mouse
//   reporting, and hides the cursor. The locale's character type is taken
//   from the environment: in a UTF-8 locale cells show their Unicode glyphs,
//   otherwise the terminal's line-drawing set and ASCII stand-ins. A terminal
//   type that cannot place the cursor is refused.
// - Stop gives everything back as it was (where there is no alternate screen,
//   the terminal is cleared and the cursor left on its last row); so do a
//   normal exit and the signals of terminal_signals.h. Ctrl-Z gives the
//   terminal back while stopped and takes it again on SIGCONT, reporting a
//   Resize so the toolkit presents everything anew.
// - Present writes the cells that differ from `previous` (terminal_output.h),
//   in one write() (nothing at all when nothing changed); with `previous`
//   nullptr, and after a Resize, it clears and redraws the whole terminal.
//   The screen sits centred in a larger terminal. A terminal of 24 rows shows
//   rows 0 to 23; a smaller one (Fits() false) shows a centred notice to
//   enlarge it instead, keys and clicks are dropped while it shows, and the
//   whole screen comes back once the terminal is large enough.
// - InputFd (an epoll descriptor: poll it for POLLIN) is readable whenever
//   ReadInput has something to give: keys, mouse presses, a resize, a resume.
//   The terminal is read only when poll() says it has sent something.
// - Mouse: each left-button press is a click at once (releases are not
//   reported); a second press on the same cell within 500 ms (qb::clock)
//   comes with doubleClick set. Presses outside the 80 x 25 screen are dropped.
// - End of file or an error reading the terminal: it has gone away; nothing
//   is read or drawn any more and the hang-up action runs (by default SIGHUP
//   to the process, which ends it the way a hang-up does).
// - A process forked from the program never touches the terminal: its exit
//   and its signals leave the parent's screen alone.
//
// One backend holds the terminal at a time: starting a second one while
// another is started raises qb::Error 5. A terminal that cannot be opened,
// whose type is unknown or cannot place the cursor raises qb::Error 68 with
// the reason.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// forms.h first: its Kind::Frame would otherwise shadow the Frame type of
// backend.h (a -Wshadow warning in every file including both that way).
#include "platform/forms.h"
#include "platform/forms/backend.h"

namespace qb::forms {

struct TerminalOptions {
    // Terminal descriptor to use, both ways; not closed by the backend. -1:
    // the process's terminal.
    int fd = -1;
    // Terminal type; empty: $TERM.
    std::string termName;
    // How bytes reach the terminal; empty: write(2). A program that wants to
    // see or count the terminal's traffic wraps it.
    std::function<ssize_t(int fd, const void* bytes, size_t count)> write;
    // What is done once the terminal has gone away; empty: SIGHUP to the
    // process.
    std::function<void()> hangUp;
};

class TerminalBackend : public Backend {
public:
    // Whether cells are drawn as Unicode glyphs (a UTF-8 locale).
    virtual bool UnicodeGlyphs() = 0;
    // The colours the terminal offers: 0 (monochrome), 8 or 16.
    virtual int ColorDepth() = 0;
};

std::unique_ptr<TerminalBackend> MakeTerminalBackendOn(const TerminalOptions& options);

}  // namespace qb::forms

// The terminal backend: the 80 x 25 cell screen on a real terminal through
// ncursesw, and the terminal's keys and mouse as toolkit input.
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
//   otherwise the terminal's line-drawing set and ASCII stand-ins.
// - Stop gives everything back as it was; so do a normal exit, SIGINT,
//   SIGTERM, SIGHUP, SIGQUIT and the fatal signals (SIGSEGV, SIGBUS, SIGFPE,
//   SIGILL, SIGABRT), which then take their previous action. Ctrl-Z gives the
//   terminal back while stopped and takes it again on SIGCONT, reporting a
//   Resize so the toolkit presents everything anew.
// - Present writes only the cells that differ from what it showed last, in
//   one write() (nothing at all when nothing changed); with `previous`
//   nullptr, and after a Resize, it clears and redraws the whole terminal.
//   The screen sits centred in a larger terminal, the blank around it in the
//   terminal's own colours; a smaller one shows what fits.
// - InputFd (an epoll descriptor: poll it for POLLIN) is readable whenever
//   ReadInput has something to give: keys, mouse presses, a resize, a resume.
// - Mouse: each left-button press is a click at once (releases are not
//   reported); a second press on the same cell within 500 ms (qb::clock)
//   comes with doubleClick set. Presses outside the 80 x 25 screen are dropped.
// - A process forked from the program never touches the terminal: its exit
//   and its signals leave the parent's screen alone.
// - BytesWritten counts every byte sent to the terminal (those of Start and
//   Stop through the kernel's per-thread I/O counts, 0 where /proc lacks them).
//
// One backend holds the terminal at a time: starting a second one while
// another is started raises qb::Error 5. A terminal that cannot be opened
// or whose type is unknown raises qb::Error 68 with the reason.
#pragma once

#include <cstdint>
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
};

class TerminalBackend : public Backend {
public:
    // write() calls made to the terminal so far: one for each Present that
    // changed anything (none for one that did not).
    virtual uint64_t WriteCalls() = 0;
    // Whether cells are drawn as Unicode glyphs (a UTF-8 locale).
    virtual bool UnicodeGlyphs() = 0;
    // The colours the terminal offers: 0 (monochrome), 8 or 16.
    virtual int ColorDepth() = 0;
};

std::unique_ptr<TerminalBackend> MakeTerminalBackendOn(const TerminalOptions& options);

}  // namespace qb::forms

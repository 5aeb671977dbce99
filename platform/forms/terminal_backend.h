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
// - Present writes only the cells that differ from what it showed last and
//   flushes once; the screen sits centred in a larger terminal.
// - InputFd is readable whenever ReadInput has something to give (keys,
//   mouse, a resize, a resume); after a Resize the next Present redraws the
//   whole terminal.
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
    // write() calls made to the terminal so far: one per Present whose
    // changes fit the output buffer of the curses library (about a screen
    // of plain cells).
    virtual uint64_t WriteCalls() = 0;
    // Whether cells are drawn as Unicode glyphs (a UTF-8 locale).
    virtual bool UnicodeGlyphs() = 0;
    // The colours the terminal offers: 0 (monochrome), 8 or 16.
    virtual int ColorDepth() = 0;
};

std::unique_ptr<TerminalBackend> MakeTerminalBackendOn(const TerminalOptions& options);

}  // namespace qb::forms

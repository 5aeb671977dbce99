// Signal handling of the terminal backend: the terminal is given back on
// every way the process can stop, from async-signal-safe code only (write
// and tcsetattr with state prepared beforehand).
//
// While installed:
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT: leave the terminal as found, then let
//   the signal take its previous action (the default ends the process). A
//   previous handler that returns gets the terminal taken again. Signals the
//   process ignored at installation stay ignored.
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: leave the terminal, put the
//   previous action back and let the fault happen again under it.
// - SIGTSTP: leave the terminal and stop; on continuing, take it again.
// - SIGCONT: take the terminal again if it was left; wake byte 'C'.
// - SIGWINCH: wake byte 'W'.
// Wake bytes are written to the wake descriptor (non-blocking pipe).
#pragma once

#include <termios.h>

#include <string_view>

namespace qb::forms::term_signals {

constexpr char kWakeResize = 'W';
constexpr char kWakeResume = 'C';

// Install the handlers for a terminal on `ttyFd`: `original` is how the
// terminal was found, `program` how the backend sets it.
void Install(int ttyFd, int wakeFd, const termios& original, const termios& program);
// How the backend sets the terminal, once it has set it up.
void SetProgramMode(const termios& program);
// Put the previous actions back.
void Uninstall();
bool Installed();

// Bytes written when the terminal is left (attributes off, mouse and keypad
// off, cursor shown, normal screen) and when it is taken again. Copied with
// the signals blocked, so a handler never sees half of an update.
void SetSequences(std::string_view enter, std::string_view leave);

}  // namespace qb::forms::term_signals

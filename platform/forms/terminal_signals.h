// Signal handling of the terminal backend: the terminal is given back on
// every way the process can stop, from async-signal-safe code only (write
// and tcsetattr with state prepared beforehand).
//
// While installed:
// - SIGINT, SIGTERM and SIGHUP, once DeferStops is on: the first one is
//   only recorded (PendingStop) and wakes the backend with byte 'S', so the
//   program ends by its own way out and then by the signal; a second one is
//   taken as below.
// - Every signal whose default action ends the process, the faults below
//   aside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
//   SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGPWR,
//   SIGSTKFLT, SIGIO (SIGPOLL), SIGRTMIN to SIGRTMAX): leave the terminal as
//   found, drop the open serial lines'
//   DTR and RTS, then end by the same signal under its default action, so
//   the parent sees what ended the program. Only signals at their default
//   action are taken: one the process ignores or handles itself (a stop
//   request, a profiler's tick) does not end it and is left alone.
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: leave the terminal, drop the
//   lines, put the previous action back and let the fault happen again
//   under it (a memory checker's handler still reports it).
// - SIGTSTP: leave the terminal and stop; on continuing, take it again.
// - SIGCONT: take the terminal again if it was left; wake byte 'C'.
// - SIGWINCH: wake byte 'W'.
// Wake bytes are written to the wake descriptor (non-blocking pipe).
//
// SIGPIPE comes only from a pipe or stream socket written as a stream
// (standard output whose reader went away, a trace file that is a FIFO): the
// network ports send with MSG_NOSIGNAL and see a broken connection as an
// error instead, and a terminal reports a hang-up, never SIGPIPE.
#pragma once

#include <termios.h>

#include <string_view>

namespace qb::forms::term_signals {

constexpr char kWakeResize = 'W';
constexpr char kWakeResume = 'C';
constexpr char kWakeStop = 'S';

// Install the handlers for a terminal on `ttyFd`: `original` is how the
// terminal was found, `program` how the backend sets it.
void Install(int ttyFd, int wakeFd, const termios& original, const termios& program);
// How the backend sets the terminal, once it has set it up.
void SetProgramMode(const termios& program);
// Put the previous actions back.
void Uninstall();
bool Installed();

// On: the first SIGINT, SIGTERM or SIGHUP is recorded and wakes the backend
// instead of ending the process. Off again at the next Install.
void DeferStops(bool on);
// The stop signal recorded, 0 before one came.
int PendingStop();
// Readable once a stop signal has been recorded (and from then on); -1 while
// stops are not deferred.
int StopDescriptor();

// Bytes written when the terminal is left (attributes off, mouse and keypad
// off, cursor shown, normal screen) and when it is taken again. Copied with
// the signals blocked, so a handler never sees half of an update.
void SetSequences(std::string_view enter, std::string_view leave);

}  // namespace qb::forms::term_signals

#include "platform/common/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/ending_signals.h"

namespace qb {
namespace {

// What the handlers record and what Install saves to give back. A signal
// handler is given no argument, so this record is namespace-scope state,
// kept here in the platform layer, and the front end above holds none; the
// handlers touch only its sig_atomic_t fields and the pipe's write end.
struct StopSignalState {
    volatile sig_atomic_t count = 0;
    volatile sig_atomic_t last = 0;
    volatile sig_atomic_t ending = 0;  // the first ending signal, 0 for none
    int pipe[2] = {-1, -1};            // readable once a signal was recorded
    struct sigaction old[NSIG]{};
    bool ours[NSIG]{};
    struct sigaction oldPipe {};
    bool installed = false;
};
StopSignalState g;

void Wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(g.pipe[1], &byte, 1);
}

// Async-signal-safe: counts and wakes, nothing more.
void OnStopSignal(int signal) {
    int saved = errno;
    g.count = g.count + 1;
    g.last = signal;
    Wake();
    errno = saved;
}

// The main flow ends the run, writes its report and then ends by the signal.
void OnEndingSignal(int signal) {
    int saved = errno;
    if (g.ending == 0) g.ending = signal;
    Wake();
    errno = saved;
}

void Take(int signal, void (*handler)(int), bool onlyAtDefault) {
    struct sigaction was {};
    sigaction(signal, nullptr, &was);
    // One the process ignores or handles itself does not end it: left alone.
    if (onlyAtDefault && ((was.sa_flags & SA_SIGINFO) || was.sa_handler != SIG_DFL)) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal, &sa, &g.old[signal]);
    g.ours[signal] = true;
}

}  // namespace

void InstallStopSignals() {
    if (g.installed) return;
    // Counted afresh: a signal an earlier view acted on is no request to
    // stop this run.
    g.count = 0;
    g.last = 0;
    g.ending = 0;
    if (pipe2(g.pipe, O_NONBLOCK | O_CLOEXEC) != 0) g.pipe[0] = g.pipe[1] = -1;
    for (bool& ours : g.ours) ours = false;
    // INT, TERM and HUP stop the run; every other ending signal but PIPE
    // (ignored below: a write error says it) ends it from the main flow.
    ForEachEndingSignal([](int s) {
        if (IsStopSignal(s)) Take(s, OnStopSignal, false);
        else if (s != SIGPIPE) Take(s, OnEndingSignal, true);
    });
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g.oldPipe);
    g.installed = true;
}

void RemoveStopSignals() {
    if (!g.installed) return;
    for (int s = 1; s < NSIG; ++s) {
        if (g.ours[s]) sigaction(s, &g.old[s], nullptr);
        g.ours[s] = false;
    }
    sigaction(SIGPIPE, &g.oldPipe, nullptr);
    for (int& fd : g.pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    g.installed = false;
}

int StopSignalCount() { return g.count; }
int LastStopSignal() { return g.last; }
int EndingSignalReceived() { return g.ending; }
int StopSignalDescriptor() { return g.pipe[0]; }

void DrainStopSignalDescriptor() {
    char bytes[64];
    while (g.pipe[0] >= 0 && read(g.pipe[0], bytes, sizeof bytes) > 0) {}
}

}  // namespace qb

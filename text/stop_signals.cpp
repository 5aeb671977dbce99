#include "text/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qb::text {
namespace {

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process, the faults of an
// instruction aside (they cannot wait for the main flow). SIGPOLL is SIGIO;
// the real-time signals follow in ForEachSignal.
constexpr int kEnding[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGXFSZ, SIGSYS,  SIGTRAP, SIGPWR,  SIGSTKFLT, SIGIO};

volatile sig_atomic_t gCount = 0;
volatile sig_atomic_t gLast = 0;
volatile sig_atomic_t gEnding = 0;  // the first ending signal, 0 for none
int gPipe[2] = {-1, -1};
struct sigaction gOld[NSIG];
bool gOurs[NSIG];
struct sigaction gOldPipe;
bool gInstalled = false;

template <class Each>
void ForEachEnding(Each each) {
    for (int s : kEnding) each(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
}

void Wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(gPipe[1], &byte, 1);
}

// Async-signal-safe: counts and wakes, nothing more.
void OnStopSignal(int signal) {
    int saved = errno;
    gCount = gCount + 1;
    gLast = signal;
    Wake();
    errno = saved;
}

// The main flow ends the run, writes its report and then ends by the signal.
void OnEndingSignal(int signal) {
    int saved = errno;
    if (gEnding == 0) gEnding = signal;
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
    sigaction(signal, &sa, &gOld[signal]);
    gOurs[signal] = true;
}

}  // namespace

void InstallStopSignals() {
    if (gInstalled) return;
    // Counted afresh: a signal an earlier view acted on is no request to
    // stop this run.
    gCount = 0;
    gLast = 0;
    gEnding = 0;
    if (pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) gPipe[0] = gPipe[1] = -1;
    for (bool& ours : gOurs) ours = false;
    for (int s : kStops) Take(s, OnStopSignal, false);
    ForEachEnding([](int s) { Take(s, OnEndingSignal, true); });
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &gOldPipe);
    gInstalled = true;
}

void RemoveStopSignals() {
    if (!gInstalled) return;
    for (int s = 1; s < NSIG; ++s) {
        if (gOurs[s]) sigaction(s, &gOld[s], nullptr);
        gOurs[s] = false;
    }
    sigaction(SIGPIPE, &gOldPipe, nullptr);
    for (int& fd : gPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    gInstalled = false;
}

int StopSignalCount() { return gCount; }
int LastStopSignal() { return gLast; }
int EndingSignalReceived() { return gEnding; }
int StopSignalDescriptor() { return gPipe[0]; }

void DrainStopSignalDescriptor() {
    char bytes[64];
    while (gPipe[0] >= 0 && read(gPipe[0], bytes, sizeof bytes) > 0) {}
}

}  // namespace qb::text

/*
 * Turns SIGINT, SIGTERM and SIGHUP into a counter plus a byte in a pipe, so that a poll on the
 * read end wakes and ordinary code can react outside the handler. The state is shared by the whole
 * process, so one installation exists at a time and a second install does nothing until the first
 * is removed.
 */
#include "text/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qb::text {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t gCount = 0;
volatile sig_atomic_t gLast = 0;
int gPipe[2] = {-1, -1};
struct sigaction gOld[3];
struct sigaction gOldPipe;
bool gInstalled = false;

// Async-signal-safe: counts and wakes, nothing more.
void OnStopSignal(int signal) {
    int saved = errno;
    gCount = gCount + 1;
    gLast = signal;
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void InstallStopSignals() {
    if (gInstalled) return;
    // Counted afresh: a signal an earlier view acted on is no request to
    // stop this run.
    gCount = 0;
    gLast = 0;
    // Non-blocking at both ends: a full pipe cannot hang the handler, and draining stops when it
    // is empty. Without a pipe the signals are still counted.
    if (pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) gPipe[0] = gPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &gOld[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &gOldPipe);
    gInstalled = true;
}

void RemoveStopSignals() {
    if (!gInstalled) return;
    // Handlers go back before the pipe closes, so OnStopSignal cannot write to a closed
    // descriptor.
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gOld[i], nullptr);
    sigaction(SIGPIPE, &gOldPipe, nullptr);
    for (int& fd : gPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    gInstalled = false;
}

int StopSignalCount() { return gCount; }
int LastStopSignal() { return gLast; }
int StopSignalDescriptor() { return gPipe[0]; }

void DrainStopSignalDescriptor() {
    char bytes[64];
    while (gPipe[0] >= 0 && read(gPipe[0], bytes, sizeof bytes) > 0) {}
}

}  // namespace qb::text

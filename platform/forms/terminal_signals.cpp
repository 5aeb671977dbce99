#include "platform/forms/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/common/ending_signals.h"
#include "platform/forms.h"

namespace qb::forms::term_signals {
namespace {

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kOthers[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr size_t kMaxSequence = 512;

struct Sequence {
    char bytes[kMaxSequence];
    size_t length;
};

// Everything a handler reads. Written only with the signals blocked, or
// before the handlers are installed.
struct State {
    volatile sig_atomic_t installed = 0;
    void (*volatile lastAction)() = nullptr;  // set before the handlers can run
    pid_t owner = 0;  // a forked child leaves its parent's terminal alone
    volatile sig_atomic_t left = 0;  // a handler has given the terminal back
    volatile sig_atomic_t deferStops = 0;
    volatile sig_atomic_t pendingStop = 0;  // the first stop signal while deferred
    int stopPipe[2] = {-1, -1};  // readable once a stop signal was recorded
    int ttyFd = -1;
    int wakeFd = -1;
    termios original{};
    termios program{};
    // Two copies of each sequence; `current` names the one handlers use.
    Sequence enter[2]{};
    Sequence leave[2]{};
    volatile sig_atomic_t current = 0;
    struct sigaction previous[NSIG]{};
    bool ours[NSIG]{};
};
// A signal handler is given no argument, so what it reads lives here, in a
// plain object set up before the handlers are installed; it is not in the
// toolkit's state, whose first use runs a constructor, which a handler may
// not do.
State g;

void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= size_t(n);
    }
}

void Wake(char what) {
    if (g.wakeFd >= 0) {
        ssize_t n = write(g.wakeFd, &what, 1);
        (void)n;  // a full pipe already holds a wake-up
    }
}

bool Mine() { return g.installed && getpid() == g.owner; }

// Give the terminal back as it was found.
void Leave() {
    if (g.left) return;
    const Sequence& s = g.leave[g.current];
    WriteAll(g.ttyFd, s.bytes, s.length);
    tcsetattr(g.ttyFd, TCSADRAIN, &g.original);
    g.left = 1;
}

// Take the terminal again after Leave and ask for a full repaint.
void Enter() {
    if (g.left) {
        tcsetattr(g.ttyFd, TCSADRAIN, &g.program);
        const Sequence& s = g.enter[g.current];
        WriteAll(g.ttyFd, s.bytes, s.length);
        g.left = 0;
    }
    Wake(kWakeResume);
}

bool IsFunction(const struct sigaction& sa) {
    if (sa.sa_flags & SA_SIGINFO) return sa.sa_sigaction != nullptr;
    return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN && sa.sa_handler != nullptr;
}

void CallPrevious(int sig, siginfo_t* info, void* context) {
    const struct sigaction& sa = g.previous[sig];
    if (!IsFunction(sa)) return;
    if (sa.sa_flags & SA_SIGINFO) {
        sa.sa_sigaction(sig, info, context);
    } else {
        sa.sa_handler(sig);
    }
}

void Unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Deliver `sig` again under the action that was there before ours; the
// default action of most of these ends (or stops) the process right here.
void PassOn(int sig, const struct sigaction& action) {
    sigaction(sig, &action, nullptr);
    raise(sig);
    Unblock(sig);
}

void OnEnding(int sig, siginfo_t*, void*);
void OnFatal(int sig, siginfo_t*, void*);
void OnStop(int sig, siginfo_t*, void*);
void OnContinue(int sig, siginfo_t*, void*);
void OnResize(int sig, siginfo_t*, void*);

void InstallOurs(int sig, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction sa {};
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    // A handler is not interrupted by another one of these.
    ForEachEndingSignal([&](int s) { sigaddset(&sa.sa_mask, s); });
    sigaddset(&sa.sa_mask, SIGTSTP);
    sigaddset(&sa.sa_mask, SIGWINCH);
    sigaction(sig, &sa, nullptr);
}

// The last thing the process does before the signal ends it: the terminal and
// the serial lines as they were before the program took them.
void GiveBack() {
    if (!Mine()) return;
    Leave();
    if (void (*action)() = g.lastAction) action();
}

void OnEnding(int sig, siginfo_t*, void*) {
    // The first stop is the program's to act on; it wakes the backend.
    if (IsStopSignal(sig) && g.deferStops && g.pendingStop == 0 && g.wakeFd >= 0 && Mine()) {
        int savedErrno = errno;
        g.pendingStop = sig;
        Wake(kWakeStop);
        if (g.stopPipe[1] >= 0) {
            ssize_t n = write(g.stopPipe[1], "S", 1);
            (void)n;  // a full pipe is readable already
        }
        errno = savedErrno;
        return;
    }
    GiveBack();
    PassOn(sig, g.previous[sig]);  // the default action: ends the process here
}

void OnFatal(int sig, siginfo_t* info, void*) {
    GiveBack();
    if (info == nullptr || info->si_code <= 0) {
        // Sent by kill() or raise() (abort() among them): send it again.
        PassOn(sig, g.previous[sig]);
        return;
    }
    // A fault of an instruction: returning runs it again, and the fault then
    // meets the previous action (the default, or a checker's own handler).
    sigaction(sig, &g.previous[sig], nullptr);
}

void OnStop(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    if (Mine()) Leave();
    if (IsFunction(g.previous[sig])) {
        CallPrevious(sig, info, context);
    } else {
        struct sigaction stop {};
        stop.sa_handler = SIG_DFL;
        sigemptyset(&stop.sa_mask);
        PassOn(sig, stop);  // stops here until SIGCONT
        InstallOurs(sig, OnStop);
    }
    if (Mine()) Enter();
    errno = savedErrno;
}

void OnContinue(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    if (Mine()) Enter();
    CallPrevious(sig, info, context);
    errno = savedErrno;
}

void OnResize(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    if (Mine()) Wake(kWakeResize);
    CallPrevious(sig, info, context);
    errno = savedErrno;
}

void Copy(Sequence& to, std::string_view from) {
    size_t n = from.size() < kMaxSequence ? from.size() : 0;  // never a cut sequence
    std::memcpy(to.bytes, from.data(), n);
    to.length = n;
}

}  // namespace

void Install(int ttyFd, int wakeFd, const termios& original, const termios& program) {
    if (g.installed) Uninstall();
    g.ttyFd = ttyFd;
    g.wakeFd = wakeFd;
    g.original = original;
    g.program = program;
    g.left = 0;
    g.deferStops = 0;
    g.pendingStop = 0;
    g.owner = getpid();
    g.current = 0;
    g.enter[0].length = g.leave[0].length = 0;
    for (bool& o : g.ours) o = false;
    g.installed = 1;

    // When a signal is taken, by what it does at installation.
    enum class When { AtDefault, UnlessIgnored, Always };
    auto take = [](int sig, void (*handler)(int, siginfo_t*, void*), When when) {
        sigaction(sig, nullptr, &g.previous[sig]);
        const struct sigaction& was = g.previous[sig];
        bool plain = !(was.sa_flags & SA_SIGINFO);
        if (when == When::AtDefault && !(plain && was.sa_handler == SIG_DFL)) return;
        if (when == When::UnlessIgnored && plain && was.sa_handler == SIG_IGN) return;
        g.ours[sig] = true;
        InstallOurs(sig, handler);
    };
    ForEachEndingSignal([&](int s) { take(s, OnEnding, When::AtDefault); });
    for (int s : kFatal) take(s, OnFatal, When::Always);
    take(SIGTSTP, OnStop, When::UnlessIgnored);
    take(SIGCONT, OnContinue, When::Always);
    take(SIGWINCH, OnResize, When::Always);
}

void Uninstall() {
    if (!g.installed) return;
    g.installed = 0;
    auto give = [](int sig) {
        if (g.ours[sig]) sigaction(sig, &g.previous[sig], nullptr);
        g.ours[sig] = false;
    };
    ForEachEndingSignal(give);
    for (int s : kFatal) give(s);
    for (int s : kOthers) give(s);
    g.wakeFd = -1;
}

bool Installed() { return g.installed != 0; }

void DeferStops(bool on) {
    if (on && g.stopPipe[0] < 0 && pipe2(g.stopPipe, O_NONBLOCK | O_CLOEXEC) != 0) g.stopPipe[0] = g.stopPipe[1] = -1;
    g.deferStops = on ? 1 : 0;
}
int StopDescriptor() { return g.stopPipe[0]; }
int PendingStop() { return g.pendingStop; }

void SetProgramMode(const termios& program) {
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    g.program = program;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void SetSequences(std::string_view enter, std::string_view leave) {
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    int next = 1 - g.current;
    Copy(g.enter[next], enter);
    Copy(g.leave[next], leave);
    g.current = next;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace qb::forms::term_signals

namespace qb::forms {

void SetSignalLastAction(void (*action)()) { term_signals::g.lastAction = action; }

}  // namespace qb::forms

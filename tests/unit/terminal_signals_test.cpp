// The terminal's signal handlers on their own, on a pseudo-terminal: every
// signal whose default action ends the process gives the terminal back and
// then ends the process by that same signal; one the process ignores or
// handles itself is left to it.
#include "platform/forms/terminal_signals.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/forms.h"
#include "support/pty_pair.h"

namespace {

namespace term_signals = qb::forms::term_signals;

constexpr int kWaitMs = 3000;  // bound of every wait for the child
constexpr const char* kEnter = "<enter>";
constexpr const char* kLeave = "<leave>";

// How the child meets its signal.
enum class How {
    Sent,        // the parent sends it
    BrokenPipe,  // the child writes to a pipe nobody reads
};

// What the signal does when the handlers are installed.
enum class Before { Default, Ignored, Handled };

struct Case {
    const char* name;
    int signal;
    How how = How::Sent;
    Before before = Before::Default;
};

void Noted(int) {}

// The child's last action (the program drops its serial lines there) writes
// to a pipe the parent reads: async-signal-safe, as the action must be.
int gLastActionFd = -1;
void WriteLastAction() {
    ssize_t n = write(gLastActionFd, "L", 1);
    (void)n;
}

// The child: the handlers installed on the pty's slave in the program's mode
// (raw), the signal as the case says when they went in; writes 'R' to `ready` once
// it waits for the signal.
[[noreturn]] void RunChild(const std::string& slave, int ready, int lastAction, const Case& c) {
    gLastActionFd = lastAction;
    qb::forms::SetSignalLastAction(&WriteLastAction);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = c.before == Before::Ignored ? SIG_IGN : c.before == Before::Handled ? Noted : SIG_DFL;
    sigaction(c.signal, &sa, nullptr);
    int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios original{};
    if (tty < 0 || tcgetattr(tty, &original) != 0) _exit(3);
    // Found as a shell leaves it (the pair starts raw).
    original.c_lflag |= ICANON | ECHO | ISIG;
    original.c_oflag |= OPOST;
    tcsetattr(tty, TCSANOW, &original);
    termios program = original;
    cfmakeraw(&program);
    term_signals::Install(tty, -1, original, program);
    term_signals::SetSequences(kEnter, kLeave);
    tcsetattr(tty, TCSADRAIN, &program);
    if (write(tty, kEnter, std::strlen(kEnter)) < 0) _exit(3);
    if (c.how == How::BrokenPipe) {
        int p[2];
        if (pipe(p) != 0) _exit(3);
        close(p[0]);
        if (write(ready, "R", 1) != 1) _exit(3);
        ssize_t n = write(p[1], "x", 1);
        _exit(n < 0 && errno == EPIPE ? 0 : 4);  // still here: the write failed instead
    }
    // Held back until the wait, so that it cannot come just before it.
    sigset_t held, waiting;
    sigemptyset(&held);
    sigaddset(&held, c.signal);
    sigprocmask(SIG_BLOCK, &held, &waiting);
    if (write(ready, "R", 1) != 1) _exit(3);
    // A signal left to the process ends the wait; ours end the process.
    sigdelset(&waiting, c.signal);
    sigsuspend(&waiting);
    _exit(0);
}

// Waits for the child's end; a child that overruns the bound is killed.
int WaitEnd(pid_t pid) {
    int status = 0;
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd p{pidfd, POLLIN, 0};
    if (pidfd < 0 || poll(&p, 1, kWaitMs) <= 0) kill(pid, SIGKILL);
    if (pidfd >= 0) close(pidfd);
    waitpid(pid, &status, 0);
    return status;
}

bool WaitReady(int ready) {
    pollfd p{ready, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, kWaitMs) == 1 && read(ready, &c, 1) == 1 && c == 'R';
}

struct Ending {
    int status = 0;
    std::string written;  // what the child wrote to its terminal
    termios modes{};      // the terminal's modes after it
    bool lastAction = false;  // the last action ran
};

Ending RunCase(const Case& c) {
    qb::test::PtyPair pty;
    Ending e;
    int ready[2], last[2];
    if (pipe(ready) != 0) return e;
    if (pipe2(last, O_NONBLOCK) != 0) return e;
    pid_t pid = fork();
    if (pid == 0) RunChild(pty.slavePath(), ready[1], last[1], c);
    if (WaitReady(ready[0]) && c.how == How::Sent) kill(pid, c.signal);
    e.status = WaitEnd(pid);
    char byte = 0;
    e.lastAction = read(last[0], &byte, 1) == 1 && byte == 'L';
    for (int fd : {ready[0], ready[1], last[0], last[1]}) close(fd);
    e.written = pty.ReadAvailable();
    e.modes = pty.Settings();
    return e;
}

std::string Describe(int status) {
    if (WIFSIGNALED(status)) return std::string("ended by ") + sigabbrev_np(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

const Case kEndingSignals[] = {
    {"SIGINT", SIGINT},       {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
    {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM}, {"SIGPIPE sent", SIGPIPE},
    {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},     {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ},
    {"SIGSYS", SIGSYS},       {"SIGTRAP", SIGTRAP},     {"SIGPWR", SIGPWR},   {"SIGSTKFLT", SIGSTKFLT},
    {"SIGPOLL", SIGIO},
    {"SIGRTMIN", SIGRTMIN},   {"SIGRTMIN+1", SIGRTMIN + 1}, {"SIGRTMAX", SIGRTMAX},
    {"a broken pipe", SIGPIPE, How::BrokenPipe},
};

TEST(TerminalSignalHandlers, EveryEndingSignalGivesTheTerminalBackAndEndsTheProcessByItself) {
    for (const Case& c : kEndingSignals) {
        SCOPED_TRACE(c.name);
        const Ending e = RunCase(c);
        EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == c.signal) << Describe(e.status);
        const std::size_t left = e.written.rfind(kLeave);
        EXPECT_NE(left, std::string::npos) << "written: " << e.written;
        EXPECT_LT(e.written.rfind(kEnter), left) << "written: " << e.written;
        // Back in the modes it was found in: lines, echo and signal keys.
        EXPECT_NE(e.modes.c_lflag & ICANON, 0u);
        EXPECT_NE(e.modes.c_lflag & ECHO, 0u);
        EXPECT_NE(e.modes.c_lflag & ISIG, 0u);
        EXPECT_NE(e.modes.c_oflag & OPOST, 0u);
        EXPECT_TRUE(e.lastAction) << "the last action (the serial lines' drop) did not run";
    }
}

// Ignored, or with a handler of the process's own (a stop request, a
// profiler's tick), the signal does not end the process: the terminal stays
// the program's and the process goes on.
TEST(TerminalSignalHandlers, ASignalTheProcessIgnoresOrHandlesIsLeftToIt) {
    const Case cases[] = {
        {"SIGTERM handled", SIGTERM, How::Sent, Before::Handled},
        {"SIGUSR1 handled", SIGUSR1, How::Sent, Before::Handled},
        {"SIGPROF handled", SIGPROF, How::Sent, Before::Handled},
        {"a broken pipe, SIGPIPE handled", SIGPIPE, How::BrokenPipe, Before::Handled},
        {"a broken pipe, SIGPIPE ignored", SIGPIPE, How::BrokenPipe, Before::Ignored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending e = RunCase(c);
        EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << Describe(e.status);
        EXPECT_EQ(e.written.find(kLeave), std::string::npos) << "written: " << e.written;
        EXPECT_EQ(e.modes.c_lflag & ICANON, 0u) << "the terminal was given back";
        EXPECT_FALSE(e.lastAction);
    }
}

// With stops deferred (the window closes on them), the first SIGINT, SIGTERM
// or SIGHUP only records itself and wakes the backend; the process goes on
// holding the terminal. A second one ends it at once, the terminal given back.
TEST(TerminalSignalHandlers, ADeferredStopWakesTheProgramAndASecondEndsIt) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        qb::test::PtyPair pty;
        int wake[2], report[2];
        ASSERT_EQ(pipe2(wake, O_NONBLOCK), 0);
        ASSERT_EQ(pipe(report), 0);
        pid_t pid = fork();
        if (pid == 0) {
            int tty = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
            termios original{};
            if (tty < 0 || tcgetattr(tty, &original) != 0) _exit(3);
            original.c_lflag |= ICANON | ECHO | ISIG;
            tcsetattr(tty, TCSANOW, &original);
            termios program = original;
            cfmakeraw(&program);
            term_signals::Install(tty, wake[1], original, program);
            term_signals::SetSequences(kEnter, kLeave);
            term_signals::DeferStops(true);
            tcsetattr(tty, TCSADRAIN, &program);
            // Tells the parent what the first signal left: the wake byte, the
            // recorded signal, the stop descriptor readable.
            pollfd p{wake[0], POLLIN, 0};
            if (write(report[1], "R", 1) != 1) _exit(3);
            while (poll(&p, 1, kWaitMs) < 0 && errno == EINTR) {}
            char byte = 0;
            bool woken = read(wake[0], &byte, 1) == 1 && byte == term_signals::kWakeStop;
            pollfd stop{term_signals::StopDescriptor(), POLLIN, 0};
            bool readable = poll(&stop, 1, 0) == 1;
            char got[3] = {woken ? 'W' : '-', term_signals::PendingStop() == sig ? 'P' : '-', readable ? 'D' : '-'};
            if (write(report[1], got, 3) != 3) _exit(3);
            for (;;) pause();  // the second signal ends the process
        }
        char byte = 0;
        pollfd p{report[0], POLLIN, 0};
        ASSERT_TRUE(poll(&p, 1, kWaitMs) == 1 && read(report[0], &byte, 1) == 1);
        kill(pid, sig);
        char got[4] = {};
        ASSERT_TRUE(poll(&p, 1, kWaitMs) == 1 && read(report[0], got, 3) == 3);
        EXPECT_STREQ(got, "WPD") << "W: woken with 'S', P: the signal recorded, D: the stop descriptor readable";
        EXPECT_EQ(pty.ReadAvailable().find(kLeave), std::string::npos) << "the first stop gave the terminal back";
        kill(pid, sig);
        const int status = WaitEnd(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << Describe(status);
        EXPECT_NE(pty.ReadAvailable().find(kLeave), std::string::npos);
        EXPECT_NE(pty.Settings().c_lflag & ICANON, 0u);
        for (int fd : {wake[0], wake[1], report[0], report[1]}) close(fd);
    }
}

}  // namespace

/*
 * Runs a child program with its output captured in scratch files and waits on it with bounded
 * sleeps. Start spawns the child and, where the kernel offers it, opens a process descriptor that
 * turns readable when the child ends. The waiting methods loop over Reap, which collects the exit
 * status once, and Sleep, which polls that descriptor together with an optional inotify watch.
 * pid_ and status_ carry the state between them: a pid above 0 without a status means a child that
 * still has to be reaped.
 */
#include "support/detached_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qb::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Without a process descriptor (or a watch on standard error), how often a
// wait looks whether the program has ended (or written).
constexpr int kFallbackSliceMs = 20;

// Capped at a minute so the count fits poll's int. Callers loop, so a deadline 90 s away just
// takes more than one poll.
int MsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 60'000 ? 60'000 : static_cast<int>(left);
}

int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

DetachedProgram::~DetachedProgram() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        // Retried on EINTR, so that a signal to this process does not leave the killed child as a
        // zombie.
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
    }
    if (pidFd_ >= 0) ::close(pidFd_);
}

bool DetachedProgram::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const std::string& workDir) {
    if (pid_ > 0) {
        error_ = "the program has already been started";
        return false;
    }
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = ::open(dir_.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || err < 0) {
        error_ = std::string("cannot set up the program's files: ") + std::strerror(errno);
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
        return false;
    }
    std::vector<std::string> envs = ChildEnvironment(env, {"TERM", "LC_ALL", "QUILLBEAM_COM1", "QUILLBEAM_COM2"});
    pid_ = SpawnChild(argv, envs, {in, out, err}, workDir, SpawnMode::kNewSession, error_);
    for (int fd : {in, out, err}) ::close(fd);
    if (pid_ < 0) return false;
    pidFd_ = OpenProcessFd(pid_);
    return true;
}

bool DetachedProgram::Reap() {
    if (status_) return true;
    if (pid_ <= 0) return false;
    int raw = 0;
    // WNOHANG gives 0 while the child runs; that and an error both count as not ended yet.
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r != pid_) return false;
    // Shell convention: exit code 3 gives 3, death by SIGTERM (15) gives 143.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    return true;
}

void DetachedProgram::Sleep(int watch, Clock::time_point deadline) const {
    int ms = MsUntil(deadline);
    // With no process descriptor the child's end cannot wake the poll, so the sleep is cut into
    // slices and the caller's loop reaps in between. poll skips entries whose descriptor is
    // negative.
    if (pidFd_ < 0 && ms > kFallbackSliceMs) ms = kFallbackSliceMs;
    pollfd fds[2] = {{pidFd_, POLLIN, 0}, {watch, POLLIN, 0}};
    ::poll(fds, 2, ms);
    if (watch >= 0 && (fds[1].revents & POLLIN)) {
        char events[4096];
        // Empties the non-blocking watch; events left in it would make the next poll return at
        // once.
        while (::read(watch, events, sizeof events) > 0) {}
    }
}

bool DetachedProgram::WaitForError(const std::function<bool(const std::string&)>& done,
                                   std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    // A change to the file wakes the wait; so does the end of the program.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch is set before the first read of the file, so a write between that read and the
    // sleep is still queued as an event.
    if (watch >= 0 &&
        ::inotify_add_watch(watch, dir_.File("stderr").c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        ::close(watch);
        watch = -1;
    }
    bool held = false;
    for (;;) {
        // Reaped before the file is read: once the end is seen, the read that follows holds
        // everything the program itself wrote, including its last words.
        bool ended = Reap();
        held = done(Err());
        if (held || ended || Clock::now() >= deadline) break;
        // Without a watch the wait looks again every slice.
        Sleep(watch, watch >= 0
                         ? deadline
                         : std::min(deadline, Clock::now() + std::chrono::milliseconds(kFallbackSliceMs)));
    }
    if (watch >= 0) ::close(watch);
    return held;
}

bool DetachedProgram::WaitForErrorText(std::string_view text, std::chrono::milliseconds timeout) {
    return WaitForError([text](const std::string& err) { return err.find(text) != std::string::npos; },
                        timeout);
}

// Running reaps first, so no signal goes to a pid that has already been collected and might belong
// to another process.
bool DetachedProgram::Signal(int signal) { return Running() && ::kill(pid_, signal) == 0; }

bool DetachedProgram::Running() { return pid_ > 0 && !Reap(); }

std::optional<int> DetachedProgram::WaitForExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    Clock::time_point deadline = Clock::now() + timeout;
    while (!Reap()) {
        // Checked after Reap, so a program that has already ended yields its status even with a
        // timeout of 0.
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            int raw = 0;
            while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
            killed_ = true;
            // Recording 137 here keeps Reap and the destructor from waiting for, or killing, a pid
            // that is already gone.
            status_ = 128 + SIGKILL;
            return std::nullopt;
        }
        Sleep(-1, deadline);
    }
    if (killed_) return std::nullopt;
    return status_;
}

std::string DetachedProgram::Out() const { return ReadFile(dir_.File("stdout")); }
std::string DetachedProgram::Err() const { return ReadFile(dir_.File("stderr")); }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Asked before the clock is read, so the condition is tested at least once whatever the
        // timeout.
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, std::min(kFallbackSliceMs, MsUntil(deadline)));
    }
}

}  // namespace qb::testing

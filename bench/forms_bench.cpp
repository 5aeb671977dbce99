// What the forms toolkit costs on a terminal, measured on a pseudo-terminal
// (xterm-256color, 80 x 25, UTF-8):
// - bytes (and write calls) the terminal backend sends for the first full
//   frame of a window like the program's main window, for a change of one
//   label, and for an unchanged frame;
// - the CPU time an idle shown window uses over a few seconds, and the bytes
//   it writes meanwhile, with the whole toolkit running on the terminal in a
//   child process (StartTerminal, LoadWindow, Show, WaitEvents).
//
//   forms_bench [idle seconds (5)]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "platform/forms/terminal_backend.h"
#include "support/manual_clock.h"

namespace {

using namespace qb::forms;

enum : int { kWin, kFrame, kPortLabel, kSpeedLabel, kLinesLabel, kLinesValue, kRetryLabel, kRetryValue,
             kBoardLabel, kBoardValue, kGo, kExit };

constexpr ControlDef kWindow[] = {
    {.name = "frmBench", .kind = Kind::Window, .top = 3, .left = 8, .height = 18, .width = 63,
     .backColor = 7, .foreColor = 0, .caption = "Bench window", .borderStyle = 1},
    {.name = "StatusFrame", .kind = Kind::Frame, .top = 1, .left = 2, .height = 10, .width = 56,
     .caption = "Status"},
    {.name = "PortLabel", .kind = Kind::Label, .container = kFrame, .top = 1, .left = 2, .height = 1,
     .width = 24, .caption = "Port COM1"},
    {.name = "SpeedLabel", .kind = Kind::Label, .container = kFrame, .top = 2, .left = 2, .height = 1,
     .width = 24, .caption = "Speed 2400"},
    {.name = "LinesLabel", .kind = Kind::Label, .container = kFrame, .top = 4, .left = 2, .height = 1,
     .width = 14, .caption = "Lines sent"},
    {.name = "LineNo", .kind = Kind::Label, .container = kFrame, .top = 4, .left = 18, .height = 1,
     .width = 6, .foreColor = 1, .caption = "0", .alignment = kAlignRight},
    {.name = "RetryLabel", .kind = Kind::Label, .container = kFrame, .top = 5, .left = 2, .height = 1,
     .width = 14, .caption = "Retries"},
    {.name = "Retries", .kind = Kind::Label, .container = kFrame, .top = 5, .left = 18, .height = 1,
     .width = 6, .foreColor = 1, .caption = "0", .alignment = kAlignRight},
    {.name = "BoardLabel", .kind = Kind::Label, .container = kFrame, .top = 6, .left = 2, .height = 1,
     .width = 14, .caption = "Board"},
    {.name = "BoardId", .kind = Kind::Label, .container = kFrame, .top = 6, .left = 18, .height = 1,
     .width = 6, .foreColor = 4, .caption = "--"},
    {.name = "GoCMDBt", .kind = Kind::CommandButton, .tabStop = true, .top = 12, .left = 14, .height = 3,
     .width = 12, .tabIndex = 1, .caption = "&Go", .isDefault = true},
    {.name = "ExitCMDBt", .kind = Kind::CommandButton, .tabStop = true, .top = 12, .left = 34,
     .height = 3, .width = 12, .tabIndex = 2, .caption = "E&xit", .isCancel = true},
};

constexpr WindowDef kDef{kWindow, {}};

struct Pic {
    Frame f{};
};

void Capture(Pic& p) {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) p.f[r][c] = headless::At(r, c);
    }
}

// A pseudo-terminal of 80 x 25; returns the master, the slave's name in `name`.
int OpenPty(std::string& name) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    name = ptsname(master);
    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    ioctl(master, TIOCSWINSZ, &ws);
    return master;
}

// Everything readable on `fd` within `ms` of quiet.
size_t Drain(int fd, int ms) {
    size_t total = 0;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        total += size_t(n);
    }
    return total;
}

int FrameBytes() {
    // The toolkit composes the window headless; the terminal backend shows it.
    qb::testing::manual_clock::Install();
    StartHeadless();
    Window w = LoadWindow(kDef);
    Show(w);
    DoEvents();
    Pic first;
    Capture(first);
    SetCaption(Find(w, "LineNo"), "1");
    qb::testing::manual_clock::Advance(1000);
    DoEvents();
    Pic changed;
    Capture(changed);
    int cells = 0;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) cells += first.f[r][c] == changed.f[r][c] ? 0 : 1;
    }
    Shutdown();
    qb::testing::manual_clock::Uninstall();

    std::string name;
    int master = OpenPty(name);
    int slave = master >= 0 ? open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        std::fprintf(stderr, "forms_bench: no pseudo-terminal\n");
        return 1;
    }
    // The backend's writes to the terminal, counted on their way.
    uint64_t bytes = 0, writes = 0;
    TerminalOptions options;
    options.fd = slave;
    options.termName = "xterm-256color";
    options.write = [&](int fd, const void* data, size_t count) {
        ssize_t n = write(fd, data, count);
        if (n > 0) {
            bytes += uint64_t(n);
            ++writes;
        }
        return n;
    };
    auto backend = MakeTerminalBackendOn(options);
    backend->Start();
    Drain(master, 20);

    auto present = [&](const Pic& p, const Pic* previous, const char* what) {
        uint64_t bytesBefore = bytes, writesBefore = writes;
        backend->Present(p.f, previous ? &previous->f : nullptr, kAllRows);
        size_t seen = Drain(master, 20);
        std::printf("%-34s %7llu bytes in %llu write(s)  (%zu on the terminal)\n", what,
                    static_cast<unsigned long long>(bytes - bytesBefore),
                    static_cast<unsigned long long>(writes - writesBefore), seen);
    };
    std::printf("terminal xterm-256color %dx%d, %s glyphs, %d colours\n", kCols, kRows,
                backend->UnicodeGlyphs() ? "Unicode" : "ASCII", backend->ColorDepth());
    present(first, nullptr, "first full frame:");
    std::string label = "one label changed (" + std::to_string(cells) + " cells):";
    present(changed, &first, label.c_str());
    present(changed, &changed, "unchanged frame:");
    backend->Stop();
    Drain(master, 20);
    close(slave);
    close(master);
    return 0;
}

double Seconds(const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; }

// The child: the toolkit on its controlling terminal, idle for `seconds`.
[[noreturn]] void IdleChild(const std::string& slaveName, int report, int seconds) {
    setsid();
    int tty = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(2);
    dup2(tty, STDIN_FILENO);
    dup2(tty, STDOUT_FILENO);
    close(tty);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    StartTerminal();
    Window w = LoadWindow(kDef);
    Show(w);
    // Let the first frame go out before measuring.
    WaitEvents(qb::clock::NowMs() + 200);
    if (write(report, "S", 1) != 1) _exit(3);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    int64_t start = qb::clock::NowMs();
    int64_t end = start + int64_t(seconds) * 1000;
    while (qb::clock::NowMs() < end) WaitEvents(end);
    getrusage(RUSAGE_SELF, &after);
    double user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
    double sys = Seconds(after.ru_stime) - Seconds(before.ru_stime);
    double wall = double(qb::clock::NowMs() - start) / 1000.0;
    char line[160];
    int n = std::snprintf(line, sizeof line, "%.6f %.6f %.3f %ld\n", user, sys, wall,
                          after.ru_nvcsw - before.ru_nvcsw);
    if (write(report, line, size_t(n)) != n) _exit(3);
    Shutdown();
    _exit(0);
}

int IdleCpu(int seconds) {
    std::string name;
    int master = OpenPty(name);
    if (master < 0) {
        std::fprintf(stderr, "forms_bench: no pseudo-terminal\n");
        return 1;
    }
    int report[2];
    if (pipe(report) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        close(report[0]);
        IdleChild(name, report[1], seconds);
    }
    close(report[1]);

    // Keep the terminal drained; count what arrives while the window idles.
    bool idle = false;
    bool watchMaster = true;
    size_t idleBytes = 0;
    std::string result;
    int64_t deadline = qb::clock::NowMs() + int64_t(seconds) * 1000 + 10'000;
    while (qb::clock::NowMs() < deadline) {
        pollfd fds[2] = {{watchMaster ? master : -1, POLLIN, 0}, {report[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0) break;
        // The report first: the child writes it before it gives the terminal
        // back, so the bytes of that never count as idle ones.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            ssize_t n = read(report[0], buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (!idle && buf[i] == 'S') {
                    idle = true;
                } else {
                    result += buf[i];
                }
            }
        }
        if (fds[0].revents & POLLIN) {
            char buf[65536];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0 && idle && result.empty()) idleBytes += size_t(n);
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            watchMaster = false;  // the child has closed the terminal
        }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(report[0]);
    close(master);

    double user = 0, sys = 0, wall = 0;
    long switches = 0;
    if (std::sscanf(result.c_str(), "%lf %lf %lf %ld", &user, &sys, &wall, &switches) != 4) {
        std::fprintf(stderr, "forms_bench: the idle run gave no figures (status %d)\n", status);
        return 1;
    }
    std::printf("idle shown window, %.1f s:            CPU %.2f ms (user %.2f, system %.2f), "
                "%ld wake-ups, %zu bytes written\n",
                wall, (user + sys) * 1000, user * 1000, sys * 1000, switches, idleBytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: forms_bench [idle seconds (5)]\n");
        return 2;
    }
    int status = FrameBytes();
    if (status == 0) status = IdleCpu(seconds);
    return status;
}

// What a device that keeps sending costs the program: CPU per second of
// flood, for the program alone (user + system, all threads, from wait4).
//
//   flood_bench [seconds of flood per run (5)]
//
// The program runs unattended (`quillbeam --plain MSG.TXT /9600`, no
// terminal) on:
//   pty        a pseudo-terminal whose far end writes as fast as it is taken;
//   tcp        a raw network port (tcp://) on a loopback server that floods;
//   rfc2217    an RFC 2217 port whose server floods data and never answers
//              the COM-PORT-OPTION (the open gives up after its 5 s).
// The first two runs are ended by two SIGTERMs after the flood's seconds
// (they would go on to the answer wait's bound otherwise); the third ends by
// itself. The goal: a few per cent of one core (at most 50 ms of CPU a
// second of flood) on each; the exit status is 1 when a row misses it, 2
// when a run could not be made.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kGoalMsPerSecond = 50;

double NowSec() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Writes to `fd` as fast as it takes bytes until `stopFd` is signalled.
void Flood(int fd, int stopFd, bool socket, std::atomic<uint64_t>& sent) {
    const std::string chunk(4096, '#');
    for (;;) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
        if ((fds[0].revents & POLLOUT) == 0) continue;
        ssize_t w = socket ? send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                           : write(fd, chunk.data(), chunk.size());
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (w <= 0) return;
        sent += uint64_t(w);
    }
}

// Accepts one connection on `listenFd` and floods it; `telnet` first waits
// for nothing and never agrees to anything: data only.
void Serve(int listenFd, int stopFd, std::atomic<uint64_t>& sent) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0 || fds[1].revents != 0) return;
    int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    Flood(client, stopFd, true, sent);
    close(client);
}

int ListenOnLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return fd;
}

struct Result {
    bool made = false;
    double seconds = 0;   // of flood, from the start of the program to its end
    double cpuMs = 0;     // the program's CPU
    uint64_t flooded = 0; // bytes the far end got rid of
};

// Runs the program on `device` while the flood runs; stops it with two
// SIGTERMs after `floodSeconds` unless `endsByItself`.
Result RunProgram(const std::string& dir, const std::string& device, double floodSeconds, bool endsByItself,
                  std::atomic<uint64_t>& sent) {
    Result r;
    std::string program = std::string(QB_BINARY_DIR) + "/quillbeam";
    std::string com1 = "QUILLBEAM_COM1=" + device;
    double start = NowSec();
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        putenv(com1.data());
        unsetenv("TERM");
        execl(program.c_str(), program.c_str(), "--plain", "MSG.TXT", "/9600", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!endsByItself) {
        timespec pause{time_t(floodSeconds), long((floodSeconds - double(time_t(floodSeconds))) * 1e9)};
        nanosleep(&pause, nullptr);
        kill(pid, SIGTERM);
        usleep(200'000);
        kill(pid, SIGTERM);
    }
    int status = 0;
    rusage usage{};
    // Bounded: a program that does not end is killed after a generous limit.
    double limit = NowSec() + floodSeconds + 20;
    pid_t got = 0;
    while ((got = wait4(pid, &status, WNOHANG, &usage)) == 0 && NowSec() < limit) usleep(20'000);
    if (got == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
        std::fprintf(stderr, "flood_bench: %s: the program did not end\n", device.c_str());
        return r;
    }
    r.made = true;
    r.seconds = NowSec() - start;
    r.cpuMs = (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
              (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) * 1e-3;
    r.flooded = sent.load();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    double floodSeconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (floodSeconds <= 0) floodSeconds = 5.0;
    char dirTemplate[] = "/tmp/qb-flood-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) return 2;
    std::string dir = dirTemplate;
    std::string file = dir + "/MSG.TXT";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fputs("<ID01>ONE\r\n<ID01>TWO\r\n", f);
        std::fclose(f);
    } else {
        return 2;
    }

    int status = 0;
    std::printf("%-9s %9s %10s %12s %14s\n", "device", "seconds", "CPU ms", "CPU ms / s", "flooded bytes");
    for (const char* kind : {"pty", "tcp", "rfc2217"}) {
        std::atomic<uint64_t> sent{0};
        int stopFd = eventfd(0, EFD_CLOEXEC);
        std::thread flooder;
        std::string device;
        int master = -1, slave = -1, listenFd = -1;
        if (std::string(kind) == "pty") {
            char name[256];
            termios raw{};
            cfmakeraw(&raw);
            if (openpty(&master, &slave, name, &raw, nullptr) != 0) return 2;
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
            device = name;
            flooder = std::thread([&] { Flood(master, stopFd, false, sent); });
        } else {
            int port = 0;
            listenFd = ListenOnLoopback(port);
            if (listenFd < 0) return 2;
            device = std::string(kind) + "://127.0.0.1:" + std::to_string(port);
            flooder = std::thread([&] { Serve(listenFd, stopFd, sent); });
        }
        Result r = RunProgram(dir, device, floodSeconds, std::string(kind) == "rfc2217", sent);
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = write(stopFd, &one, sizeof one);
        flooder.join();
        for (int fd : {master, slave, listenFd, stopFd})
            if (fd >= 0) close(fd);
        if (!r.made) {
            status = 2;
            continue;
        }
        double perSecond = r.cpuMs / r.seconds;
        bool met = perSecond <= kGoalMsPerSecond;
        std::printf("%-9s %9.1f %10.1f %12.1f %14llu  %s\n", kind, r.seconds, r.cpuMs, perSecond,
                    static_cast<unsigned long long>(r.flooded), met ? "ok" : "GOAL MISSED");
        if (!met && status == 0) status = 1;
    }
    std::printf("goal: at most %.0f ms of CPU a second of flood (%.0f %% of a core)\n", kGoalMsPerSecond,
                kGoalMsPerSecond / 10);
    std::remove(file.c_str());
    rmdir(dir.c_str());
    return status;
}

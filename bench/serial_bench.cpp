// Round trips through the serial service over a pseudo-terminal, against a
// plain C-style loop on the same line.
//
// One round trip is what the transfer does for every addressed line: write the
// line, wait until it has drained, wait for the board's 8-byte echo. The far
// end is a child process that answers each line with its first six bytes and
// CR LF, as a board echoes its id.
//
//   serial_bench [round trips per block (100)] [blocks (10)]
//
// The line runs at 115200 baud. A line counts as sent once its wire time has
// passed (the service's drain rule; 5.1 ms for this line), so every loop is
// bound by that: the figures to compare are the time a round trip takes
// beyond it and the CPU it costs.
//
// Three loops, run in alternating blocks so that a change in the machine's
// load falls on all of them alike:
//   reference  write + tcdrain + a sleep to the end of the wire time + poll +
//              read on the tty itself;
//   service    the same steps through the service: ComWrite,
//              ComWaitTransmitted, poll on ComWaitDescriptor, ComReceiveCount
//              and one ComRead of what is there;
//   transfer   the service as the transfer drives it: drop what is waiting
//              (ComReceiveCount / ComRead until empty), ComWrite,
//              ComWaitTransmitted, then the answer one byte at a time
//              (ComReceiveCount, ComRead of one byte), sleeping in poll on
//              ComWaitDescriptor whenever nothing waits.
// For each it prints round trips a second, the median time of one round trip
// (steadier than the rate on a busy machine, where a few scheduling delays
// weigh heavily on the rate) and the CPU of a round trip (the whole process,
// the service's background thread included).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/serial.h"

namespace {

const std::string kLine = "<ID01>Quillbeam board line with a typical length of text\r\n";
const std::string kAnswer = kLine.substr(0, 6) + "\r\n";
const char* kOptions = "COM1:115200,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024";
const double kWireSeconds = double(kLine.size()) * 10 / 115200;  // the line at 10 bits a byte

double NowSec() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

[[noreturn]] void Die(const char* what) {
    std::perror(what);
    std::exit(1);
}

// The far end: echoes the first six bytes of every line, then CR LF.
[[noreturn]] void Echo(int master) {
    std::string line;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) _exit(0);
        for (ssize_t i = 0; i < n; ++i) {
            line += buf[i];
            if (buf[i] != '\n') continue;
            std::string answer = line.substr(0, 6) + "\r\n";
            if (write(master, answer.data(), answer.size()) != ssize_t(answer.size())) _exit(1);
            line.clear();
        }
    }
}

void AwaitReadable(int fd, const char* who) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1500) <= 0) {
        std::fprintf(stderr, "no answer (%s)\n", who);
        std::exit(1);
    }
}

// Each loop appends the durations of its round trips (microseconds) to `us`.

void Reference(const std::string& slave, int trips, std::vector<double>& us) {
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Die("open slave");
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    char buf[64];
    for (int i = 0; i < trips; ++i) {
        double t0 = NowSec();
        if (write(fd, kLine.data(), kLine.size()) != ssize_t(kLine.size())) Die("write");
        tcdrain(fd);
        double left = t0 + kWireSeconds - NowSec();
        if (left > 0) {
            timespec ts{0, long(left * 1e9)};
            while (nanosleep(&ts, &ts) != 0) {}
        }
        std::size_t got = 0;
        while (got < kAnswer.size()) {
            AwaitReadable(fd, "reference");
            ssize_t n = read(fd, buf + got, kAnswer.size() - got);
            if (n > 0) got += std::size_t(n);
        }
        us.push_back((NowSec() - t0) * 1e6);
    }
    close(fd);
}

void Service(int trips, std::vector<double>& us) {
    using namespace qb::serial;
    ComOpen(kOptions, 1);
    int fd = ComWaitDescriptor(1);
    for (int i = 0; i < trips; ++i) {
        double t0 = NowSec();
        ComWrite(1, kLine);
        if (!ComWaitTransmitted(1, qb::clock::NowMs() + 5000)) Die("drain (service)");
        std::size_t got = 0;
        while (got < kAnswer.size()) {
            AwaitReadable(fd, "service");
            int waiting = ComReceiveCount(1);
            if (waiting > 0) got += ComRead(1, std::min(waiting, int(kAnswer.size() - got))).size();
        }
        us.push_back((NowSec() - t0) * 1e6);
    }
    ComClose(1);
}

void Transfer(int trips, std::vector<double>& us) {
    using namespace qb::serial;
    ComOpen(kOptions, 1);
    int fd = ComWaitDescriptor(1);
    for (int i = 0; i < trips; ++i) {
        double t0 = NowSec();
        while (ComReceiveCount(1) > 0) ComRead(1, 1);
        ComWrite(1, kLine);
        if (!ComWaitTransmitted(1, qb::clock::NowMs() + 5000)) Die("drain (transfer)");
        std::string received;
        while (received.find(kAnswer) == std::string::npos) {
            if (ComReceiveCount(1) > 0) received += ComRead(1, 1);
            else AwaitReadable(fd, "transfer");
        }
        us.push_back((NowSec() - t0) * 1e6);
    }
    ComClose(1);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU seconds of the whole process so far.
double CpuSec() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

double Rate(const std::vector<double>& us) {
    double sum = 0;
    for (double x : us) sum += x;
    return double(us.size()) / (sum * 1e-6);
}

}  // namespace

int main(int argc, char** argv) {
    int trips = argc > 1 ? std::atoi(argv[1]) : 100;
    int blocks = argc > 2 ? std::atoi(argv[2]) : 10;
    if (trips <= 0 || blocks <= 0) {
        std::fprintf(stderr, "usage: serial_bench [round trips per block] [blocks]\n");
        return 2;
    }

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Die("posix_openpt");
    std::string slave = ptsname(master);
    // Held open so that the far end never sees a hang-up between blocks.
    int hold = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hold < 0) Die("open slave");
    setenv("QUILLBEAM_COM1", slave.c_str(), 1);

    pid_t peer = fork();
    if (peer < 0) Die("fork");
    if (peer == 0) Echo(master);

    std::vector<double> ref, svc, xfer, warm;
    double cpu[3] = {0, 0, 0};
    // Runs one block of a loop, adding its CPU time to `into`.
    auto timed = [](double& into, auto&& block) {
        double before = CpuSec();
        block();
        into += CpuSec() - before;
    };
    try {
        Reference(slave, trips, warm);
        Service(trips, warm);
        Transfer(trips, warm);
        for (int b = 0; b < blocks; ++b) {
            timed(cpu[0], [&] { Reference(slave, trips, ref); });
            timed(cpu[1], [&] { Service(trips, svc); });
            timed(cpu[2], [&] { Transfer(trips, xfer); });
        }
    } catch (const qb::Error& e) {
        std::fprintf(stderr, "serial error %d: %s\n", e.number(), e.what());
        kill(peer, SIGTERM);
        return 1;
    }
    const double wireUs = kWireSeconds * 1e6;
    const double refCpu = cpu[0] / double(ref.size()) * 1e6;
    auto report = [&](const char* name, const std::vector<double>& us, double cpuSec) {
        double perTrip = cpuSec / double(us.size()) * 1e6;
        std::printf("%-10s %7.1f round trips/s   median round trip %7.1f us, %6.1f beyond the wire time (%.3f)"
                    "   CPU %5.1f us (%.3f)\n",
                    name, Rate(us), Median(us), Median(us) - wireUs, (Median(ref) - wireUs) / (Median(us) - wireUs),
                    perTrip, perTrip / refCpu);
    };
    report("reference", ref, cpu[0]);
    report("service", svc, cpu[1]);
    report("transfer", xfer, cpu[2]);
    std::printf("(%d blocks of %d round trips per loop, alternating; %zu-byte line, %zu-byte answer, wire time\n"
                " %.1f us; brackets: the time beyond the wire against the reference's, higher is better, and\n"
                " the CPU against the reference's, lower is better)\n",
                blocks, trips, kLine.size(), kAnswer.size(), wireUs);
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    close(hold);
    close(master);
    return 0;
}

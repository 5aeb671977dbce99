// reference_sender_ref: the smallest sender that speaks the board protocol,
// the yardstick of the transfer benchmarks. Plain libc, nothing of Quillbeam.
//
//   reference_sender_ref [--baud N] [--gd SECONDS] PORT FILE
//
// Opens PORT raw 8N1 without flow control, sends the clock line and pauses
// 500 ms, then sends every "<IDnn>" line of FILE followed by CR LF, waits for
// tcdrain and for the line's wire time at 10 bits a byte (the serial
// service's drain rule: a pseudo-terminal drains at once), and reads until the
// id line "<IDnn>" CR LF has arrived or 1.5 s pass without a byte. A line is sent up to six times. "<ID00>" lines get
// no answer; SECONDS (default 2) pass after each instead. The file is read
// by the same rules as the program's: CR ends a line and an LF after it
// belongs to the line end, NULs are dropped, Ctrl-Z ends the file, a line
// is cut to 1024 characters.
//
// Exit status: 0 when every line was acknowledged, 1 when a line was given
// up, 2 when the port or the file cannot be used.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSilenceMs = 1500;
constexpr int kAttempts = 6;
constexpr size_t kMaxLine = 1024;

int gPort = -1;
long gBaud = 9600;
double gBroadcastSeconds = 2.0;
bool gGaveUp = false;
double gWireFree = 0;  // when the last byte written has left the wire (monotonic seconds)

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

double NowSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SleepSeconds(double seconds) {
    if (!(seconds > 0)) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "reference_sender_ref: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

speed_t SpeedFor(long baud) {
    switch (baud) {
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 115200: return B115200;
        default: return B0;
    }
}

void OpenPort(const char* path, long baud) {
    gPort = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (gPort < 0) Fail(path);
    termios t{};
    if (tcgetattr(gPort, &t) != 0) Fail("tcgetattr");
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    cfsetispeed(&t, SpeedFor(baud));
    cfsetospeed(&t, SpeedFor(baud));
    if (tcsetattr(gPort, TCSANOW, &t) != 0) Fail("tcsetattr");
    tcflush(gPort, TCIOFLUSH);
}

void WriteAll(const char* data, size_t size) {
    // Bytes written behind others still on the wire queue behind them.
    gWireFree = std::max(gWireFree, NowSeconds()) + static_cast<double>(size) * 10 / static_cast<double>(gBaud);
    while (size > 0) {
        ssize_t n = write(gPort, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{gPort, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (!(n < 0 && errno == EINTR)) {
            Fail("write");
        }
    }
    while (tcdrain(gPort) != 0) {
        if (errno != EINTR) Fail("tcdrain");
    }
    SleepSeconds(gWireFree - NowSeconds());
}

// Reads until `answer` (8 bytes) arrives or kSilenceMs pass without a byte.
bool AwaitAnswer(const char* answer, size_t answerSize) {
    char window[4096 + 8];
    size_t kept = 0;  // tail of what came before, for an answer split over reads
    long long last = NowMs();
    for (;;) {
        long long left = kSilenceMs - (NowMs() - last);
        if (left < 0) return false;
        pollfd p{gPort, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) Fail("poll");
        if (ready == 0) continue;  // the silence test above decides
        ssize_t n = read(gPort, window + kept, 4096);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) Fail("read");
        last = NowMs();
        size_t have = kept + static_cast<size_t>(n);
        if (memmem(window, have, answer, answerSize) != nullptr) return true;
        kept = have < answerSize - 1 ? have : answerSize - 1;
        std::memmove(window, window + have - kept, kept);
    }
}

void SendLine(char* line, size_t size) {
    bool broadcast = line[3] == '0' && line[4] == '0';
    char answer[8];
    std::memcpy(answer, line, 6);
    answer[6] = '\r';
    answer[7] = '\n';
    line[size] = '\r';
    line[size + 1] = '\n';
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        tcflush(gPort, TCIFLUSH);
        WriteAll(line, size + 2);
        if (broadcast) {
            SleepSeconds(gBroadcastSeconds);
            return;
        }
        if (AwaitAnswer(answer, sizeof answer)) return;
    }
    gGaveUp = true;
}

void EndOfLine(char* line, size_t size) {
    if (size >= 6 && std::memcmp(line, "<ID", 3) == 0 && line[5] == '>') SendLine(line, size);
}

void SendFile(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(path);
    static char block[64 * 1024];
    static char line[kMaxLine + 2];
    size_t size = 0;
    bool pending = false;   // a line has begun
    bool afterCr = false;   // an LF now belongs to the previous line end
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read");
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = block[i];
            if (c == '\0') continue;
            if (c == '\x1a') {
                if (pending) EndOfLine(line, size);
                close(fd);
                return;
            }
            if (afterCr) {
                afterCr = false;
                if (c == '\n') continue;
            }
            if (c == '\r') {
                EndOfLine(line, size);
                size = 0;
                pending = false;
                afterCr = true;
                continue;
            }
            pending = true;
            if (size < kMaxLine) line[size++] = c;
        }
    }
    if (pending) EndOfLine(line, size);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    long& baud = gBaud;
    int arg = 1;
    for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        if (std::strcmp(argv[arg], "--baud") == 0) {
            baud = std::strtol(argv[arg + 1], nullptr, 10);
        } else if (std::strcmp(argv[arg], "--gd") == 0) {
            gBroadcastSeconds = std::strtod(argv[arg + 1], nullptr);
        } else {
            break;
        }
    }
    if (argc - arg != 2 || SpeedFor(baud) == B0) {
        std::fprintf(stderr, "usage: reference_sender_ref [--baud N] [--gd SECONDS] PORT FILE\n");
        return 2;
    }
    OpenPort(argv[arg], baud);

    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char clockLine[32];
    int length = std::snprintf(clockLine, sizeof clockLine, "<T%02d%02d%02d%d%02d%02d%02d>\r\n",
                               t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour,
                               t.tm_min, t.tm_sec);
    WriteAll(clockLine, static_cast<size_t>(length));
    SleepSeconds(0.5);

    SendFile(argv[arg + 1]);
    close(gPort);
    return gGaveUp ? 1 : 0;
}

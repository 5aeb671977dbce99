// transfer_bench: the program's transfer speed, CPU and memory against the
// reference sender (reference_sender_ref) and grep, side by side in one run,
// each against a fresh virtual board on a pseudo-terminal; and the program
// on network ports (ser2net on loopback in front of the board) against the
// same runs on the pseudo-terminal.
//
//   transfer_bench [--reps N] [--keep] [--only roundtrip|wire|waiting|files|network]
//
// Every program run happens under a pseudo-terminal of 80 x 25 made here,
// whose output is read and thrown away as it comes so the program never
// blocks on its screen; CPU time and peak memory come from wait4's rusage.
// Runs without sendable lines are subtracted from the runs with lines, so
// start-up, the clock line and the 500 ms pause after it cancel out.
// Prints a Markdown table (measure, program, reference, ratio, goal, result)
// and the raw figures of every run. Exit status 0 when every goal is met,
// 1 when one is missed, 2 when a run could not be made.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/ser2net_process.h"

#ifndef QB_BINARY_DIR
#error "QB_BINARY_DIR names the build directory"
#endif

namespace {

const std::string kProgram = QB_BINARY_DIR "/quillbeam";
const std::string kBoard = QB_BINARY_DIR "/quillbeam-board";
const std::string kReference = QB_BINARY_DIR "/bench/reference_sender_ref";

// A line counts as sent once its wire time has passed (the serial service's
// drain rule), so every run is bound by the wire time of its lines at 9600
// baud: 44 ms for a 40-character line, 1.04 s for a 1000-character one.
constexpr int kLines40 = 200;
constexpr int kLines1000 = 10;
constexpr int kNetLines = 100;
constexpr int kWireLines = 200;
constexpr int kWireBaud = 9600;
constexpr int kTimeouts = 6;  // answer time-outs before the operator is asked
constexpr int kBroadcasts = 6;
constexpr double kIdleFrom = 3.5;  // after the 3 s start pause, once the window is up
constexpr double kIdleTo = 13.5;

// ---- clock and signals --------------------------------------------------------

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int PollMs(double deadline) {
    double left = deadline - Now();
    if (left <= 0) return 0;
    return static_cast<int>(left * 1000.0) + 1;
}

// SIGCHLD wakes the poll loops through this pipe, so a child's end is seen
// at once without polling waitpid.
int gChildPipe[2] = {-1, -1};

void OnChild(int) {
    int saved = errno;
    char c = 0;
    [[maybe_unused]] ssize_t n = write(gChildPipe[1], &c, 1);
    errno = saved;
}

void DrainChildPipe() {
    char buf[64];
    while (read(gChildPipe[0], buf, sizeof buf) > 0) {
    }
}

// Ctrl-C or a kill ends the run in progress at once; the next step sees
// gStopSignal, stops the board and removes the generated files.
volatile sig_atomic_t gStopSignal = 0;
volatile pid_t gRunPid = -1;
volatile pid_t gBoardPid = -1;
volatile pid_t gServerPid = -1;
std::string gTempDir;
bool gKeep = false;

void OnStop(int sig) {
    gStopSignal = sig;
    if (gRunPid > 0) kill(gRunPid, SIGKILL);
    if (gBoardPid > 0) kill(gBoardPid, SIGTERM);
    if (gServerPid > 0) kill(gServerPid, SIGKILL);
    OnChild(0);
}

void RemoveTempDir() {
    if (gKeep || gTempDir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(gTempDir, ec);
    gTempDir.clear();
}

void CheckStop() {
    if (!gStopSignal) return;
    if (gRunPid > 0) kill(gRunPid, SIGKILL);
    if (gBoardPid > 0) kill(gBoardPid, SIGKILL);
    if (gServerPid > 0) kill(gServerPid, SIGKILL);
    std::fprintf(stderr, "transfer_bench: interrupted\n");
    std::exit(128 + gStopSignal);  // RemoveTempDir runs at exit
}

void SetUpSignals() {
    if (pipe2(gChildPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(2);
    }
    struct sigaction sa {};
    sa.sa_handler = OnChild;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
    sa.sa_handler = OnStop;
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// A child starts with the default dispositions the harness changed.
void ResetSignalsInChild() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE}) signal(sig, SIG_DFL);
}

// ---- virtual board ------------------------------------------------------------

struct Board {
    pid_t pid = -1;
    int out = -1;  // its standard output, read and dropped while it runs
    std::string port;
};

void DropOutput(int fd) {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

// Waits up to `seconds` for the child `pid` to end; false if it did not.
bool WaitChild(pid_t pid, double seconds, int* status, rusage* usage) {
    double deadline = Now() + seconds;
    for (;;) {
        rusage ru{};
        int st = 0;
        pid_t r = wait4(pid, &st, WNOHANG, &ru);
        if (r == pid) {
            if (status) *status = st;
            if (usage) *usage = ru;
            return true;
        }
        if (r < 0 && errno != EINTR) return false;
        if (Now() >= deadline) return false;
        pollfd p{gChildPipe[0], POLLIN, 0};
        poll(&p, 1, PollMs(deadline));
        DrainChildPipe();
    }
}

void StopBoard(Board& b) {
    if (b.pid > 0) {
        kill(b.pid, SIGTERM);
        if (!WaitChild(b.pid, 5.0, nullptr, nullptr)) {
            kill(b.pid, SIGKILL);
            WaitChild(b.pid, 5.0, nullptr, nullptr);
        }
        gBoardPid = -1;
    }
    if (b.out >= 0) close(b.out);
    b = Board{};
}

std::optional<Board> StartBoard(const std::vector<std::string>& options) {
    CheckStop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> args = {kBoard, "--no-listing"};
    args.insert(args.end(), options.begin(), options.end());
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ResetSignalsInChild();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(fds[1], 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    gBoardPid = pid;
    Board b;
    b.pid = pid;
    b.out = fds[0];
    fcntl(b.out, F_SETFL, O_NONBLOCK);
    std::string text;
    double deadline = Now() + 10.0;
    while (Now() < deadline) {
        std::size_t eol = text.find('\n');
        if (eol != std::string::npos) {
            if (text.compare(0, 5, "PORT ") == 0) {
                b.port = text.substr(5, eol - 5);
                return b;
            }
            break;
        }
        pollfd p{b.out, POLLIN, 0};
        poll(&p, 1, PollMs(deadline));
        char buf[256];
        ssize_t n = read(b.out, buf, sizeof buf);
        if (n == 0) break;
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    }
    std::fprintf(stderr, "transfer_bench: the board did not announce its port (%s)\n", text.c_str());
    StopBoard(b);
    return std::nullopt;
}

// ---- runs under a pseudo-terminal ---------------------------------------------

// One step of a run's script: when the time since the start reaches `at`
// (or, with a pattern, once the screen text shows it), send `keys` to the
// terminal and, if asked, take the child's CPU time from /proc.
enum class Sample { None, Ticks, Precise };

struct Step {
    double at = -1;
    std::string pattern;
    std::string keys;
    Sample sample = Sample::None;
};

struct Run {
    std::string name;
    bool finished = false;  // ended by itself within its time limit
    bool allStepsDone = true;
    int status = -1;        // exit status, or 128 + signal
    double wall = 0;
    double cpu = 0;
    double maxRssMb = 0;
    // A forked child starts with the harness's own pages, and wait4 counts
    // them in its peak: a peak not above this says nothing about the child.
    double inheritedMb = 0;
    std::vector<double> samples;  // CPU seconds at the sampling steps
    std::string screenTail;       // of a run killed at its time limit or ended otherwise than with 0: what it showed last
};

// Screen text without the terminal's control sequences, to find the words
// a message box shows.
class ScreenText {
public:
    void Feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) Put(static_cast<unsigned char>(data[i]));
        if (text_.size() > 8192) text_.erase(0, text_.size() - 4096);
    }
    bool Contains(const std::string& s) const { return text_.find(s) != std::string::npos; }
    // The last `n` characters of text, blanks run together.
    std::string Tail(std::size_t n) const {
        std::string out;
        for (char c : text_)
            if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
        return out.size() > n ? out.substr(out.size() - n) : out;
    }

private:
    enum class State { Text, Esc, Csi, Osc, OscEsc };
    void Put(unsigned char c) {
        switch (state_) {
            case State::Text:
                if (c == 0x1b) state_ = State::Esc;
                else if (c >= 0x20) text_ += static_cast<char>(c);
                break;
            case State::Esc:
                if (c == '[') state_ = State::Csi;
                else if (c == ']') state_ = State::Osc;
                else if (c < 0x20 || c > 0x2f) state_ = State::Text;  // final byte
                break;
            case State::Csi:
                if (c >= 0x40 && c <= 0x7e) state_ = State::Text;
                break;
            case State::Osc:
                if (c == 0x07) state_ = State::Text;
                else if (c == 0x1b) state_ = State::OscEsc;
                break;
            case State::OscEsc:
                state_ = State::Text;
                break;
        }
    }
    State state_ = State::Text;
    std::string text_;
};

double ProcCpuSeconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char buf[1024];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    if (!p) return -1;
    // After the name: state (field 3) ... utime (14), stime (15).
    unsigned long long utime = 0, stime = 0;
    int field = 2;
    for (const char* q = p + 1; *q && field < 15;) {
        while (*q == ' ') ++q;
        ++field;
        if (field == 14) utime = std::strtoull(q, nullptr, 10);
        if (field == 15) stime = std::strtoull(q, nullptr, 10);
        while (*q && *q != ' ') ++q;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time of all threads of `pid` from the scheduler's nanosecond counts
// (-1 where the kernel keeps none): precise enough for a wait's fraction of
// a millisecond, which start-up's run-to-run spread would swamp.
double ProcPreciseCpuSeconds(pid_t pid) {
    std::error_code ec;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
    if (ec) return -1;
    unsigned long long total = 0;
    bool any = false;
    for (const auto& task : tasks) {
        FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r");
        if (!f) continue;
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1) {
            total += ns;
            any = true;
        }
        std::fclose(f);
    }
    return any ? static_cast<double>(total) * 1e-9 : -1;
}

std::vector<Run> gRuns;  // every run made, for the raw figures

// The harness's private resident memory: what a child copies at fork.
double OwnPrivateMb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0, shared = 0;
    int got = std::fscanf(f, "%llu %llu %llu", &size, &resident, &shared);
    std::fclose(f);
    if (got != 3 || resident < shared) return 0;
    return static_cast<double>((resident - shared) * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE))) /
           1048576.0;
}

// Runs argv under a new 80 x 25 pseudo-terminal in `dir`, with the extra
// environment `env`, for at most `limit` seconds.
Run RunInTerminal(const std::string& name, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& dir, double limit,
                  std::vector<Step> steps = {}, const Board* board = nullptr) {
    CheckStop();
    Run run;
    run.name = name;
    run.inheritedMb = OwnPrivateMb();
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    DrainChildPipe();
    double start = Now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        std::perror("forkpty");
        std::exit(2);
    }
    if (pid == 0) {
        ResetSignalsInChild();
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COLUMNS");
        unsetenv("LINES");
        for (const std::string& e : env) {
            std::size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    gRunPid = pid;
    fcntl(master, F_SETFL, O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);  // not for the boards started later
    ScreenText screen;
    double deadline = start + limit;
    std::size_t next = 0;
    bool masterOpen = true;
    rusage ru{};
    int st = 0;
    for (;;) {
        pid_t r = wait4(pid, &st, WNOHANG, &ru);
        if (r == pid) {
            run.wall = Now() - start;
            run.finished = true;
            break;
        }
        double now = Now();
        if (now >= deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &st, 0, &ru);
            run.wall = Now() - start;
            run.screenTail = screen.Tail(300);
            break;
        }
        // The next scripted step, when its time or its text has come.
        double wake = deadline;
        while (next < steps.size()) {
            Step& s = steps[next];
            bool due = s.pattern.empty() ? now - start >= s.at : screen.Contains(s.pattern);
            if (!due) {
                if (s.pattern.empty()) wake = std::min(wake, start + s.at);
                break;
            }
            if (s.sample == Sample::Ticks) run.samples.push_back(ProcCpuSeconds(pid));
            if (s.sample == Sample::Precise) run.samples.push_back(ProcPreciseCpuSeconds(pid));
            if (!s.keys.empty() && masterOpen) {
                [[maybe_unused]] ssize_t w = write(master, s.keys.data(), s.keys.size());
            }
            ++next;
        }
        pollfd fds[3] = {{gChildPipe[0], POLLIN, 0},
                         {masterOpen ? master : -1, POLLIN, 0},
                         {board ? board->out : -1, POLLIN, 0}};
        poll(fds, 3, PollMs(wake));
        DrainChildPipe();
        if (fds[1].revents) {
            char buf[65536];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                screen.Feed(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                masterOpen = false;  // the terminal's last user has gone
            }
        }
        if (fds[2].revents) DropOutput(board->out);
    }
    gRunPid = -1;
    close(master);
    run.allStepsDone = next == steps.size();
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (run.status != 0 && run.screenTail.empty()) run.screenTail = screen.Tail(300);
    run.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    run.maxRssMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    gRuns.push_back(run);
    return run;
}

// ---- message files ------------------------------------------------------------

class Writer {
public:
    explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb")), path_(path) {
        if (!f_) {
            std::perror(path.c_str());
            std::exit(2);
        }
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    ~Writer() {
        if (std::fclose(f_) != 0) {
            std::perror(path_.c_str());
            std::exit(2);
        }
    }
    void Put(const std::string& s) {
        if (std::fwrite(s.data(), 1, s.size(), f_) != s.size()) {
            std::perror(path_.c_str());
            std::exit(2);
        }
        bytes_ += s.size();
    }
    std::size_t bytes() const { return bytes_; }

private:
    FILE* f_;
    std::string path_;
    std::size_t bytes_ = 0;
};

// A board line of exactly `length` characters (CR LF not counted).
std::string BoardLine(int index, int id, std::size_t length) {
    char head[32];
    std::snprintf(head, sizeof head, "<ID%02d>LINE %05d ", id, index);
    std::string line = head;
    for (std::size_t i = line.size(); i < length; ++i)
        line += static_cast<char>('A' + static_cast<int>((i + static_cast<std::size_t>(index)) % 26));
    line.resize(length);
    return line;
}

// `count` board lines of `length` characters for boards 01 to 99 in turn
// (or all for board `onlyId`).
void MakeBoardFile(const std::string& path, int count, std::size_t length, int onlyId = -1) {
    Writer w(path);
    for (int i = 0; i < count; ++i) {
        int id = onlyId >= 0 ? onlyId : 1 + i % 99;
        w.Put(BoardLine(i, id, length) + "\r\n");
    }
}

// About `bytes` of lines that are never sent: comments, empty lines, near
// misses of an address, lines over 1024 characters, and one long line of
// lone LFs (1% of the file) that the reader must cut without holding it.
std::size_t MakeSkipFile(const std::string& path, std::size_t bytes) {
    static const char* const kSkipLines[] = {
        "; Front hall board: morning text, revised for the spring season",
        "",
        "<id01>lower-case address: not a board line",
        "<ID7>too short an address",
        " <ID02>indented, so not at the start",
        "ID03> no opening bracket on this line",
        "<ID04 no closing bracket at the sixth place",
        "[GROUP 3] boards 01 to 12, hall and stairs",
    };
    Writer w(path);
    std::string longLine(2000, '#');
    std::string lfLine;
    while (lfLine.size() < bytes / 100) lfLine += "x lone LF inside one long line, which is cut at 1024\n";
    std::size_t i = 0;
    bool lfDone = false;
    while (w.bytes() < bytes) {
        if (!lfDone && w.bytes() >= bytes / 2) {
            w.Put(lfLine + "\r\n");
            lfDone = true;
        } else if (i % 500 == 499) {
            w.Put(longLine + "\r\n");
        } else {
            w.Put(std::string(kSkipLines[i % (sizeof kSkipLines / sizeof kSkipLines[0])]) + "\r\n");
        }
        ++i;
    }
    return w.bytes();
}

// ---- statistics and the table -------------------------------------------------

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    double wall = 0, cpu = 0, rss = 0;
    bool rssMeaningful = true;  // every peak lies above what the harness handed down
};

Figures MedianOf(const std::vector<Run>& runs) {
    std::vector<double> wall, cpu, rss;
    Figures f;
    for (const Run& r : runs) {
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
        rss.push_back(r.maxRssMb);
        if (r.maxRssMb <= r.inheritedMb + 0.25) f.rssMeaningful = false;
    }
    f.wall = Median(wall);
    f.cpu = Median(cpu);
    f.rss = rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end());
    return f;
}

struct Row {
    std::string measure, program, reference, ratio, goal;
    bool pass = false;
    bool valid = true;  // false when a run failed: the figures mean nothing
};

std::vector<Row> gRows;

std::string Fmt(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

void AddRow(const std::string& measure, const std::string& program, const std::string& reference,
            double ratio, const std::string& goal, bool pass, bool valid) {
    Row r{measure, program, reference, ratio > 0 ? Fmt("%.3f", ratio) : "-", goal, pass, valid};
    gRows.push_back(r);
}

void PrintTable() {
    std::printf("\n| measure | program | reference | ratio | goal | result |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& r : gRows) {
        std::printf("| %s | %s | %s | %s | %s | %s |\n", r.measure.c_str(), r.program.c_str(),
                    r.reference.c_str(), r.ratio.c_str(), r.goal.c_str(),
                    !r.valid ? "no result" : r.pass ? "pass" : "FAIL");
    }
}

void PrintRuns() {
    std::printf("\nRuns (wall and CPU seconds, peak memory MB and the harness's share of it, exit status):\n");
    for (const Run& r : gRuns) {
        std::printf("  %-32s wall %8.3f  cpu %7.3f  rss %6.1f (%4.1f)  status %3d%s%s\n", r.name.c_str(),
                    r.wall, r.cpu, r.maxRssMb, r.inheritedMb, r.status,
                    r.finished ? "" : "  (time limit, killed)",
                    r.allStepsDone ? "" : "  (script not finished)");
        if (!r.screenTail.empty()) std::printf("      its screen ended: %s\n", r.screenTail.c_str());
    }
}

void PrintMachine() {
    utsname u{};
    uname(&u);
    std::string cpu = "unknown";
    if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "model name", 10) == 0) {
                const char* p = std::strchr(line, ':');
                cpu = p ? p + 2 : line;
                cpu.erase(cpu.find_last_not_of("\n ") + 1);
                break;
            }
        }
        std::fclose(f);
    }
    std::printf("Machine: %s, %ld processors, Linux %s\n", cpu.c_str(), sysconf(_SC_NPROCESSORS_ONLN),
                u.release);
}

// ---- the benchmarks -----------------------------------------------------------

struct Bench {
    std::string dir;
    int reps = 5;
    std::vector<Run> progBase, refBase;  // no sendable line, unpaced board
    std::vector<Run> plainBase;          // the same, the program with --plain
};

bool Expect(const Run& r, int status) { return r.finished && r.allStepsDone && r.status == status; }

std::string Com1(const Board& b) { return "QUILLBEAM_COM1=" + b.port; }

// The program sends FILE on COM1 at 9600 baud against a fresh board; `options`
// (long options) go before the file.
Run Program(Bench& bench, const std::string& name, const std::string& file,
            const std::vector<std::string>& boardOptions, const std::string& gd, double limit,
            std::vector<Step> steps = {}, const std::vector<std::string>& options = {}) {
    std::optional<Board> board = StartBoard(boardOptions);
    if (!board) std::exit(2);
    std::vector<std::string> args = {kProgram};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {file, "/COM1", "/9600", "/GD" + gd});
    Run r = RunInTerminal(name, args, {Com1(*board)}, bench.dir, limit, std::move(steps), &*board);
    StopBoard(*board);
    CheckStop();
    return r;
}

Run Reference(Bench& bench, const std::string& name, const std::string& file,
              const std::vector<std::string>& boardOptions, const std::string& gd, double limit,
              std::vector<Step> steps = {}) {
    std::optional<Board> board = StartBoard(boardOptions);
    if (!board) std::exit(2);
    Run r = RunInTerminal(name, {kReference, "--baud", "9600", "--gd", gd, board->port, file}, {},
                          bench.dir, limit, std::move(steps), &*board);
    StopBoard(*board);
    CheckStop();
    return r;
}

bool AllExpected(const std::vector<Run>& runs, int status) {
    return std::all_of(runs.begin(), runs.end(), [&](const Run& r) { return Expect(r, status); });
}

void Baselines(Bench& b) {
    for (int i = 0; i < b.reps; ++i) {
        b.progBase.push_back(Program(b, "program, no lines", "NONE.MSG", {}, "0", 30));
        b.refBase.push_back(Reference(b, "reference, no lines", "NONE.MSG", {}, "0", 30));
        b.plainBase.push_back(Program(b, "plain lines, no lines", "NONE.MSG", {}, "0", 30, {}, {"--plain"}));
    }
}

// 1. Acknowledged lines a second against an unpaced board (the wire time at
// 9600 baud bounds both senders).
// `windowGoal` and `plainGoal`: the most CPU a round trip may take, times
// the reference's, with the window and with --plain.
void RoundTrips(Bench& b, const std::string& file, const std::string& label, int lines, double windowGoal,
                double plainGoal) {
    std::vector<Run> prog, ref, plain;
    for (int i = 0; i < b.reps; ++i) {
        prog.push_back(Program(b, "program, " + label, file, {}, "0", 120));
        ref.push_back(Reference(b, "reference, " + label, file, {}, "0", 120));
        plain.push_back(Program(b, "plain lines, " + label, file, {}, "0", 120, {}, {"--plain"}));
    }
    bool valid = AllExpected(prog, 0) && AllExpected(ref, 0) && AllExpected(b.progBase, 0) &&
                 AllExpected(b.refBase, 0);
    Figures p = MedianOf(prog), r = MedianOf(ref), p0 = MedianOf(b.progBase), r0 = MedianOf(b.refBase);
    Figures t = MedianOf(plain), t0 = MedianOf(b.plainBase);
    double pRate = lines / std::max(p.wall - p0.wall, 1e-6);
    double rRate = lines / std::max(r.wall - r0.wall, 1e-6);
    double pCpu = (p.cpu - p0.cpu) / lines * 1e6;
    double rCpu = (r.cpu - r0.cpu) / lines * 1e6;
    AddRow("acknowledged lines/s, " + label, Fmt("%.2f", pRate), Fmt("%.2f", rRate), pRate / rRate,
           ">= 0.9 x reference", pRate >= 0.9 * rRate, valid);
    AddRow("CPU per round trip, " + label + " (us)", Fmt("%.1f", pCpu), Fmt("%.1f", rCpu),
           rCpu > 0 ? pCpu / rCpu : 0, "<= " + Fmt("%g", windowGoal) + " x reference", pCpu <= windowGoal * rCpu,
           valid);
    // The text front end (--plain): the same transfer without a window to draw.
    bool plainValid = valid && AllExpected(plain, 0) && AllExpected(b.plainBase, 0);
    double tRate = lines / std::max(t.wall - t0.wall, 1e-6);
    double tCpu = (t.cpu - t0.cpu) / lines * 1e6;
    AddRow("acknowledged lines/s, " + label + ", --plain", Fmt("%.2f", tRate), Fmt("%.2f", rRate), tRate / rRate,
           ">= 0.9 x reference", tRate >= 0.9 * rRate, plainValid);
    AddRow("CPU per round trip, " + label + ", --plain (us)", Fmt("%.1f", tCpu), Fmt("%.1f", rCpu),
           rCpu > 0 ? tCpu / rCpu : 0, "<= " + Fmt("%g", plainGoal) + " x reference", tCpu <= plainGoal * rCpu,
           plainValid);
}

// 2. At an emulated 9600 baud: time beyond the wire bound.
void WireSpeed(Bench& b) {
    const std::vector<std::string> paced = {"--wire-speed", std::to_string(kWireBaud)};
    Run p0 = Program(b, "program, no lines, 9600", "NONE.MSG", paced, "0", 30);
    Run p = Program(b, "program, 200 x 40, 9600", "W200.MSG", paced, "0", 60);
    Run r0 = Reference(b, "reference, no lines, 9600", "NONE.MSG", paced, "0", 30);
    Run r = Reference(b, "reference, 200 x 40, 9600", "W200.MSG", paced, "0", 60);
    // Each line: 40 characters and CR LF out, the 8-byte id line back.
    double wire = kWireLines * (40.0 + 2 + 8) * 10 / kWireBaud;
    double pf = (p.wall - p0.wall) / wire, rf = (r.wall - r0.wall) / wire;
    bool valid = Expect(p0, 0) && Expect(p, 0) && Expect(r0, 0) && Expect(r, 0);
    AddRow("200 lines of 40 at 9600 baud (x wire time " + Fmt("%.2f s", wire) + ")", Fmt("%.4f", pf),
           Fmt("%.4f", rf), pf / rf, "<= 1.008", pf <= 1.008, valid);
}

// 3. CPU while waiting: answer time-outs, broadcast pauses, an idle window.
// CPU per period of a wait, from two precise samples `periods` periods
// apart inside the run; where the kernel keeps no such counts, from the whole
// run against `base`, start-up's spread included.
double PerPeriodMs(const Run& r, int periods, const Run& base, int basePeriods) {
    if (r.samples.size() == 2 && r.samples[0] >= 0 && r.samples[1] >= 0)
        return (r.samples[1] - r.samples[0]) / periods * 1e3;
    return (r.cpu - base.cpu) / basePeriods * 1e3;
}

void Waiting(Bench& b) {
    // Inside each run a window of whole periods, clear of start-up (the
    // first line goes out about 0.51 s after the start) and of the end.
    constexpr int kTimeoutWindow = 5;    // 1.5 s each, from 1.0 s to 8.5 s
    constexpr int kBroadcastWindow = 5;  // 1 s each, from 1.0 s to 6.0 s
    auto window = [](double from, double to) {
        return std::vector<Step>{Step{from, "", "", Sample::Precise}, Step{to, "", "", Sample::Precise}};
    };
    Run p0 = b.progBase[b.progBase.size() / 2], r0 = b.refBase[b.refBase.size() / 2];

    // Six time-outs, then Abort in the operator's question.
    const std::vector<std::string> never = {"--board", "01:never"};
    std::vector<Step> steps = window(1.0, 1.0 + 1.5 * kTimeoutWindow);
    steps.push_back(Step{-1, "NO RESPONES", "a", Sample::None});
    Run p = Program(b, "program, board never answers", "NEVER.MSG", never, "0", 40, steps);
    Run r = Reference(b, "reference, board never answers", "NEVER.MSG", never, "0", 40,
                      window(1.0, 1.0 + 1.5 * kTimeoutWindow));
    double pt = PerPeriodMs(p, kTimeoutWindow, p0, kTimeouts);
    double rt = PerPeriodMs(r, kTimeoutWindow, r0, kTimeouts);
    AddRow("CPU per 1.5 s answer time-out (ms)", Fmt("%.3f", pt), Fmt("%.3f", rt), rt > 0 ? pt / rt : 0,
           "<= 1 ms", pt <= 1.0, Expect(p, 1) && Expect(r, 1) && p.wall >= kTimeouts * 1.5);

    // Without precise counts the same lines without the pause are the base.
    Run pb0 = Program(b, "program, broadcasts /GD0", "BCAST.MSG", {}, "0", 30);
    Run pb = Program(b, "program, broadcasts /GD1", "BCAST.MSG", {}, "1", 30, window(1.0, 1.0 + kBroadcastWindow));
    Run rb0 = Reference(b, "reference, broadcasts, no pause", "BCAST.MSG", {}, "0", 30);
    Run rb = Reference(b, "reference, broadcasts, 1 s", "BCAST.MSG", {}, "1", 30, window(1.0, 1.0 + kBroadcastWindow));
    double pp = PerPeriodMs(pb, kBroadcastWindow, pb0, kBroadcasts);
    double rp = PerPeriodMs(rb, kBroadcastWindow, rb0, kBroadcasts);
    AddRow("CPU per 1 s broadcast pause (ms)", Fmt("%.3f", pp), Fmt("%.3f", rp), rp > 0 ? pp / rp : 0,
           "<= 1 ms", pp <= 1.0,
           Expect(pb0, 0) && Expect(pb, 0) && Expect(rb0, 0) && Expect(rb, 0) && pb.wall >= kBroadcasts * 1.0);

    // The interactive window, idle, from /proc/<pid>/stat (and the precise
    // count beside it); Alt+X ends it.
    Run idle = RunInTerminal("program, idle window", {kProgram}, {}, b.dir, kIdleTo + 15,
                             {Step{kIdleFrom, "", "", Sample::Ticks}, Step{kIdleFrom, "", "", Sample::Precise},
                              Step{kIdleTo, "", "", Sample::Ticks}, Step{kIdleTo, "", "", Sample::Precise},
                              Step{kIdleTo, "", "\x1bx", Sample::None}});
    const std::vector<double>& v = idle.samples;
    double used = v.size() == 4 && v[0] >= 0 && v[2] >= 0 ? v[2] - v[0] : -1;
    std::string shown = Fmt("%.3f", used);
    if (v.size() == 4 && v[1] >= 0 && v[3] >= 0) shown += " (" + Fmt("%.4f", v[3] - v[1]) + ")";
    AddRow("CPU of the idle window over 10 s (s)", shown, "-", 0, "< 0.05 s", used >= 0 && used < 0.05,
           used >= 0 && Expect(idle, 0));
}

// 4 and 5. Peak memory, and reading through a file with no sendable line.
void LargeFiles(Bench& b) {
    std::string small = b.dir + "/SKIP1M.MSG", large = b.dir + "/SKIP100M.MSG";
    MakeSkipFile(small, 1u << 20);
    std::size_t largeBytes = MakeSkipFile(large, 100u << 20);
    std::vector<Run> p1, p100, r1, r100, grep;
    for (int i = 0; i < 2; ++i) {
        p1.push_back(Program(b, "program, 1 MB skipped", "SKIP1M.MSG", {}, "0", 60));
        p100.push_back(Program(b, "program, 100 MB skipped", "SKIP100M.MSG", {}, "0", 120));
        r1.push_back(Reference(b, "reference, 1 MB skipped", "SKIP1M.MSG", {}, "0", 60));
        r100.push_back(Reference(b, "reference, 100 MB skipped", "SKIP100M.MSG", {}, "0", 120));
        grep.push_back(RunInTerminal("grep -c '^<ID', 100 MB", {"grep", "-c", "^<ID", "SKIP100M.MSG"}, {},
                                     b.dir, 60));
    }
    bool valid = AllExpected(p1, 0) && AllExpected(p100, 0) && AllExpected(r1, 0) && AllExpected(r100, 0);
    Figures fp1 = MedianOf(p1), fp100 = MedianOf(p100), fr1 = MedianOf(r1), fr100 = MedianOf(r100);
    bool rssValid = valid && fp1.rssMeaningful && fp100.rssMeaningful;

    double progPeak = 0, refPeak = 0;
    bool peakValid = true;
    for (const Run& r : gRuns) {
        if (r.name.rfind("program", 0) == 0) {
            progPeak = std::max(progPeak, r.maxRssMb);
            if (r.maxRssMb <= r.inheritedMb + 0.25) peakValid = false;
        }
        if (r.name.rfind("reference", 0) == 0) refPeak = std::max(refPeak, r.maxRssMb);
    }
    AddRow("peak memory, 1 MB file (MB)", Fmt("%.1f", fp1.rss), Fmt("%.1f", fr1.rss), fp1.rss / fr1.rss,
           "<= 16 MB", fp1.rss <= 16, rssValid);
    AddRow("peak memory, 100 MB file (MB)", Fmt("%.1f", fp100.rss), Fmt("%.1f", fr100.rss),
           fp100.rss / fr100.rss, "<= 16 MB", fp100.rss <= 16, rssValid);
    double growth = fp100.rss - fp1.rss;
    AddRow("memory growth, 1 MB -> 100 MB file (MB)", Fmt("%.2f", growth), Fmt("%.2f", fr100.rss - fr1.rss),
           0, "<= 1 MB", growth <= 1.0, rssValid);
    AddRow("peak memory of all runs (MB)", Fmt("%.1f", progPeak), Fmt("%.1f", refPeak), progPeak / refPeak,
           "<= 16 MB", progPeak <= 16, peakValid);

    // The reading itself: beyond the run of the one-line file.
    Figures p0 = MedianOf(b.progBase), r0 = MedianOf(b.refBase), g = MedianOf(grep);
    double pr = fp100.wall - p0.wall, rr = fr100.wall - r0.wall;
    AddRow("read " + Fmt("%.0f", static_cast<double>(largeBytes) / 1048576.0) +
               " MB, no sendable line (s; reference: grep -c)",
           Fmt("%.3f", pr), Fmt("%.3f", g.wall), pr / g.wall, "<= grep", pr <= g.wall,
           valid && AllExpected(grep, 0));  // the near misses "<ID7>", "<ID04 " match: status 0
    std::printf("  (the reference sender reads the 100 MB file in %.3f s)\n", rr);
    std::remove(small.c_str());
    std::remove(large.c_str());
}

// 6. Network ports: the program's COM1 behind ser2net on loopback, in front
// of the same fresh board, against the same run straight on the board's
// pseudo-terminal.
struct Transport {
    const char* name;
    bool network;
    bool rfc2217;
    std::vector<std::string> serverOptions;  // ser2net connection options
};

Run ProgramVia(Bench& bench, const Transport& t, const std::string& name, const std::string& file,
               const std::vector<std::string>& boardOptions, double limit) {
    std::optional<Board> board = StartBoard(boardOptions);
    if (!board) std::exit(2);
    std::string com1 = Com1(*board);
    qb::testing::Ser2netProcess server;
    if (t.network) {
        qb::testing::Ser2netPort port(board->port, t.rfc2217);
        port.options = t.serverOptions;
        if (!server.Start({port})) {
            std::fprintf(stderr, "transfer_bench: %s\n", server.error().c_str());
            StopBoard(*board);
            std::exit(2);
        }
        gServerPid = server.pid();
        com1 = "QUILLBEAM_COM1=" + server.Url(0);
    }
    Run r = RunInTerminal(name, {kProgram, file, "/COM1", "/9600", "/GD0"}, {com1}, bench.dir, limit, {}, &*board);
    server.Stop();
    gServerPid = -1;
    StopBoard(*board);
    CheckStop();
    return r;
}

const Transport kPty{"pseudo-terminal", false, false, {}};
const Transport kRfc2217{"rfc2217://", true, true, {}};
const Transport kRawTcp{"tcp://", true, false, {}};

// Lines a second and CPU per round trip on each network port, the runs of
// all ports interleaved; the reference column is the pseudo-terminal.
void NetworkRoundTrips(Bench& b) {
    const Transport* transports[] = {&kPty, &kRfc2217, &kRawTcp};
    std::vector<Run> base[3], lines[3];
    for (int i = 0; i < b.reps; ++i) {
        for (int t = 0; t < 3; ++t) {
            std::string name = std::string("program, ") + transports[t]->name;
            base[t].push_back(ProgramVia(b, *transports[t], name + ", no lines", "NONE.MSG", {}, 30));
            lines[t].push_back(ProgramVia(b, *transports[t], name + ", " + std::to_string(kNetLines) + " x 40",
                                          "N100.MSG", {}, 60));
        }
    }
    double rate[3], cpu[3];
    bool valid = true;
    for (int t = 0; t < 3; ++t) {
        Figures f = MedianOf(lines[t]), f0 = MedianOf(base[t]);
        rate[t] = kNetLines / std::max(f.wall - f0.wall, 1e-6);
        cpu[t] = (f.cpu - f0.cpu) / kNetLines * 1e6;
        valid = valid && AllExpected(lines[t], 0) && AllExpected(base[t], 0);
    }
    for (int t = 1; t < 3; ++t) {
        std::string label = std::string(transports[t]->name) + ", " + std::to_string(kNetLines) +
                            " x 40 chars (reference: pseudo-terminal)";
        AddRow("acknowledged lines/s, " + label, Fmt("%.2f", rate[t]), Fmt("%.2f", rate[0]), rate[t] / rate[0],
               "measured", true, valid);
        AddRow("CPU per round trip, " + label + " (us)", Fmt("%.1f", cpu[t]), Fmt("%.1f", cpu[0]),
               cpu[0] > 0 ? cpu[t] / cpu[0] : 0, "measured", true, valid);
    }
}

// 200 lines at an emulated 9600 baud through ser2net, against the wire
// bound; with ser2net's defaults and with its character delay off.
void NetworkWireSpeed(Bench& b) {
    const std::vector<std::string> paced = {"--wire-speed", std::to_string(kWireBaud)};
    const Transport noDelay{"rfc2217://, ser2net chardelay off", true, true, {"chardelay: false"}};
    const Transport* transports[] = {&kRfc2217, &kRawTcp, &noDelay};
    double wire = kWireLines * (40.0 + 2 + 8) * 10 / kWireBaud;
    for (const Transport* t : transports) {
        std::string name = std::string("program, ") + t->name + ", 9600";
        Run p0 = ProgramVia(b, *t, name + ", no lines", "NONE.MSG", paced, 30);
        Run p = ProgramVia(b, *t, name + ", 200 x 40", "W200.MSG", paced, 60);
        double pf = (p.wall - p0.wall) / wire;
        AddRow("200 lines of 40 at 9600 baud, " + std::string(t->name) + " (x wire time " + Fmt("%.2f s", wire) + ")",
               Fmt("%.4f", pf), "-", 0, "<= 1.01", pf <= 1.01, Expect(p0, 0) && Expect(p, 0));
    }
}

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
    Bench bench;
    bool keep = false;
    std::string only;  // one group of measures, or all
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
            bench.reps = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: transfer_bench [--reps N] [--keep] [--only roundtrip|wire|waiting|files|network]\n");
            return 2;
        }
    }
    for (const std::string& p : {kProgram, kBoard, kReference}) {
        if (!Executable(p)) {
            std::fprintf(stderr, "transfer_bench: %s is not built\n", p.c_str());
            return 2;
        }
    }
    SetUpSignals();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qb-bench.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    bench.dir = pattern;
    gTempDir = pattern;
    gKeep = keep;
    std::atexit(RemoveTempDir);

    PrintMachine();
    {
        Writer w(bench.dir + "/NONE.MSG");
        w.Put("; no board lines in this file\r\n");
    }
    MakeBoardFile(bench.dir + "/L40.MSG", kLines40, 40);
    MakeBoardFile(bench.dir + "/L1000.MSG", kLines1000, 1000);
    MakeBoardFile(bench.dir + "/N100.MSG", kNetLines, 40);
    MakeBoardFile(bench.dir + "/W200.MSG", kWireLines, 40);
    MakeBoardFile(bench.dir + "/NEVER.MSG", 1, 40, 1);
    MakeBoardFile(bench.dir + "/BCAST.MSG", kBroadcasts, 40, 0);

    double start = Now();
    auto wanted = [&](const char* group) { return only.empty() || only == group; };
    if (only != "network") Baselines(bench);
    if (wanted("roundtrip")) {
        // The everyday line: the window draws it in one frame, the plain lines
        // write nothing for it.
        RoundTrips(bench, "L40.MSG", std::to_string(kLines40) + " x 40 chars", kLines40, 1.5, 1.2);
        RoundTrips(bench, "L1000.MSG", std::to_string(kLines1000) + " x 1000 chars", kLines1000, 2, 2);
    }
    if (wanted("wire")) WireSpeed(bench);
    if (wanted("waiting")) Waiting(bench);
    if (wanted("files")) LargeFiles(bench);
    if (wanted("network") && !qb::testing::Ser2netProcess::Available()) {
        std::printf("  (ser2net is not installed: no figures for network ports)\n");
    } else if (wanted("network")) {
        NetworkRoundTrips(bench);
        NetworkWireSpeed(bench);
    }

    CheckStop();
    PrintTable();
    PrintRuns();
    std::printf("\nTotal benchmark time: %.0f s\n", Now() - start);

    if (keep) std::printf("Files kept in %s\n", bench.dir.c_str());
    RemoveTempDir();
    bool valid = std::all_of(gRows.begin(), gRows.end(), [](const Row& r) { return r.valid; });
    bool pass = std::all_of(gRows.begin(), gRows.end(), [](const Row& r) { return r.pass; });
    return !valid ? 2 : pass ? 0 : 1;
}

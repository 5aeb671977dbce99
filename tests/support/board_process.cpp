/*
 * Runs child processes for end-to-end tests and reads back what the virtual boards recorded.
 * RunCommand() and BoardProcess::Start() both start a child through SpawnChild(), keep just the
 * read ends of its pipes and poll them against a deadline; a child that outlasts it goes to
 * KillAndReap(). A BoardProcess goes through a cycle: Start() makes a scratch directory for the
 * record and standard error and learns the port from the first output line, Stop() ends the child,
 * and Collect() then reads both files. WireRecord turns the record text into entries that can be
 * queried by direction, speed or byte offset.
 */
#include "support/board_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef QB_BINARY_DIR
#error "QB_BINARY_DIR names the build directory that holds quillbeam-board"
#endif

extern char** environ;

namespace qb::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The time left as a poll() timeout. Less than a full millisecond counts as 0, which callers take
// as time up, and the cap at 60 000 keeps a long deadline within an int.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// Folds both ways of ending into one number: exit(3) gives 3, death by SIGKILL (9) gives 137.
int DecodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Waits for `pid` until `deadline`, checking every 20 ms (sleeping in
// between); false when it is still running then.
bool WaitChild(pid_t pid, Clock::time_point deadline, int& status) {
    for (;;) {
        int raw = 0;
        pid_t r = ::waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            status = DecodeStatus(raw);
            return true;
        }
        // An error other than an interruption, such as no such child, ends the wait at once and
        // leaves `status` as it was.
        if (r < 0 && errno != EINTR) return false;
        // Checked after waitpid(), so a child that has already ended is still reaped when the
        // deadline has passed.
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 20);
    }
}

// SIGKILL cannot be caught or ignored, so the wait here needs no deadline. The wait also removes
// the zombie. A child that had already ended by itself keeps its own status instead of 137.
void KillAndReap(pid_t pid, int& status) {
    ::kill(pid, SIGKILL);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    status = DecodeStatus(raw);
}

// A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Arrays of C strings for posix_spawn, alive as long as the vector.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    // The pointers lead into the strings themselves, and a short string may keep its text inside
    // the string object, so the vector must not grow or change until the spawn is over. The null
    // pointer marks the end of the array.
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Close-on-exec keeps the pipe ends out of children. A stray copy of a write end would hold the
// pipe open, and the reader would not see its end.
bool MakePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

// Setting -1 makes a second call harmless and tells RunCommand()'s read loop that this pipe is
// finished.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Unescapes the C-string form of the record: \r \n \t \\ \" and \ooo.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) return false;
        char e = text[i];
        switch (e) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        default: {
            // An octal escape needs exactly three digits, and `i` stands on the first. For \101
            // the value goes 1, 8, 65, which is 'A'.
            if (e < '0' || e > '7' || i + 2 >= text.size()) return false;
            int value = 0;
            for (int k = 0; k < 3; ++k, ++i) {
                char d = text[i];
                if (d < '0' || d > '7') return false;
                value = value * 8 + (d - '0');
            }
            // The digit loop stops one past the last digit and the outer loop steps once more, so
            // one step is taken back.
            --i;
            // Three digits reach 777 octal, but a byte ends at \377 (255); \400 would be 256.
            if (value > 255) return false;
            out += static_cast<char>(value);
        }
        }
    }
    return true;
}

// Splits a line such as 0.125 > "<ID01>A\r\n" into the time 0.125, the kind '>' and nine unescaped
// bytes. After a false return the entry may be half filled, so the caller must drop it.
bool ParseEntry(const std::string& line, WireEntry& entry) {
    std::size_t space = line.find(' ');
    // Makes sure that the kind and the blank after it exist before they are indexed. The text
    // behind them may still be empty.
    if (space == std::string::npos || space + 2 >= line.size()) return false;
    char* end = nullptr;
    std::string stamp = line.substr(0, space);
    entry.seconds = std::strtod(stamp.c_str(), &end);
    if (end == stamp.c_str() || *end != '\0') return false;
    entry.kind = line[space + 1];
    if (line[space + 2] != ' ') return false;
    std::string rest = line.substr(space + 3);
    if (entry.kind == '=') {
        if (rest.rfind("speed ", 0) != 0) {
            // A speed entry leaves `note` empty, and Speeds() tells the two sorts of '=' entry
            // apart by that.
            entry.note = rest;  // any other note
            return !rest.empty();
        }
        std::string value = rest.substr(6);
        if (value == "unknown") {
            entry.speed = -1;
            return true;
        }
        entry.speed = std::atoi(value.c_str());
        // atoi() gives 0 for text that does not start with a number, so such a speed is refused
        // here.
        return entry.speed > 0;
    }
    if (entry.kind != '>' && entry.kind != '<') return false;
    // The size test keeps a single quote mark from passing as both the opening and the closing
    // one, and the length below from wrapping under zero.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return false;
    return Unescape(std::string_view(rest).substr(1, rest.size() - 2), entry.bytes);
}

}  // namespace

// -------------------------------------------------------------- spawning --

pid_t SpawnChild(std::vector<std::string> argv, std::vector<std::string> env, const ChildStdio& stdio,
                 const std::string& workDir, SpawnMode mode, std::string& error) {
    if (argv.empty()) {
        error = "nothing to start";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so the child keeps 0, 1 and 2 while the
    // originals marked with it close at exec.
    posix_spawn_file_actions_adddup2(&actions, stdio.in, 0);
    posix_spawn_file_actions_adddup2(&actions, stdio.out, 1);
    posix_spawn_file_actions_adddup2(&actions, stdio.err, 2);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // A new process group, so that a terminal's signals meant for the test
    // runner do not reach the child, and the child's do not reach us; or a
    // session of its own, without a controlling terminal and with every
    // signal at its default, the way a service manager starts a program.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A signal mask is inherited through exec. With an empty one the child does not start with
    // SIGTERM blocked, which Stop() depends on.
    posix_spawnattr_setsigmask(&attr, &none);
    if (mode == SpawnMode::kNewSession) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setsigdefault(&attr, &all);
    } else {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        // Group 0 means a new group whose id is the child's own process id.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> envp = CStrings(env);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp() returns the error number itself, so the message is made from `rc` and not
    // from errno.
    if (rc != 0) {
        error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

// ------------------------------------------------------------ ScratchDir --

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillbeam-e2e-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so `pattern` holds the real name afterwards. When it
    // fails the constructor throws, and the destructor does not run for a directory that was never
    // made.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string ScratchDir::Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path full = File(name);
    // A name such as "logs/m.msg" gets its folder first, since opening the stream would not create
    // it.
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << bytes;
    return full.string();
}

// -------------------------------------------------------------- commands --

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset) {
    // Names are compared whole, up to the '=', so setting "TZ=UTC" drops an inherited TZ but not
    // TZDIR. A name in both lists ends up set, because `set` is added last.
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry = *e;
        std::string_view name = nameOf(entry);
        bool drop = false;
        for (const std::string& u : unset) drop = drop || name == u;
        for (const std::string& s : set) drop = drop || name == nameOf(s);
        if (!drop) env.emplace_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::chrono::milliseconds timeout, const std::string& workDir) {
    CommandResult result;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0 || !MakePipe(outPipe) || !MakePipe(errPipe)) {
        // The message is built before the closes below, which could change errno. `started` stays
        // false.
        result.out = std::string("cannot set up the pipes: ") + std::strerror(errno);
        CloseFd(devNull);
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) CloseFd(*fd);
        return result;
    }
    std::string error;
    pid_t pid = SpawnChild(argv, env, {devNull, outPipe[1], errPipe[1]}, workDir, SpawnMode::kNewGroup, error);
    CloseFd(devNull);
    // The parent must give up its write ends: while it held them, the reads below would not reach
    // end of file and each run would last until the timeout.
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    if (pid < 0) {
        result.out = error;
        CloseFd(outPipe[0]);
        CloseFd(errPipe[0]);
        return result;
    }
    result.started = true;
    Clock::time_point deadline = Clock::now() + timeout;
    // Read both pipes until the child closes them (or the time is up).
    while (outPipe[0] >= 0 || errPipe[0] >= 0) {
        // Both pipes are watched together, so a child that fills one is not stuck while the other
        // is read. poll() skips a descriptor of -1 and reports no events for it.
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        int left = MsLeft(deadline);
        if (left == 0) {
            result.timedOut = true;
            break;
        }
        int ready = ::poll(fds, 2, left);
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? outPipe[0] : errPipe[0];
            if (fd < 0 || fds[k].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file, or a read error other than an interruption, finishes this pipe; the
                // loop ends when both are finished.
                CloseFd(fd);
            }
        }
    }
    CloseFd(outPipe[0]);
    CloseFd(errPipe[0]);
    // A child can close its outputs and keep running, so it gets two more seconds to exit before
    // it is killed and reported as timed out.
    if (result.timedOut || !WaitChild(pid, Clock::now() + std::chrono::seconds(2), result.status)) {
        result.timedOut = true;
        KillAndReap(pid, result.status);
    }
    return result;
}

// ------------------------------------------------------------ WireRecord --

WireRecord WireRecord::Parse(const std::string& text) {
    WireRecord record;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        WireEntry entry;
        if (ParseEntry(line, entry)) {
            record.entries_.push_back(std::move(entry));
        } else {
            // A line cut off inside its quotes, as RecordSoFar() may meet while the boards write,
            // lands here.
            record.malformed_.push_back(line);
        }
    }
    return record;
}

std::string WireRecord::Sent() const {
    std::string out;
    for (const WireEntry& e : entries_)
        if (e.kind == '>') out += e.bytes;
    return out;
}

std::string WireRecord::Answered() const {
    std::string out;
    for (const WireEntry& e : entries_)
        if (e.kind == '<') out += e.bytes;
    return out;
}

// An unknown speed stays in the list as -1, so 9600 followed by unknown gives {9600, -1}.
std::vector<int> WireRecord::Speeds() const {
    std::vector<int> out;
    for (const WireEntry& e : entries_)
        if (e.kind == '=' && e.note.empty()) out.push_back(e.speed);
    return out;
}

// `start` is the offset in Sent() at which the current chunk begins. With chunks of 5 and 4 bytes,
// offset 5 belongs to the second chunk and offset 9 gives -1.
double WireRecord::SentAt(std::size_t offset) const {
    std::size_t start = 0;
    for (const WireEntry& e : entries_) {
        if (e.kind != '>') continue;
        if (offset < start + e.bytes.size()) return e.seconds;
        start += e.bytes.size();
    }
    return -1;
}

// ---------------------------------------------------------- BoardProcess --

BoardProcess::~BoardProcess() {
    // The child is reaped before the members go, so it is no longer writing when the scratch
    // directory is removed.
    if (pid_ > 0) KillAndReap(pid_, status_);
    CloseFd(stdoutFd_);
}

bool BoardProcess::Start(const std::vector<std::string>& options, std::chrono::milliseconds timeout) {
    if (pid_ > 0) {
        error_ = "the boards are already running";
        return false;
    }
    // Each start gets a fresh directory; the one of an earlier run is removed together with its
    // files.
    dir_.emplace();
    // A test runner that dies without its destructors leaves no boards
    // behind for long; a later --exit-after of the caller's wins.
    std::vector<std::string> argv = {QB_BINARY_DIR "/quillbeam-board", "--exit-after", "600000"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--record");
    argv.push_back(dir_->File("wire.log"));

    int outPipe[2] = {-1, -1};
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Standard error goes to a file because nobody reads it until Collect(); an unread pipe could
    // fill up and block the boards.
    int errFile = ::open(dir_->File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (devNull < 0 || errFile < 0 || !MakePipe(outPipe)) {
        error_ = std::string("cannot set up the boards' outputs: ") + std::strerror(errno);
        for (int* fd : {&devNull, &errFile, &outPipe[0], &outPipe[1]}) CloseFd(*fd);
        return false;
    }
    pid_ = SpawnChild(argv, ChildEnvironment({}), {devNull, outPipe[1], errFile}, "", SpawnMode::kNewGroup, error_);
    CloseFd(devNull);
    CloseFd(errFile);
    CloseFd(outPipe[1]);
    // The read end stays open after the port line, so later output does not meet a closed pipe.
    stdoutFd_ = outPipe[0];
    if (pid_ < 0) {
        CloseFd(stdoutFd_);
        return false;
    }

    // The first line of standard output: "PORT <path>".
    Clock::time_point deadline = Clock::now() + timeout;
    std::string out;
    // The line may arrive in pieces, so reads are joined until a line feed comes, all under the
    // same deadline.
    while (out.find('\n') == std::string::npos) {
        pollfd p{stdoutFd_, POLLIN, 0};
        int left = MsLeft(deadline);
        int ready = left == 0 ? 0 : ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            error_ = "quillbeam-board did not announce its port in time";
            break;
        }
        char buffer[256];
        ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = "quillbeam-board ended before announcing its port";
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t eol = out.find('\n');
    // For "PORT /dev/pts/3" the line feed is at 15, and the ten characters from 5 on are the path.
    // An `eol` of 5 would mean an empty path.
    if (eol != std::string::npos && out.rfind("PORT ", 0) == 0 && eol > 5) {
        port_ = out.substr(5, eol - 5);
        return true;
    }
    if (error_.empty()) error_ = "unexpected first line from quillbeam-board: " + out.substr(0, eol);
    // The child must be gone before Collect() reads its standard error, so that the text added to
    // the message is complete.
    KillAndReap(pid_, status_);
    pid_ = -1;
    Collect();
    if (!stderr_.empty()) error_ += "; it said: " + stderr_;
    return false;
}

bool BoardProcess::Stop(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        error_ = "the boards are not running";
        return false;
    }
    ::kill(pid_, SIGTERM);
    bool ended = WaitChild(pid_, Clock::now() + timeout, status_);
    if (!ended) {
        KillAndReap(pid_, status_);
        error_ = "quillbeam-board did not end after SIGTERM";
    }
    // Once reaped, the process id may be given to another process; -1 keeps the destructor from
    // killing that one and allows a new Start().
    pid_ = -1;
    CloseFd(stdoutFd_);
    Collect();
    return ended;
}

// Reads the file anew at each call and leaves the text behind Record() alone. Before the first
// Start() there is no directory, and the record is empty.
WireRecord BoardProcess::RecordSoFar() const {
    if (!dir_) return WireRecord{};
    return WireRecord::Parse(ReadWholeFile(dir_->File("wire.log")));
}

// Copies both files into memory, so that they outlast the directory when a later Start() replaces
// it.
void BoardProcess::Collect() {
    if (!dir_) return;
    stderr_ = ReadWholeFile(dir_->File("stderr.txt"));
    record_ = ReadWholeFile(dir_->File("wire.log"));
}

}  // namespace qb::testing

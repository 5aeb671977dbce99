// The virtual boards tool, run as a child process and spoken to through the
// slave side of its pseudo-terminal, as the program does.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts the quillbeam-board binary as a child, learns the path of its pseudo-terminal from the
// PORT line and talks to it over that path. ToolProcess owns the child and the pipe from its
// standard output, Port owns one descriptor of the serial line, and BoardToolTest joins them:
// Start() spawns the tool, waits for the PORT line and only then opens the port. Exchange() adds a
// sync line to the bytes under test, so that even silence can be checked without a fixed wait.
// Tests that need the record file or the final listing stop the tool first and read the files
// afterwards. Tests that start several tools in one body call TearDown() between them, and the
// command-line tests use a bare ToolProcess, since no PORT line comes there.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWaitMs = 5000;  // bound for anything that should happen promptly

std::string ToolPath() { return QB_BINARY_DIR "/quillbeam-board"; }

// Never negative, because poll() takes a negative timeout as "wait for ever". Once the deadline
// has passed the result is 0, and poll() then only looks at what is already there.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A file that cannot be opened reads as an empty string, with no failure reported here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Bytes shown with escapes, for readable failure messages.
std::string Show(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // The backslash is written in hex too (\x5c), so a backslash in the result begins a
        // four-character escape and different bytes never give the same text. Comparing Show() of
        // both sides is therefore as strict as comparing the bytes.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The tool as a child process: standard output on a pipe (for the PORT line),
// standard error in a file or on a given descriptor.

class ToolProcess {
public:
    ToolProcess(const std::vector<std::string>& args, const std::string& errPath, int errFd = -1) {
        int pipeFds[2];
        // Both pipe ends close at exec in the child. The copy that dup2 makes as its standard
        // output does not inherit the flag, so that copy is the child's only hold on the pipe.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        // With a descriptor given, errPath is not opened at all, and the file does not come into
        // being through this call.
        if (errFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        std::vector<std::string> argv{ToolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // The pointers are taken only after argv is complete: another insertion could move the
        // strings and leave cargv pointing at freed memory.
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // posix_spawn returns its error instead of setting errno, and after a failure the pid is
        // not to be relied on. Setting it back to -1 is what makes started() false.
        if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The parent keeps only the read end. With its write end closed just above, a read returns
        // 0 once the child's copy is gone, and that is what ends AllStdout() before its time is
        // up.
        out_ = pipeFds[0];
        // A pidfd becomes readable when the process ends, so Wait() can poll it with a timeout,
        // which waitpid does not offer.
        if (pid_ > 0) pidFd_ = int(syscall(SYS_pidfd_open, pid_, 0));
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // A status_ below 0 means the child has not been reaped, so pid_ still names it. After
    // reaping, the number may belong to another process and must not be signalled. The Wait()
    // after the kill collects the child, so no zombie stays behind.
    ~ToolProcess() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            Wait(kWaitMs);
        }
        if (out_ >= 0) ::close(out_);
        if (pidFd_ >= 0) ::close(pidFd_);
    }

    bool started() const { return pid_ > 0; }

    // Standard output up to and including the first newline (bounded wait).
    std::string FirstLine(int timeoutMs = kWaitMs) {
        // One deadline covers all the reads, so a line that arrives in pieces does not extend the
        // wait. On a timeout or at end of file the part received so far is returned without a
        // newline, which the caller can detect and show.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (stdout_.find('\n') == std::string::npos) {
            if (!ReadStdout(MsLeft(deadline))) break;
        }
        const auto nl = stdout_.find('\n');
        return nl == std::string::npos ? stdout_ : stdout_.substr(0, nl + 1);
    }

    // Everything written to standard output once it is closed (bounded wait).
    std::string AllStdout(int timeoutMs = kWaitMs) {
        // The loop ends at end of file or when the time is up. Bytes that FirstLine() has already
        // read stay in stdout_, so the PORT line is part of this result as well.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ReadStdout(MsLeft(deadline))) {}
        return stdout_;
    }

    // Waits for the child to end by itself; its wait status, or -1 on time-out.
    int Wait(int timeoutMs) {
        // A child can be reaped only once, so its status is kept and later calls return it. A
        // child that never started gives -1 at once.
        if (status_ >= 0 || pid_ <= 0) return status_;
        if (pidFd_ >= 0) {
            pollfd p{pidFd_, POLLIN, 0};
            while (poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {}
        } else {
            const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            while (waitpid(pid_, nullptr, WNOHANG | WNOWAIT) == 0 && Clock::now() < deadline) {
                std::this_thread::sleep_for(5ms);
            }
        }
        int status = 0;
        // WNOHANG keeps this from blocking when the time ran out with the child still running:
        // waitpid then returns 0 and status_ stays -1. A collected wait status is not negative, so
        // -1 cannot be mistaken for one.
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_;
    }

    // Sends sig and waits for the end; the exit code, or -1 when it did not
    // exit normally in time.
    int Stop(int sig = SIGTERM) {
        if (status_ < 0) kill(pid_, sig);
        return ExitCode(Wait(kWaitMs));
    }

    // The argument is a raw wait status, not an exit code: on Linux exit(2) arrives as 512 and
    // comes out as 2. A child killed by a signal gives -1, like one that did not end in time, so a
    // crash never passes for an expected status.
    static int ExitCode(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

private:
    // Makes one bounded read of at most 512 bytes. A timeout, end of file and an error all return
    // false, and the loops in FirstLine() and AllStdout() stop there.
    bool ReadStdout(int timeoutMs) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[512];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        stdout_.append(buf, size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int out_ = -1;
    // The raw wait status once the child is reaped, and -1 until then.
    int status_ = -1;
    std::string stdout_;
};

// ---------------------------------------------------------------------------
// The program's end of the line: a raw serial port opened on the path.

class Port {
public:
    Port() = default;
    // Takes over a descriptor that is already open, such as the master of a pseudo-terminal, and
    // closes it in the destructor. Unlike Open(), it leaves the terminal settings as they are.
    explicit Port(int fd) : fd_(fd) {}
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port() { Close(); }

    bool Open(const std::string& path) {
        Close();
        // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_NONBLOCK makes
        // reads and writes return EAGAIN instead of hanging, which Send() and ReadSome() count on
        // for their time limits. When the open fails, errno is left for the caller to look at.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return false;
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return false;
        // Raw mode switches off echo and the translation of CR and LF. Otherwise the terminal
        // layer would send the boards' answers back to them and change the line ends under test.
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // Close() runs from Open(), TearDown() and the destructor. Resetting the field makes a
        // repeated call do nothing, where a second close could hit a descriptor that has since
        // been reused.
        fd_ = -1;
    }
    int fd() const { return fd_; }

    // A pseudo-terminal only stores the speed in its settings; it does not slow the bytes down. A
    // failed ASSERT leaves just this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test too.
    void SetSpeed(speed_t speed) {
        termios t{};
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        ASSERT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
    }

    void Send(const std::string& bytes) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        size_t done = 0;
        while (done < bytes.size()) {
            // The port is non-blocking, so a write may take only part of the bytes or, with a full
            // buffer, none. The loop goes on from the bytes already taken and waits for room,
            // which matters for inputs such as the 20000-character line.
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EINTR)) << std::strerror(errno);
            pollfd p{fd_, POLLOUT, 0};
            ASSERT_GT(poll(&p, 1, MsLeft(deadline)), 0) << "port did not take the bytes";
        }
    }

    // Reads until the bytes received contain want, or the time is up; returns
    // everything received.
    std::string ReadUntil(const std::string& want, int timeoutMs = kWaitMs) {
        // Whatever came in the same read after the wanted text is returned too, so a test that
        // compares the whole result also notices surplus bytes. On a timeout the incomplete text
        // is returned and the caller's comparison fails with it.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string got;
        while (got.find(want) == std::string::npos) {
            if (!ReadSome(got, MsLeft(deadline))) break;
        }
        return got;
    }

    // Everything that arrives within ms.
    std::string ReadFor(int ms) {
        // Takes the full time even when bytes arrive early, because its main use is to show that
        // nothing comes. Each call therefore adds its ms to the run of the test.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        std::string got;
        while (MsLeft(deadline) > 0) ReadSome(got, MsLeft(deadline));
        return got;
    }

private:
    bool ReadSome(std::string& got, int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[1024];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
        // EAGAIN counts as success without data, so the caller polls again within its deadline.
        // End of file and other errors return false; on Linux a read from a master whose slave
        // side is closed fails this way, with EIO.
        return n > 0 || (n < 0 && errno == EAGAIN);
    }

    int fd_ = -1;
};

// A line for a board that always answers, sent after the bytes under test:
// since the boards work in order, whatever the bytes under test caused has
// arrived once the sync answer is there.
const std::string kSyncLine = "<IDZZ>sync\r\n";
// The sync exchange is ordinary traffic. It appears in the wire record and, as "Board ZZ: sync",
// in the listing, so the expected texts of those tests include it.
const std::string kSyncAnswer = "<IDZZ>\r\n";

// Holds one tool and the program's end of its line. TearDown() is also called by hand inside loops
// to make room for the next Start(), and the framework calls it once more at the end, so it must
// stand being run twice: closing a closed port and resetting an empty pointer do nothing.
class BoardToolTest : public ::testing::Test {
protected:
    ~BoardToolTest() override {
        // By now TearDown() has ended the tool that Start() launched. Several Start() calls in one
        // test enter the same path more than once; the later unlink calls fail and that is
        // ignored.
        for (const auto& path : tempFiles_) ::unlink(path.c_str());
    }

    void TearDown() override {
        port_.Close();
        tool_.reset();  // kills a tool that is still running
    }

    // Files in the test's temporary directory, removed when the test ends.
    std::string ErrPath(const std::string& suffix = "") { return TempPath("stderr" + suffix); }
    std::string TempPath(const std::string& name) {
        // Suite, test and process id are in the name, so test programs running side by side do not
        // share files. Within one test the same name gives the same path, which is why a second
        // tool alongside the first needs a suffix of its own.
        tempFiles_.push_back(::testing::TempDir() + "board_" + UniqueName() + "_" + name);
        return tempFiles_.back();
    }
    static std::string UniqueName() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            // Other characters become "_", such as the slash that GoogleTest puts into the names
            // of parameterised tests, which would otherwise be read as a folder.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name + "_" + std::to_string(getpid());
    }

    // Starts the tool, reads its port and opens it as the program would.
    void Start(const std::vector<std::string>& args, int errFd = -1) {
        errPath_ = ErrPath();
        tool_ = std::make_unique<ToolProcess>(args, errPath_, errFd);
        ASSERT_TRUE(tool_->started()) << "cannot start " << ToolPath();
        // Waiting for the PORT line also orders the start: the port is opened only after the tool
        // has announced it.
        const std::string first = tool_->FirstLine();
        ASSERT_EQ(first.rfind("PORT ", 0), 0u) << "first line: " << Show(first);
        ASSERT_EQ(first.back(), '\n');
        // Cuts off the five characters of "PORT " and the final newline: "PORT /dev/pts/3\n" has
        // 16 characters, so substr(5, 10) gives "/dev/pts/3". The two checks above guarantee that
        // both parts are there.
        path_ = first.substr(5, first.size() - 6);
        ASSERT_TRUE(port_.Open(path_)) << path_ << ": " << std::strerror(errno);
    }

    // Sends bytes, then the sync line; returns what arrived before the sync
    // answer (failing when the sync answer does not come).
    std::string Exchange(const std::string& bytes) {
        // Empty bytes are allowed: Exchange("") collects what earlier Send() calls caused. The
        // bytes should end their line, or the sync line becomes part of it, and the board must not
        // be a late one, since the sync answer overtakes a delayed answer.
        port_.Send(bytes);
        port_.Send(kSyncLine);
        const std::string got = port_.ReadUntil(kSyncAnswer);
        const auto at = got.find(kSyncAnswer);
        // An EXPECT rather than an ASSERT, since ASSERT cannot be used in a function that returns
        // a value. The test goes on with whatever was received.
        EXPECT_NE(at, std::string::npos) << "no sync answer; received " << Show(got);
        // Only the sync answer is cut out; bytes received after it stay in the result.
        // "<ID01>\\r\\n<IDZZ>\\r\\n" gives "<ID01>\\r\\n", and a stray "*" at the end would still
        // be there to fail the comparison.
        return at == std::string::npos ? got : got.substr(0, at) + got.substr(at + kSyncAnswer.size());
    }

    std::string Stderr() const { return ReadFile(errPath_); }

    std::vector<std::string> tempFiles_;
    std::unique_ptr<ToolProcess> tool_;
    Port port_;
    std::string path_;
    std::string errPath_;
};

// ---------------------------------------------------------------------------
// Protocol: what a perfect board answers.

struct ProtocolCase {
    const char* name;
    std::vector<std::string> chunks;  // written one after the other, with a pause between
    std::string answer;               // everything the boards send back
};

TEST_F(BoardToolTest, AnswersAddressedLinesAndNothingElse) {
    // The cases share one tool, so each must end with CR LF, or its rest would run into the next
    // sync line. The binary case gives its length, 14, because the string would otherwise end at
    // the zero byte: 6 for the id, 6 of message and 2 for CR LF.
    const std::vector<ProtocolCase> cases = {
        {"addressed line", {"<ID01>HELLO\r\n"}, "<ID01>\r\n"},
        {"letters as id", {"<IDAB>TEXT\r\n"}, "<IDAB>\r\n"},
        {"empty message", {"<ID07>\r\n"}, "<ID07>\r\n"},
        {"split in every place", {"<I", "D0", "2>HEL", "LO\r", "\n"}, "<ID02>\r\n"},
        {"CR and LF in separate writes", {"<ID03>X\r", "\n"}, "<ID03>\r\n"},
        {"two lines in one write", {"<ID04>A\r\n<ID05>B\r\n"}, "<ID04>\r\n<ID05>\r\n"},
        {"lone LF and CR are message data", {"<ID06>A\nB\rC\r\n"}, "<ID06>\r\n"},
        {"binary message bytes", {std::string("<ID08>\x00\xff\x1b[2J\r\n", 14)}, "<ID08>\r\n"},
        {"broadcast", {"<ID00>TO ALL\r\n"}, ""},
        {"clock line", {"<T9803032140509>\r\n"}, ""},
        {"malformed clock line", {"<T98030>\r\n"}, ""},
        {"id line cut short", {"<ID01\r\n"}, ""},
        {"no closing bracket", {"<ID01XHELLO\r\n"}, ""},
        {"lower-case id tag", {"<id01>HELLO\r\n"}, ""},
        {"text before the id", {" <ID01>HELLO\r\n"}, ""},
    };
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet"}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            port_.Send(c.chunks[i]);
            if (i + 1 < c.chunks.size()) std::this_thread::sleep_for(20ms);  // separate reads
        }
        EXPECT_EQ(Show(Exchange("")), Show(c.answer)) << "sent " << Show(c.chunks.front());
    }
}

TEST_F(BoardToolTest, LongLineIsAnsweredOnceItEnds) {
    // Silence in the middle of the line is checked with ReadFor() and not with Exchange(), whose
    // sync line would become part of the unfinished message.
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet"}));
    const std::string line = "<ID12>" + std::string(1018, 'M');  // 1024 characters
    port_.Send(line.substr(0, 700));
    EXPECT_EQ(Show(port_.ReadFor(100)), "") << "answered before the CR LF";
    port_.Send(line.substr(700) + "\r");
    EXPECT_EQ(Show(port_.ReadFor(100)), "") << "answered before the LF";
    port_.Send("\n");
    EXPECT_EQ(Show(Exchange("")), Show("<ID12>\r\n"));
    // A line far longer than the program ever sends still ends at its CR LF.
    EXPECT_EQ(Show(Exchange("<ID13>" + std::string(20000, 'L') + "\r\n")), Show("<ID13>\r\n"));
}

// ---------------------------------------------------------------------------
// Board behaviours.

struct BehaviourCase {
    const char* behaviour;
    std::vector<std::string> answers;  // to three lines for board 01, in turn
};

TEST_F(BoardToolTest, BehavioursShapeTheAnswers) {
    const std::string plain = "<ID01>\r\n";
    // The length counts 3 bytes of noise, 6 of id, CR LF and 3 more of noise, 14 in all. It has to
    // be given because the trailing noise begins with a zero byte.
    const std::string garbage = std::string("#~\xff<ID01>\r\n\0~#", 14);
    const std::vector<BehaviourCase> cases = {
        {"fail=2", {"", "", plain}},
        {"fail=0", {plain, plain, plain}},
        {"never", {"", "", ""}},
        {"nocrlf", {"<ID01>", "<ID01>", "<ID01>"}},
        {"garbage", {garbage, garbage, garbage}},
        {"fail=1,nocrlf", {"", "<ID01>", "<ID01>"}},
        {"nocrlf,garbage", {"#~\xff<ID01>" + std::string("\0~#", 3), "#~\xff<ID01>" + std::string("\0~#", 3),
                            "#~\xff<ID01>" + std::string("\0~#", 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--board", std::string("01:") + c.behaviour}));
        for (size_t i = 0; i < c.answers.size(); ++i) {
            EXPECT_EQ(Show(Exchange("<ID01>LINE " + std::to_string(i) + "\r\n")), Show(c.answers[i]))
                << "line " << i;
        }
        // Other boards are not affected.
        EXPECT_EQ(Show(Exchange("<ID02>X\r\n")), Show("<ID02>\r\n"));
        TearDown();
    }
}

TEST_F(BoardToolTest, FailCountsOnlyCompleteLinesForThatBoard) {
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--board", "01:fail=1"}));
    // Broadcasts, clock lines, other boards' lines and an unfinished line do not count.
    port_.Send("<ID00>ALL\r\n<T9803032140509>\r\n<ID02>X\r\n<ID01>PART");
    // The answer of board 02 shows that the broadcast and the clock line before it have been dealt
    // with. Had either used up the one failure, the line completed next would be answered instead
    // of ignored.
    EXPECT_EQ(Show(port_.ReadUntil("<ID02>\r\n")), Show("<ID02>\r\n"));
    EXPECT_EQ(Show(Exchange("\r\n")), "");                // the first complete line is ignored
    EXPECT_EQ(Show(Exchange("<ID01>Y\r\n")), Show("<ID01>\r\n"));
}

TEST_F(BoardToolTest, LateAnswerComesAfterItsDelayWithChatterBefore) {
    // Exchange() would not do here: the sync answer would come between the chatter and the late
    // answer. The time check has only a lower bound, with 10 ms of tolerance, so a busy machine
    // cannot fail it, and the 250 ms of silence afterwards span two more chatter periods.
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--board", "01:late=400,chatter=100"}));
    const auto sent = Clock::now();
    port_.Send("<ID01>SLOW\r\n");
    const std::string got = port_.ReadUntil("<ID01>\r\n");
    const auto elapsed = Clock::now() - sent;
    // Chatter at 100, 200 and 300 ms; the answer at 400 ms, nothing after it.
    EXPECT_EQ(Show(got), Show("***<ID01>\r\n"));
    EXPECT_GE(elapsed, 390ms);
    EXPECT_EQ(Show(port_.ReadFor(250)), "") << "chatter went on after the answer";
}

TEST_F(BoardToolTest, LateBoardDoesNotHoldUpOthers) {
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--board", "01:late=300"}));
    const auto sent = Clock::now();
    port_.Send("<ID01>FIRST\r\n<ID01>SECOND\r\n<ID02>QUICK\r\n");
    // Waiting for both answers in a row proves the order as well: board 02 must come first
    // although its line was sent last, and neither late answer may be lost.
    const std::string got = port_.ReadUntil("<ID01>\r\n<ID01>\r\n");
    EXPECT_EQ(Show(got), Show("<ID02>\r\n<ID01>\r\n<ID01>\r\n"));
    EXPECT_GE(Clock::now() - sent, 290ms);
}

TEST_F(BoardToolTest, OnlyListedBoardsAnswer) {
    // ZZ has to be listed beside 01, or the sync line of Exchange() would get no answer.
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--only", "01,ZZ"}));
    EXPECT_EQ(Show(Exchange("<ID01>A\r\n")), Show("<ID01>\r\n"));
    EXPECT_EQ(Show(Exchange("<ID02>B\r\n")), "");
    EXPECT_EQ(Show(Exchange("<ID00>C\r\n")), "");
}

// ---------------------------------------------------------------------------
// The program opens and closes the port many times.

TEST_F(BoardToolTest, ServesEveryReopenOfThePort) {
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet"}));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(Show(Exchange("<ID01>R" + std::to_string(round) + "\r\n")), Show("<ID01>\r\n"));
        // The tool must outlive the close and keep the same path. Ending when the program hangs up
        // would show as a failed Open() or a missing answer in the next round.
        port_.Close();
        ASSERT_TRUE(port_.Open(path_)) << std::strerror(errno);
    }
}

TEST_F(BoardToolTest, ExclusiveUseEndsWhenTheProgramClosesThePort) {
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet"}));
    // The program locks the port for itself, then closes it.
    ASSERT_EQ(ioctl(port_.fd(), TIOCEXCL), 0);
    port_.Close();
    // The lock must not outlive the close, or the next open would fail with
    // EBUSY (root is exempt from it, so look at the flag itself too).
    const auto deadline = Clock::now() + 3s;
    bool reopened = false;
    // The lock may go a moment after the close, so the test tries for up to 3 s. An open refused
    // with EBUSY is tried again, any other error fails at once, and an open that succeeds counts
    // only if the exclusive flag is clear.
    while (!reopened && Clock::now() < deadline) {
        if (port_.Open(path_)) {
            int exclusive = 1;
            ASSERT_EQ(ioctl(port_.fd(), TIOCGEXCL, &exclusive), 0);
            reopened = exclusive == 0;
            if (!reopened) port_.Close();
        } else {
            ASSERT_EQ(errno, EBUSY) << std::strerror(errno);
        }
        if (!reopened) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(reopened) << "the port stayed locked after the program closed it";
    EXPECT_EQ(Show(Exchange("<ID01>AGAIN\r\n")), Show("<ID01>\r\n"));
}

// ---------------------------------------------------------------------------
// Wire record.

// The C string between the quotes of a record entry, decoded; false when an
// escape is malformed.
bool Unescape(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            // A bare quote, a control byte or a byte from 0x7f up may not stand in the record
            // unescaped, so finding one makes the entry malformed.
            if (text[i] == '"' || static_cast<unsigned char>(text[i]) < 0x20 ||
                static_cast<unsigned char>(text[i]) >= 0x7f) {
                return false;
            }
            bytes += text[i];
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        default:
            if (text[i] < '0' || text[i] > '3') return false;  // three octal digits, at most \377
            int v = 0;
            // Exactly three digits are read, so a digit that follows stays data: "\1777" gives
            // 1*64 + 7*8 + 7 = 127 and then the character "7". The first digit is at most 3, so
            // the value never exceeds 255.
            for (int k = 0; k < 3; ++k, ++i) {
                if (i >= text.size() || text[i] < '0' || text[i] > '7') return false;
                v = v * 8 + (text[i] - '0');
            }
            // The inner loop has already moved past the third digit. One step back makes up for
            // the ++i of the outer loop, which would otherwise skip a character.
            --i;
            bytes += char(v);
        }
    }
    return true;
}

// One line of the wire record. For '>' and '<' the escaped and decoded bytes are filled in, for
// '=' only the speed; the other fields keep their defaults.
struct RecordEntry {
    double seconds = 0;
    char dir = 0;           // '>', '<' or '='
    std::string escaped;    // as written
    std::string bytes;      // decoded
    int speed = 0;
};

// Accepts two forms, such as 0.012345 > "<ID01>A\\r\\n" and 0.010000 = speed 2400. Any other line
// fails the test but is skipped, so the rest is still parsed. The check at the end is needed
// because getline also returns a last line that lacks its newline.
std::vector<RecordEntry> ParseRecord(const std::string& text) {
    static const std::regex data(R"re(^(\d+\.\d{6}) ([<>]) "(.*)"$)re");
    static const std::regex speed(R"re(^(\d+\.\d{6}) = speed (\d+)$)re");
    std::vector<RecordEntry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        RecordEntry e;
        if (std::regex_match(line, m, data)) {
            e.seconds = std::stod(m[1]);
            e.dir = m[2].str()[0];
            e.escaped = m[3];
            EXPECT_TRUE(Unescape(e.escaped, e.bytes)) << "bad escape in: " << line;
        } else if (std::regex_match(line, m, speed)) {
            e.seconds = std::stod(m[1]);
            e.dir = '=';
            e.speed = std::stoi(m[2]);
        } else {
            ADD_FAILURE() << "malformed record line: " << Show(line);
            continue;
        }
        entries.push_back(e);
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "last entry incomplete";
    return entries;
}

TEST_F(BoardToolTest, RecordHoldsBothDirectionsEscapedAndTimed) {
    const std::string record = TempPath("wire.txt");
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--record", record}));
    // The literal is split before the "7" because a hex escape takes every hex digit that follows
    // it. The data puts a digit right behind a control byte on purpose, to show that the record's
    // escapes do not swallow it.
    const std::string binary("<ID01>\x01\"\\\xff\t\x7f" "7\r\n", 15);
    port_.Send("<T9803032140509>\r\n");
    EXPECT_EQ(Show(Exchange(binary)), Show("<ID01>\r\n"));
    // Each entry is flushed at once: a line is in the file by the time it is answered.
    EXPECT_NE(ReadFile(record).find(R"(\377\t\1777\r\n)"), std::string::npos) << "not flushed";
    ASSERT_EQ(tool_->Stop(), 0);
    const auto entries = ParseRecord(ReadFile(record));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().dir, '=') << "the first data records the line speed first";

    std::string sent, sentEscaped, answered;
    double last = 0;
    for (const auto& e : entries) {
        EXPECT_GE(e.seconds, last) << "time stamps go back";
        last = e.seconds;
        // Each direction is joined before it is compared, so the test does not depend on how the
        // bytes were divided among the entries.
        if (e.dir == '>') {
            sent += e.bytes;
            sentEscaped += e.escaped;
        }
        if (e.dir == '<') answered += e.bytes;
    }
    EXPECT_EQ(Show(sent), Show("<T9803032140509>\r\n" + binary + kSyncLine));
    EXPECT_EQ(Show(answered), Show("<ID01>\r\n" + kSyncAnswer));
    // Octal escapes of three digits: "\001" never takes the "7" after "\177".
    EXPECT_NE(sentEscaped.find(R"(<ID01>\001\"\\\377\t\1777\r\n)"), std::string::npos) << sentEscaped;
    EXPECT_LT(last, 60.0) << "seconds since the start, not since an epoch";
}

TEST_F(BoardToolTest, RecordNotesEachChangeOfLineSpeed) {
    const std::string record = TempPath("speed.txt");
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--record", record}));
    ASSERT_NO_FATAL_FAILURE(port_.SetSpeed(B2400));
    EXPECT_EQ(Show(Exchange("<ID01>A\r\n")), Show("<ID01>\r\n"));
    EXPECT_EQ(Show(Exchange("<ID01>B\r\n")), Show("<ID01>\r\n"));  // same speed: no entry
    // Exchange() has waited for the sync answer, so the tool has read everything sent at 2400
    // before the speed changes. Without that wait the position of the [9600] entry would be a
    // matter of chance.
    ASSERT_NO_FATAL_FAILURE(port_.SetSpeed(B9600));
    EXPECT_EQ(Show(Exchange("<ID01>C\r\n")), Show("<ID01>\r\n"));
    ASSERT_EQ(tool_->Stop(), 0);

    std::string order;  // speeds and the data sent, in the order of the record
    for (const auto& e : ParseRecord(ReadFile(record))) {
        if (e.dir == '=') order += "[" + std::to_string(e.speed) + "]";
        if (e.dir == '>') order += e.bytes;
    }
    EXPECT_EQ(Show(order),
              Show("[2400]<ID01>A\r\n" + kSyncLine + "<ID01>B\r\n" + kSyncLine + "[9600]<ID01>C\r\n" + kSyncLine));
}

// ---------------------------------------------------------------------------
// Pacing: bytes take at least 10 bits of time each, in both directions.

struct PacingCase {
    const char* name;
    std::vector<std::string> args;
    speed_t lineSpeed;   // what the program sets on the port
    int baud;            // the speed the bytes must keep to
};

TEST_F(BoardToolTest, PacingKeepsToTheWireSpeed) {
    // In the first case the port is set to 9600 but the tool to 1200, so the time shows which one
    // counts: 60 bytes of 10 bits take 500 ms at 1200 and only 62.5 ms at 9600. The second case
    // takes the 2400 of the port, which makes 250 ms.
    const std::vector<PacingCase> cases = {
        {"fixed speed", {"--wire-speed", "1200"}, B9600, 1200},
        {"speed of the line", {"--wire-speed", "line"}, B2400, 2400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_NO_FATAL_FAILURE(Start(args));
        ASSERT_NO_FATAL_FAILURE(port_.SetSpeed(c.lineSpeed));
        const std::string line = "<ID01>" + std::string(44, 'P') + "\r\n";  // 52 bytes
        const auto sent = Clock::now();
        // Sent without the sync line, whose own bytes would add to the measured time.
        port_.Send(line);
        const std::string got = port_.ReadUntil("<ID01>\r\n");
        const auto elapsed = Clock::now() - sent;
        EXPECT_EQ(Show(got), Show("<ID01>\r\n"));
        // 52 bytes in, then 8 bytes out, at 10 bits per byte.
        const auto wire = std::chrono::microseconds(int64_t(52 + 8) * 10 * 1'000'000 / c.baud);
        EXPECT_GE(elapsed, wire - 10ms) << "took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
        TearDown();
    }
}

// ---------------------------------------------------------------------------
// Listing on standard error.

TEST_F(BoardToolTest, ListingShowsChangesAndTheFinalStateAfterSigterm) {
    // Board 03 takes messages but never answers, so it is listed; board 04 ignores its first five
    // lines, so its single one leaves it at "nothing received". Board 05 is not in --only and must
    // not appear at all.
    ASSERT_NO_FATAL_FAILURE(
        Start({"--only", "01,02,03,04", "--board", "03:never", "--board", "04:fail=5"}));
    port_.Send("<ID00>TO ALL\x1b[2J\r\n");
    port_.Send("<ID01>WELCOME\r\n<ID01>WELCOME\r\n<ID01>WELCOME TO THE STATION\r\n");
    port_.Send("<ID03>SHOWN BUT NOT ANSWERED\r\n<ID04>IGNORED\r\n<ID05>NOBODY\r\n");
    EXPECT_EQ(Show(port_.ReadUntil("<ID01>\r\n<ID01>\r\n<ID01>\r\n")), Show("<ID01>\r\n<ID01>\r\n<ID01>\r\n"));
    // ZZ is not among the listed boards, so no sync line can be used. This pause both checks that
    // boards 03 to 05 stay silent and gives the tool time to handle their lines before it is
    // stopped.
    EXPECT_EQ(Show(port_.ReadFor(200)), "");
    ASSERT_EQ(tool_->Stop(SIGTERM), 0);
    // A repeated message is no change; control bytes never reach standard error raw.
    EXPECT_EQ(Stderr(),
              "Board 00 (all): TO ALL\\033[2J\n"
              "Board 01: WELCOME\n"
              "Board 01: WELCOME TO THE STATION\n"
              "Board 03: SHOWN BUT NOT ANSWERED\n"
              "Final listing:\n"
              "Board 00 (all): TO ALL\\033[2J\n"
              "Board 01: WELCOME TO THE STATION\n"
              "Board 02: (nothing received)\n"
              "Board 03: SHOWN BUT NOT ANSWERED\n"
              "Board 04: (nothing received)\n");
}

TEST_F(BoardToolTest, StopSignalsEndWithStatusZeroAndTheFinalListing) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        ASSERT_NO_FATAL_FAILURE(Start({}));
        EXPECT_EQ(Show(Exchange("<ID07>SEVEN\r\n")), Show("<ID07>\r\n"));
        ASSERT_EQ(tool_->Stop(sig), 0);
        const std::string err = Stderr();
        // Searched for and not compared whole, because the lines for single changes come before
        // the final listing. Board ZZ is there through the sync line.
        EXPECT_NE(err.find("Final listing:\nBoard 07: SEVEN\nBoard ZZ: sync\n"), std::string::npos) << err;
        TearDown();
    }
    // Stopped before anything arrived.
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_EQ(tool_->Stop(SIGTERM), 0);
    EXPECT_EQ(Stderr(), "Final listing:\n(no board has received anything)\n");
}

TEST_F(BoardToolTest, QuietWritesNoListing) {
    for (const char* flag : {"--quiet", "--no-listing"}) {
        SCOPED_TRACE(flag);
        ASSERT_NO_FATAL_FAILURE(Start({flag}));
        EXPECT_EQ(Show(Exchange("<ID01>X\r\n")), Show("<ID01>\r\n"));
        ASSERT_EQ(tool_->Stop(), 0);
        EXPECT_EQ(Stderr(), "");
        EXPECT_EQ(tool_->AllStdout(), "PORT " + path_ + "\n") << "standard output holds only the port";
        TearDown();
    }
}

TEST_F(BoardToolTest, LiveListingOnATerminalRedrawsWithoutRawControlBytes) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Keeps the tool from inheriting either end by accident. It gets the slave only as its
    // standard error, through the dup2 in ToolProcess.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    Port terminal(master);
    ASSERT_NO_FATAL_FAILURE(Start({}, slave));
    ::close(slave);
    // 0x9b is the one-byte form of ESC [ in the 8-bit control set. The literal is split after it
    // because the "2" would otherwise count as another hex digit. Escaped in octal it reads \233,
    // since 2*64 + 3*8 + 3 = 155.
    port_.Send(std::string("<ID01>RING\x07\x1b]0;x\x07\x9b" "2J\r\n"));
    EXPECT_EQ(Show(port_.ReadUntil("<ID01>\r\n")), Show("<ID01>\r\n"));
    const std::string live = terminal.ReadUntil("RING");
    EXPECT_NE(live.find("Board 01: RING\\007\\033]0;x\\007\\2332J"), std::string::npos) << Show(live);
    EXPECT_EQ(Show(Exchange("<ID02>TWO\r\n")), Show("<ID02>\r\n"));
    const std::string redraw = terminal.ReadUntil("Board 02: TWO");
    EXPECT_NE(redraw.find("\033["), std::string::npos) << "no redraw in place: " << Show(redraw);
    ASSERT_EQ(tool_->Stop(), 0);
    const std::string all = live + redraw + terminal.ReadUntil("Board ZZ: sync\r\n", 2000);
    // This pseudo-terminal is not set raw, so its output processing turns each newline into CR LF.
    // That is why the listing is expected with "\r\n" here and with "\n" where standard error goes
    // to a file.
    EXPECT_NE(all.find("Final listing:\r\nBoard 01: RING\\007\\033]0;x\\007\\2332J\r\nBoard 02: TWO\r\n"),
              std::string::npos)
        << Show(all);
    for (char c : {'\x07', '\x9b'}) {
        EXPECT_EQ(all.find(c), std::string::npos) << "raw control byte " << int(c) << " reached the terminal";
    }
    // Looks for ESC ] and not for ESC alone: the tool's own redrawing uses ESC [, while ESC ]
    // occurs only in the message.
    EXPECT_EQ(all.find("\033]"), std::string::npos) << "message bytes reached the terminal raw";
}

// ---------------------------------------------------------------------------
// Ending by itself.

TEST_F(BoardToolTest, ExitAfterEndsOnTime) {
    // Taken before the tool starts, so the time needed to launch it can only lengthen the measured
    // span and never break the lower bound.
    const auto started = Clock::now();
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--exit-after", "300"}));
    EXPECT_EQ(ToolProcess::ExitCode(tool_->Wait(kWaitMs)), 0);
    EXPECT_GE(Clock::now() - started, 290ms);
}

TEST_F(BoardToolTest, ExitWhenIdleWaitsForPendingAnswers) {
    ASSERT_NO_FATAL_FAILURE(Start({"--quiet", "--exit-when-idle", "100", "--board", "01:late=400"}));
    // Idle time counts from the first byte: a program that is slow to start is waited for.
    std::this_thread::sleep_for(200ms);
    // The pause before was twice the idle limit, so a tool that counted from its own start would
    // be gone by now. From here the answer is due after 400 ms and the end 100 ms later, 500 ms in
    // all, checked as 490.
    const auto sent = Clock::now();
    port_.Send("<ID01>X\r\n");
    // The late answer still comes although the line is quiet longer than 100 ms.
    EXPECT_EQ(Show(port_.ReadUntil("<ID01>\r\n")), Show("<ID01>\r\n"));
    EXPECT_EQ(ToolProcess::ExitCode(tool_->Wait(kWaitMs)), 0);
    EXPECT_GE(Clock::now() - sent, 490ms) << "idle time counts from the last byte, the answer";
}

// ---------------------------------------------------------------------------
// A given serial device: here the slave of a pseudo-terminal the test owns,
// whose master plays the program's side.

TEST_F(BoardToolTest, DeviceIsSetRawAtItsSpeedAndGivenBack) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    Port program(master);
    termios before{};
    // The reference for the comparison at the end, so it must be read before the tool starts. The
    // test holds on to its own slave descriptor to read the settings before, during and after the
    // tool's use.
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO) << "a fresh pty echoes; the tool must switch that off";

    errPath_ = ErrPath();
    tool_ = std::make_unique<ToolProcess>(std::vector<std::string>{"--quiet", "--device", name, "--baud", "2400"},
                                          errPath_);
    // The PORT line is also the signal that the device is set up; reading the settings earlier
    // would race with the tool.
    EXPECT_EQ(tool_->FirstLine(), std::string("PORT ") + name + "\n");
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(cfgetospeed(&during), speed_t(B2400));
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    // Eight data bits, no parity and one stop bit: of the bits in this mask only CS8 may be set.
    EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));

    program.Send("<ID01>OVER THE CABLE\r\n<ID00>ALL\r\n<ID02>X\r\n");
    EXPECT_EQ(Show(program.ReadUntil("<ID02>\r\n")), Show("<ID01>\r\n<ID02>\r\n"));

    // A second tool on the same device is refused.
    {
        // A path of its own is needed because the file is opened with O_TRUNC: under the same name
        // the second tool would empty the error file of the first, which is still running.
        const std::string secondErr = ErrPath("_second");
        ToolProcess second({"--quiet", "--device", name}, secondErr);
        EXPECT_EQ(ToolProcess::ExitCode(second.Wait(kWaitMs)), 1);
        EXPECT_EQ(second.AllStdout(), "") << "no PORT line for a device it could not open";
        EXPECT_NE(ReadFile(secondErr).find("in use"), std::string::npos) << ReadFile(secondErr);
    }

    ASSERT_EQ(tool_->Stop(), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "settings not given back";
    ::close(slave);
}

// ---------------------------------------------------------------------------
// Command line.

struct CommandCase {
    std::vector<std::string> args;
    const char* message;  // part of the error text
};

TEST_F(BoardToolTest, WrongCommandLinesAreRefusedClearly) {
    const std::vector<CommandCase> cases = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--board"}, "--board needs a value"},
        {{"--board", "01"}, "ID:BEHAVIOUR"},
        {{"--board", "1:never"}, "ID:BEHAVIOUR"},
        {{"--board", "01:sulk"}, "unknown behaviour 'sulk'"},
        {{"--board", "01:fail"}, "fail needs a value"},
        {{"--board", "01:fail=-1"}, "whole number"},
        {{"--board", "01:late=abc"}, "whole number"},
        {{"--board", "01:never=1"}, "takes no value"},
        {{"--board", "01:chatter=50"}, "needs late=MS"},
        {{"--board", "01:late=100,chatter=0"}, "whole number"},
        {{"--board", "01:late=10,,never"}, "empty behaviour"},
        {{"--board", "00:never"}, "board 00 addresses all boards"},
        {{"--only", "01,2"}, "two characters"},
        {{"--only", "00"}, "00 addresses all boards"},
        {{"--only", "01", "--board", "02:never"}, "not one of --only"},
        {{"--baud", "9600"}, "--baud sets the speed of --device"},
        {{"--device", "x", "--baud", "1234"}, "not a speed"},
        {{"--wire-speed", "fast"}, "--wire-speed needs"},
        {{"--wire-speed", "0"}, "--wire-speed needs"},
        {{"--exit-after", "soon"}, "whole number"},
        {{"--quiet=yes"}, "takes no value"},
        {{"--link"}, "--link needs a value"},
        {{"--device", "x", "--link", "y"}, "a --device has one already"},
        // An argument's control bytes are shown escaped: the message stays one line.
        {{"--fro\033[2J\nb"}, "unknown option '--fro\\033[2J\\nb'"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const std::string err = ErrPath();
        ToolProcess tool(c.args, err);
        EXPECT_EQ(ToolProcess::ExitCode(tool.Wait(kWaitMs)), 2);
        EXPECT_EQ(tool.AllStdout(), "");
        const std::string text = ReadFile(err);
        EXPECT_EQ(text.rfind("quillbeam-board: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find("--help"), std::string::npos) << text;
        EXPECT_EQ(text.find('\033'), std::string::npos) << text;
    }
}

TEST_F(BoardToolTest, LineThatCannotBeOpenedIsReportedWithStatusOne) {
    // These command lines are well formed and fail only when the tool acts on them, hence status
    // 1. /dev/null can be opened but is no terminal, so it reaches a later check than the name
    // that does not exist.
    const std::vector<CommandCase> cases = {
        {{"--device", "board-test-no-such-device"}, "cannot open board-test-no-such-device"},
        {{"--device", "/dev/null"}, "is not a serial device"},
        {{"--record", ::testing::TempDir() + "no-such-dir/x/wire.txt"}, "cannot create the record file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const std::string err = ErrPath();
        ToolProcess tool(c.args, err);
        EXPECT_EQ(ToolProcess::ExitCode(tool.Wait(kWaitMs)), 1);
        EXPECT_EQ(tool.AllStdout(), "");
        EXPECT_NE(ReadFile(err).find(c.message), std::string::npos) << ReadFile(err);
    }
}

// --link: the pseudo-terminal under a fixed name from the PORT line on, and
// the name gone at the end; a link a killed run left behind (to a
// pseudo-terminal that has gone) is taken over.
TEST_F(BoardToolTest, LinkNamesThePseudoTerminalWhileTheToolRuns) {
    const std::string link = TempPath("signs.tty");
    for (const char* left : {"", "/dev/pts/999999"}) {
        SCOPED_TRACE(std::string("left behind: ") + (*left ? left : "nothing"));
        ::unlink(link.c_str());
        if (*left) {
            ASSERT_EQ(::symlink(left, link.c_str()), 0);
        }
        const std::string err = ErrPath();
        ToolProcess tool({"--no-listing", "--link", link}, err);
        const std::string line = tool.FirstLine();
        ASSERT_EQ(line.rfind("PORT /dev/", 0), 0u) << line << ReadFile(err);
        const std::string pty = line.substr(5, line.size() - 6);
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), pty);
        // The program opens the link as its device and is answered.
        Port port;
        ASSERT_TRUE(port.Open(link));
        port.Send("<ID01>HI\r\n");
        EXPECT_EQ(Show(port.ReadUntil("<ID01>\r\n")), Show("<ID01>\r\n"));
        port.Close();
        EXPECT_EQ(tool.Stop(), 0);
        struct stat st {};
        EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link outlived the tool";
    }
}

// Whatever else stands at the path is kept as it was, and the tool ends
// with status 1 saying what it found, before it announces a port.
TEST_F(BoardToolTest, LinkNeverReplacesWhatExists) {
    const std::string link = TempPath("signs.tty");
    const std::string other = TempPath("other");
    { std::ofstream(other) << "keep"; }
    const struct {
        const char* what;
        std::function<void()> make;
        const char* said;
    } cases[] = {
        {"a file", [&] { std::ofstream(link) << "keep"; }, "it exists (a file)"},
        {"a folder", [&] { ::mkdir(link.c_str(), 0755); }, "it exists (a folder)"},
        {"a link to a file", [&] { ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0); }, "which exists"},
        {"a dangling link to no pty", [&] { ASSERT_EQ(::symlink("/dev/ttyUSB-unplugged", link.c_str()), 0); },
         "which does not exist but is no pseudo-terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(link.c_str());
        ::rmdir(link.c_str());
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(link.c_str(), &before), 0);
        const std::string err = ErrPath();
        ToolProcess tool({"--no-listing", "--link", link}, err);
        EXPECT_EQ(ToolProcess::ExitCode(tool.Wait(kWaitMs)), 1);
        EXPECT_EQ(tool.AllStdout(), "");
        const std::string text = ReadFile(err);
        EXPECT_EQ(text.rfind("quillbeam-board: --link " + link + ": it exists (", 0), 0u) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        struct stat after {};
        ASSERT_EQ(::lstat(link.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    }
    ::rmdir(link.c_str());
    ::unlink(link.c_str());
    EXPECT_EQ(ReadFile(other), "keep");
}

TEST_F(BoardToolTest, HelpDescribesEveryOption) {
    const std::string err = ErrPath();
    ToolProcess tool({"--help"}, err);
    EXPECT_EQ(ToolProcess::ExitCode(tool.Wait(kWaitMs)), 0);
    const std::string help = tool.AllStdout();
    EXPECT_EQ(help.rfind("Usage: quillbeam-board", 0), 0u) << help;
    for (const char* option : {"--device", "--baud", "--wire-speed", "--record", "--board", "fail=K", "never",
                               "late=MS", "nocrlf", "chatter=N", "garbage", "--only", "--listing",
                               "--no-listing", "--quiet", "--exit-after", "--exit-when-idle", "--link",
                               "QUILLBEAM_COM1"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace

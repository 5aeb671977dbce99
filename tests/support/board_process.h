// Child processes of end-to-end tests: a scratch directory, a command run to
// its end with its output captured, and the virtual boards (quillbeam-board)
// on a pseudo-terminal with a record of the wire.
//
// Every wait here is bounded: a child that hangs is killed, never waited for
// without end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qb::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string File(const std::string& name) const;
    // Writes `bytes` unchanged to `name` (folders in the name are created);
    // returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// The environment of a child: this process's environment without the names
// in `unset` and without the names that `set` gives ("NAME=value"), then `set`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset = {});

// The descriptors a child gets as its standard input, output and error.
struct ChildStdio {
    int in, out, err;
};

enum class SpawnMode {
    kNewGroup,    // a process group of its own, in this session
    kNewSession,  // a session of its own: no controlling terminal, every signal at its default
};

// Starts argv[0] (looked up in PATH) with `env` ("NAME=value"), in `workDir`
// (empty: this directory); -1 with `error` when it could not be started.
pid_t SpawnChild(std::vector<std::string> argv, std::vector<std::string> env, const ChildStdio& stdio,
                 const std::string& workDir, SpawnMode mode, std::string& error);

struct CommandResult {
    bool started = false;   // false: the program could not be started (see out)
    bool timedOut = false;  // killed after the time limit
    int status = -1;        // exit status, or 128 + signal
    std::string out;        // standard output
    std::string err;        // standard error
};

// Runs argv[0] (looked up in PATH) with `env` (ChildEnvironment()), standard
// input from /dev/null and both outputs captured through pipes; kills it once
// `timeout` has passed.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::chrono::milliseconds timeout, const std::string& workDir = "");

// One entry of the boards' wire record.
struct WireEntry {
    double seconds = 0;  // since the boards started
    char kind = 0;       // '>' bytes the program sent, '<' bytes the boards sent, '=' speed
    std::string bytes;   // unescaped ('>' and '<')
    int speed = 0;       // baud ('= speed'), -1 when the record says "unknown"
    std::string note;    // the text of any other '=' note
};

// The record file of quillbeam-board --record, read back.
class WireRecord {
public:
    // Lines that are not record entries are kept in malformed().
    static WireRecord Parse(const std::string& text);

    const std::vector<WireEntry>& entries() const { return entries_; }
    const std::vector<std::string>& malformed() const { return malformed_; }
    // Every byte the program sent, in order.
    std::string Sent() const;
    // Every byte the boards sent, in order.
    std::string Answered() const;
    // The line speeds recorded, in order (the "= speed" notes).
    std::vector<int> Speeds() const;
    // Record time of the chunk that carried byte `offset` of Sent(); -1 past
    // the end.
    double SentAt(std::size_t offset) const;

private:
    std::vector<WireEntry> entries_;
    std::vector<std::string> malformed_;
};

// The virtual boards as a child process. Start() runs quillbeam-board with
// the options given plus "--record <file>" into a scratch directory (and a
// ten-minute --exit-after before them, in case the test runner dies), and
// reads the "PORT <path>" line; Stop() ends it with SIGTERM and collects its
// standard error (the final listing, unless --no-listing) and the record.
// The destructor kills a board process that is still running.
class BoardProcess {
public:
    BoardProcess() = default;
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // False with error() when the tool did not start or announce its port
    // within `timeout`.
    bool Start(const std::vector<std::string>& options = {"--no-listing"},
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // False with error() when it did not end within `timeout` (it is then
    // killed); the outputs are collected either way.
    bool Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    const std::string& port() const { return port_; }
    const std::string& error() const { return error_; }
    bool running() const { return pid_ > 0; }
    // After Stop():
    int status() const { return status_; }  // exit status, or 128 + signal
    const std::string& errorOutput() const { return stderr_; }
    const std::string& recordText() const { return record_; }
    WireRecord Record() const { return WireRecord::Parse(record_); }
    // The record as it stands now, while the boards still run.
    WireRecord RecordSoFar() const;

private:
    void Collect();

    std::optional<ScratchDir> dir_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string port_;
    std::string error_;
    int status_ = -1;
    std::string stderr_;
    std::string record_;
};

}  // namespace qb::testing

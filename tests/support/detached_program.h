// A program run the way cron or a service manager runs it: in a session of
// its own with no controlling terminal (setsid), standard input from
// /dev/null, standard output and error into files of a scratch directory,
// and no TERM. Tests watch its standard error while it runs, send it
// signals and collect both outputs once it has ended.
//
// Every wait is bounded; a program that outlives its bound is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_process.h"

namespace qb::testing {

class DetachedProgram {
public:
    DetachedProgram() = default;
    // Kills a program that is still running.
    ~DetachedProgram();
    DetachedProgram(const DetachedProgram&) = delete;
    DetachedProgram& operator=(const DetachedProgram&) = delete;

    // Starts argv[0] (a path, or a name looked up in PATH) with this process's environment without TERM,
    // LC_ALL, QUILLBEAM_COM1 and QUILLBEAM_COM2, then `env` ("NAME=value"),
    // in `workDir` (empty: this directory). False with error() when it could
    // not be started.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const std::string& workDir = "");
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Waits until `done` holds for standard error as written so far; false
    // when the program ends or `timeout` passes first (done is asked once
    // more then). Sleeps until the file changes, the program ends or the time
    // is up.
    bool WaitForError(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
    bool WaitForErrorText(std::string_view text, std::chrono::milliseconds timeout);

    // Sends `signal` to the program; false when it has already ended.
    bool Signal(int signal);
    // The program has been started and has not ended yet.
    bool Running();

    // Waits for the end: the exit status (128 + signal for a signal).
    // nullopt when it has not ended within `timeout`: it is killed then, and
    // killed() says so. Once ended, later calls give the same status.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    bool killed() const { return killed_; }

    // Standard output and error as written so far.
    std::string Out() const;
    std::string Err() const;

private:
    // Sleeps until the program ends, `watch` (>= 0) has news or the
    // deadline passes.
    void Sleep(int watch, std::chrono::steady_clock::time_point deadline) const;
    bool Reap();

    ScratchDir dir_;
    pid_t pid_ = -1;
    int pidFd_ = -1;  // readable once the program has ended; -1 where the kernel has none
    std::optional<int> status_;
    bool killed_ = false;
    std::string error_;
};

// Waits until `done` holds, asking it about every 20 ms; false when
// `timeout` passes first. For conditions nothing can wake on, such as what a
// board process has recorded.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace qb::testing

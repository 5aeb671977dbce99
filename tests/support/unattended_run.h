// Unattended runs of the program against the virtual boards: the program
// detached from any terminal (support/detached_program.h) on COM1 = the
// boards, and checks of what such a run leaves for a log and a script: plain
// time-stamped lines on standard error, one JSON report on standard output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_process.h"
#include "support/detached_program.h"
#include "support/json.h"

namespace qb::testing {

// The program of this build with `args`.
std::vector<std::string> QuillbeamCommand(const std::vector<std::string>& args);

// Every line of `err` is a plain line of the text front end ("YYYY-MM-DD HH:MM:SS "
// and printable ASCII) or a start-up line ("quillbeam: ..."), and the text
// ends with a line feed: no colours, no control bytes, nothing raw.
::testing::AssertionResult IsPlainLog(const std::string& err);

// `out` is exactly one line holding one valid JSON object (the report),
// parsed into `report`.
::testing::AssertionResult IsJsonReport(const std::string& out, json::Value& report);

// The keys every report has ("agreed" only for network ports).
const std::vector<std::string>& ReportKeys();

// How often `part` occurs in `text`.
std::size_t CountOf(std::string_view text, std::string_view part);

// The lines of `text` without their line feeds.
std::vector<std::string> Lines(const std::string& text);

// A scratch directory as the program's current directory, the boards, and
// the program without a terminal on COM1 = the boards (COM2 names a device
// that does not exist, and no ports file of the user's is read).
class UnattendedRun : public ::testing::Test {
protected:
    // Starts the boards with `boardOptions` (plus --no-listing).
    void StartBoards(const std::vector<std::string>& boardOptions = {});
    // Starts the program with `args`; `env` adds to or overrides the
    // environment above.
    void StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    // The same for another run than `program`.
    void Launch(DetachedProgram& run, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {});
    // The same through `bash -c script`, where "$0" is the program and "$@"
    // are `args` (a script that redirects its output, limits it, ...).
    void LaunchInShell(DetachedProgram& run, const std::string& script, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});
    // Waits for its end (killing it after `timeout`) and, when the boards
    // run, stops them: the status, nullopt when it had to be killed.
    std::optional<int> Finish(std::chrono::milliseconds timeout);
    // StartProgram and Finish.
    std::optional<int> Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                           const std::vector<std::string>& env = {});
    // What the program sent on the wire after the 18-byte clock line; the
    // boards must have been stopped (Finish).
    std::string SentAfterClockLine() const;

    ScratchDir dir;
    BoardProcess board;
    DetachedProgram program;
    // The program runs through this command when set (setpriv as another user).
    std::vector<std::string> commandPrefix;
};

}  // namespace qb::testing

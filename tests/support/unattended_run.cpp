#include "support/unattended_run.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace qb::testing {
namespace {

bool Printable(std::string_view text) {
    // Tabs and other control characters fail, and so do bytes from 0x80 up, whether char is signed
    // or not.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

std::vector<std::string> QuillbeamCommand(const std::vector<std::string>& args) {
    std::vector<std::string> command = {QB_BINARY_DIR "/quillbeam"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

::testing::AssertionResult IsPlainLog(const std::string& err) {
    if (err.empty()) return ::testing::AssertionFailure() << "nothing on standard error";
    if (err.back() != '\n')
        return ::testing::AssertionFailure() << "the last line has no line feed:\n" << err;
    static const std::regex stamped("[0-9]{4}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] .+");
    int number = 0;
    for (const std::string& line : Lines(err)) {
        ++number;
        bool startup = line.rfind("quillbeam: ", 0) == 0;
        if (!Printable(line) || (!startup && !std::regex_match(line, stamped)))
            return ::testing::AssertionFailure()
                   << "line " << number << " is not a plain line: \"" << line << "\"\nin:\n"
                   << err;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsJsonReport(const std::string& out, json::Value& report) {
    // The first line feed must also be the last byte: "{}\n" passes, "{}\n\n" does not.
    if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1)
        return ::testing::AssertionFailure() << "standard output is not one line:\n" << out;
    std::string error;
    if (!json::Parse(out, report, error))
        return ::testing::AssertionFailure() << "not valid JSON (" << error << "):\n" << out;
    if (report.type() != json::Type::Object)
        return ::testing::AssertionFailure() << "not an object:\n" << out;
    return ::testing::AssertionSuccess();
}

const std::vector<std::string>& ReportKeys() {
    static const std::vector<std::string> keys = {
        "file",         "port",      "device",     "speed",         "started",  "ended",
        "duration_s",   "lines_sent", "acknowledged", "retries",     "peak_retries", "most_attempts",
        "line_ends",    "lines_read", "lines_skipped", "encoding",   "given_up", "completed",
        "ended_by",     "signal",    "error",      "warnings",
        "status"};
    return keys;
}

std::size_t CountOf(std::string_view text, std::string_view part) {
    // Matches do not overlap: "aaa" holds "aa" once. `part` must not be empty, or the search would
    // never move on.
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line feed adds no empty line, but empty lines in between are kept, so IsPlainLog's
    // line numbers are right.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void UnattendedRun::StartBoards(const std::vector<std::string>& boardOptions) {
    std::vector<std::string> options = {"--no-listing"};
    options.insert(options.end(), boardOptions.begin(), boardOptions.end());
    ASSERT_TRUE(board.Start(options)) << board.error();
}

void UnattendedRun::StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Launch(program, args, env);
}

void UnattendedRun::Launch(DetachedProgram& run, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
    LaunchInShell(run, "", args, env);
}

void UnattendedRun::LaunchInShell(DetachedProgram& run, const std::string& script,
                                  const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all = {
        "QUILLBEAM_COM1=" + (board.running() ? board.port() : dir.File("no-boards")),
        "QUILLBEAM_COM2=" + dir.File("no-such-port"), "XDG_CONFIG_HOME=" + dir.File("config")};
    // A later entry for the same name wins.
    for (const std::string& e : env) {
        std::string name = e.substr(0, e.find('=') + 1);
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [&](const std::string& a) { return a.rfind(name, 0) == 0; }),
                  all.end());
        all.push_back(e);
    }
    std::vector<std::string> argv = commandPrefix;
    for (std::string& part : QuillbeamCommand(args)) argv.push_back(std::move(part));
    if (!script.empty()) argv.insert(argv.begin(), {"bash", "-c", script});
    ASSERT_TRUE(run.Start(argv, all, dir.path())) << run.error();
}

std::optional<int> UnattendedRun::Finish(std::chrono::milliseconds timeout) {
    // The board is stopped only after this wait, as the program may be talking to it until it
    // ends. It is stopped after a time-out as well.
    std::optional<int> status = program.WaitForExit(timeout);
    if (board.running()) EXPECT_TRUE(board.Stop()) << board.error();
    if (!status) ADD_FAILURE() << "the program did not end in time; it wrote:\n" << program.Err();
    return status;
}

std::optional<int> UnattendedRun::Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                                      const std::vector<std::string>& env) {
    StartProgram(args, env);
    // A failed ASSERT leaves only the function it stands in, so the failure has to be looked for
    // here; otherwise Finish would wait for a program that did not start.
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    return Finish(timeout);
}

std::string UnattendedRun::SentAfterClockLine() const {
    std::string sent = board.Record().Sent();
    // The first 18 bytes are dropped as the clock line. A shorter record comes back whole behind a
    // marker, so that a failed comparison shows what was sent.
    return sent.size() >= 18 ? sent.substr(18) : "(no clock line) " + sent;
}

}  // namespace qb::testing

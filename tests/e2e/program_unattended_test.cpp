// The program run with no terminal at all (as cron or a service manager
// runs it) against the virtual boards: what a completed run leaves on
// standard error and in its JSON report, the ends before a transfer (a port
// that is not there, start-up errors, the interactive mode), --help and
// --version, the wire trace beside the boards' record, and data that must
// reach a log escaped (file names with control bytes or in no UTF-8).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

class Unattended : public UnattendedRun {};

// An ISO 8601 local time with its offset ("2026-12-24T08:30:05+05:30") as
// seconds since the epoch; -1 when it is not one or the offset is not
// `offset`.
std::time_t IsoTime(const std::string& text, const std::string& offset) {
    static const std::regex form(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)([+-])(\d\d):(\d\d))");
    std::smatch m;
    if (!std::regex_match(text, m, form) || text.substr(19) != offset) return -1;
    auto n = [&](int i) { return std::stoi(m[i].str()); };
    std::tm t{};
    t.tm_year = n(1) - 1900;
    t.tm_mon = n(2) - 1;
    t.tm_mday = n(3);
    t.tm_hour = n(4);
    t.tm_min = n(5);
    t.tm_sec = n(6);
    int east = (n(8) * 60 + n(9)) * 60 * (m[7] == "-" ? -1 : 1);
    return ::timegm(&t) - east;
}

// "HH:MM:SS..." as the second of the day.
int SecondOfDay(const std::string& text) {
    return std::stoi(text.substr(0, 2)) * 3600 + std::stoi(text.substr(3, 2)) * 60 +
           std::stoi(text.substr(6, 2));
}

// ---------------------------------------------------------- a completed run

// Every board takes its line at the first attempt: status 0, the start and
// the summary on standard error, and a report whose every key holds what
// the run did. The times are local with the offset of the program's zone.
TEST_F(Unattended, ACompletedRunReportsEveryKey) {
    const std::string file = "<ID01>ONE\r\na note\r\n<ID02>TWO\r\n<ID00>ALL\r\n";
    dir.Write("MSG.TXT", file);
    StartBoards();
    std::time_t before = std::time(nullptr);
    // Indian Standard Time: UTC+05:30, no daylight saving.
    std::optional<int> status = Run({"--json", "MSG.TXT", "/9600", "/GD0"}, 20s, {"TZ=IST-5:30"});
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << program.Err();
    EXPECT_EQ(SentAfterClockLine(), "<ID01>ONE\r\n<ID02>TWO\r\n<ID00>ALL\r\n");

    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    EXPECT_NE(err.find("sending MSG.TXT (" + std::to_string(file.size()) + " bytes, CR LF line ends) on " +
                       "COM1 (" + board.port() + ") at 9600 baud, broadcast pause 0 s"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("summary: 3 lines sent, 3 acknowledged at the first attempt, 0 retried, 0 given up"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("completed (status 0)"), std::string::npos) << err;
    EXPECT_EQ(err.find("warning"), std::string::npos) << "a CR LF file needs no warning:\n" << err;

    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r.Keys(), ReportKeys()) << program.Out();
    EXPECT_EQ(r["file"].AsString(), "MSG.TXT");
    EXPECT_EQ(r["port"].AsString(), "COM1");
    EXPECT_EQ(r["device"].AsString(), board.port());
    EXPECT_TRUE(r["speed"].IsInteger()) << program.Out();
    EXPECT_EQ(r["speed"].AsNumber(), 9600);
    std::time_t started = IsoTime(r["started"].AsString(), "+05:30");
    std::time_t ended = IsoTime(r["ended"].AsString(), "+05:30");
    EXPECT_GE(started, before - 1) << r["started"].AsString();
    EXPECT_LE(started, ended) << r["started"].AsString() << " " << r["ended"].AsString();
    EXPECT_LE(ended, after + 1) << r["ended"].AsString();
    EXPECT_EQ(r["duration_s"].type(), json::Type::Number);
    EXPECT_GE(r["duration_s"].AsNumber(), 0.5) << "the clock line is followed by half a second";
    EXPECT_LE(r["duration_s"].AsNumber(), static_cast<double>(after - before) + 1);
    EXPECT_EQ(r["lines_sent"].AsNumber(), 3);
    EXPECT_EQ(r["acknowledged"].AsNumber(), 3);
    EXPECT_EQ(r["retries"].AsNumber(), 0);
    EXPECT_EQ(r["peak_retries"].AsNumber(), 0);
    EXPECT_EQ(r["given_up"].type(), json::Type::Array);
    EXPECT_TRUE(r["given_up"].Items().empty());
    EXPECT_EQ(r["completed"].type(), json::Type::Bool);
    EXPECT_TRUE(r["completed"].AsBool());
    EXPECT_TRUE(r.Has("error") && r["error"].IsNull()) << program.Out();
    EXPECT_EQ(r["status"].AsNumber(), 0);

    // The lines carry the local date and time of the same zone: the
    // summary's stamp is the report's end, give or take the second it was
    // written in.
    std::vector<std::string> lines = Lines(err);
    ASSERT_FALSE(lines.empty());
    const std::string endedText = r["ended"].AsString();
    if (SecondOfDay(lines.back().substr(11)) != 0 && SecondOfDay(endedText.substr(11)) != 0) {
        EXPECT_EQ(lines.back().substr(0, 10), endedText.substr(0, 10)) << "not the same day";
    }
    int gap = (SecondOfDay(lines.back().substr(11)) - SecondOfDay(endedText.substr(11)) + 86400) % 86400;
    EXPECT_TRUE(gap <= 1 || gap == 86399) << lines.back() << " / " << r["ended"].AsString();
}

// "--" ends the long options: a file whose name begins with "--" is sent.
TEST_F(Unattended, ALoneDoubleDashEndsTheLongOptions) {
    dir.Write("--odd.msg", "<ID01>ODD\r\n");
    StartBoards();
    std::optional<int> status = Run({"--json", "--", "--odd.msg", "/9600"}, 20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << program.Err();
    EXPECT_EQ(SentAfterClockLine(), "<ID01>ODD\r\n");
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["file"].AsString(), "--odd.msg") << "the name as typed, since it exists as typed";
}

// --------------------------------------------------- ends before the transfer

// A port that names no device: error 68 with the device on standard error
// and in the report, status 1 (not started), nothing else sent anywhere.
TEST_F(Unattended, AMissingPortIsError68) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    const std::string device = dir.File("no-such-tty");
    // Newfoundland: UTC-03:30 (in winter), an offset west of UTC.
    std::optional<int> status =
        Run({"--json", "MSG.TXT", "/9600"}, 10s, {"QUILLBEAM_COM1=" + device, "TZ=NST3:30"});
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    EXPECT_NE(
        err.find("error 68: COM1 is unavailable on this computer. (Device unavailable: " + device + ": "),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("summary: nothing sent; not completed (status 1)"), std::string::npos) << err;

    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r.Keys(), ReportKeys()) << program.Out();
    EXPECT_EQ(r["device"].AsString(), device);
    EXPECT_EQ(r["lines_sent"].AsNumber(), 0);
    EXPECT_FALSE(r["completed"].AsBool());
    EXPECT_EQ(r["status"].AsNumber(), 1);
    const json::Value& e = r["error"];
    ASSERT_EQ(e.type(), json::Type::Object) << program.Out();
    EXPECT_TRUE(e["number"].IsInteger());
    EXPECT_EQ(e["number"].AsNumber(), 68);
    EXPECT_EQ(e["text"].AsString(), "Device unavailable");
    EXPECT_EQ(e["message"].AsString(), "COM1 is unavailable on this computer.");
    EXPECT_EQ(e["reason"].AsString().rfind(device + ": ", 0), 0u) << program.Out();
    EXPECT_NE(IsoTime(r["ended"].AsString(), "-03:30"), -1) << r["ended"].AsString();
}

// Start-up errors end with status 255 before anything is sent, with a plain
// line saying why and, asked for, a report naming the error.
struct StartupErrorCase {
    const char* name;
    std::vector<std::string> args;  // after --json
    const char* said;               // on standard error and in the report's message
    int number;                     // the report's error number; 0 for null
};

void PrintTo(const StartupErrorCase& c, std::ostream* os) { *os << c.name; }

class UnattendedStartupError : public Unattended, public ::testing::WithParamInterface<StartupErrorCase> {};

TEST_P(UnattendedStartupError, EndsWithStatus255BeforeAnythingIsSent) {
    const StartupErrorCase& c = GetParam();
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    dir.Write("config/quillbeam/ports", c.number == 64 ? "COM1 /dev/ttyUSB0\n" : "# no ports here\n");
    StartBoards();
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::optional<int> status = Run(args, 10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 255);
    EXPECT_EQ(board.Record().Sent(), "") << "bytes went on the line";

    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r.Keys(), ReportKeys()) << program.Out();
    EXPECT_EQ(r["status"].AsNumber(), 255);
    EXPECT_FALSE(r["completed"].AsBool());
    EXPECT_EQ(r["lines_sent"].AsNumber(), 0);
    const json::Value& e = r["error"];
    ASSERT_EQ(e.type(), json::Type::Object) << program.Out();
    if (c.number == 0) {
        EXPECT_TRUE(e.Has("number") && e["number"].IsNull()) << program.Out();
    } else {
        EXPECT_EQ(e["number"].AsNumber(), c.number) << program.Out();
        EXPECT_EQ(e["text"].AsString(), ErrorText(c.number)) << program.Out();
        EXPECT_FALSE(e["reason"].AsString().empty()) << program.Out();
    }
    EXPECT_NE(e["message"].AsString().find(c.said), std::string::npos) << program.Out();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UnattendedStartupError,
    ::testing::Values(
        StartupErrorCase{"UnknownOption", {"--bogus", "MSG.TXT"}, "unknown option --bogus (see --help)", 0},
        StartupErrorCase{"BadRounds", {"--rounds=0", "MSG.TXT"}, "--rounds takes a number from 1 to 1000", 0},
        StartupErrorCase{"NoFileName", {"/9600"}, "File name missing !", 0},
        StartupErrorCase{"MissingFile", {"NOSUCH.MSG", "/9600"}, "File not find", 53},
        StartupErrorCase{"MalformedPortsFile", {"MSG.TXT"}, "ports:1: ", 64},
        StartupErrorCase{
            "TraceInAMissingFolder", {"--trace=no-such-dir/wire.trace", "MSG.TXT"}, "no-such-dir", 76},
        StartupErrorCase{"MetricsInAMissingFolder", {"--metrics=no-such-dir/q.prom", "MSG.TXT"},
                         "metrics file no-such-dir/q.prom: the folder no-such-dir does not exist", 76},
        StartupErrorCase{"MetricsOverTheMessageFile", {"--metrics=MSG.TXT", "MSG.TXT"},
                         "metrics file MSG.TXT: is the message file MSG.TXT", 75}),
    [](const ::testing::TestParamInfo<StartupErrorCase>& p) { return std::string(p.param.name); });

// The interactive mode needs a terminal: one plain line naming what is
// missing, status 255, and no report line when none was asked for.
TEST_F(Unattended, TheInteractiveModeWithoutATerminalSaysSoInOneLine) {
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{}, "quillbeam: the interactive mode needs a terminal: standard input is not a terminal\n"},
        {{"--plain"}, "quillbeam: --plain needs a message file to send (quillbeam --plain FILE)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        DetachedProgram run;
        ASSERT_TRUE(run.Start(QuillbeamCommand(c.args), {}, dir.path())) << run.error();
        EXPECT_EQ(run.WaitForExit(10s), 255);
        EXPECT_EQ(run.Err(), c.said);
        EXPECT_EQ(run.Out(), "");
    }
}

// Outside text in a start-up error line (an option, a file name) reaches
// standard error with its control bytes escaped; the JSON report keeps the
// text as it was, since JSON escapes it itself.
TEST_F(Unattended, ControlBytesInAStartupErrorLineAreShownEscaped) {
    const struct {
        std::vector<std::string> args;
        const char* said;
        const char* message;
    } cases[] = {
        {{"--json", "--bad\033[2J", "MSG.TXT"}, "quillbeam: unknown option --bad\\033[2J (see --help)\n",
         "unknown option --bad\033[2J (see --help)"},
        {{"--json", "--trace=no-such\033]0;x\a/w\\é.trace", "MSG.TXT"}, "no-such\\033]0;x\\007/w\\é.trace",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        DetachedProgram run;
        ASSERT_TRUE(run.Start(QuillbeamCommand(c.args), {}, dir.path())) << run.error();
        EXPECT_EQ(run.WaitForExit(10s), 255);
        EXPECT_NE(run.Err().find(c.said), std::string::npos) << run.Err();
        EXPECT_EQ(run.Err().find('\033'), std::string::npos) << run.Err();
        json::Value r;
        ASSERT_TRUE(IsJsonReport(run.Out(), r)) << run.Out();
        if (c.message != nullptr) {
            EXPECT_EQ(r["error"]["message"].AsString(), c.message);
        }
    }
}

// ------------------------------------------------------ --help and --version

TEST_F(Unattended, HelpAndVersionPrintOnStandardOutput) {
    const struct {
        std::vector<std::string> args;
        std::vector<const char*> printed;  // in this order
        int status;
    } cases[] = {
        {{"--help"},
         {"Using the Quillbeam for DOS Version 1.04", "Long options", "--help", "--version", "--plain",
          "--on-failure=ignore|abort", "--rounds=N", "--verbose", "--json", "--trace=FILE",
          "--metrics=FILE", "--device=PATH|URL", "--check", "--encoding=utf-8", "man quillbeam"},
         0},
        {{"-h"}, {"Using the Quillbeam for DOS Version 1.04", "Long options", "man quillbeam"}, 0},
        // The long options come first: what follows them is not looked at.
        {{"--version", "NOSUCH.MSG"}, {"quillbeam 1.04\n"}, 0},
        {{"-V"}, {"quillbeam 1.04\n"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        DetachedProgram run;
        ASSERT_TRUE(run.Start(QuillbeamCommand(c.args), {}, dir.path())) << run.error();
        EXPECT_EQ(run.WaitForExit(10s), c.status);
        std::string out = run.Out();
        std::size_t at = 0;
        for (const char* text : c.printed) {
            at = out.find(text, at);
            EXPECT_NE(at, std::string::npos) << "\"" << text << "\" missing or out of order in:\n" << out;
            if (at == std::string::npos) break;
        }
        EXPECT_EQ(out.find('\033'), std::string::npos) << out;
        EXPECT_EQ(run.Err(), "");
    }
}

// -------------------------------------------------------------- the trace

// The trace holds every byte of the run as the boards' record holds it:
// what the program sent and what the boards answered, a line sent twice
// included, each entry stamped in microseconds since the trace began.
TEST_F(Unattended, TheTraceMatchesTheBoardsRecord) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID02>TWO\r\n");
    StartBoards({"--board", "02:fail=1"});
    std::optional<int> status = Run({"--trace=wire.trace", "MSG.TXT", "/9600"}, 20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1) << "a retried line is no completed transfer";

    std::string text;
    {
        std::ifstream in(dir.File("wire.trace"), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    WireRecord trace = WireRecord::Parse(text);
    EXPECT_TRUE(trace.malformed().empty()) << trace.malformed().front();
    WireRecord boards = board.Record();
    EXPECT_EQ(trace.Sent(), boards.Sent());
    EXPECT_EQ(trace.Answered(), boards.Answered());
    EXPECT_EQ(CountOf(trace.Sent(), "<ID02>TWO\r\n"), 2u) << trace.Sent();

    static const std::regex stamp(R"(\d+\.\d{6} [<>=] .*)");
    double last = 0;
    for (const std::string& line : Lines(text)) {
        EXPECT_TRUE(std::regex_match(line, stamp)) << line;
        double at = std::strtod(line.c_str(), nullptr);
        EXPECT_GE(at, last) << line;
        last = at;
    }
    EXPECT_LT(last, 10.0) << "stamps are seconds since the start";
}

// -------------------------------------------------- data that reaches a log

// A file written on Linux (LF line ends) is sent line by line, each line to
// its board, and the plain lines and the report say it was read that way.
TEST_F(Unattended, AnLfFileIsSentLineByLine) {
    dir.Write("LF.MSG", "<ID01>ONE\nnote\n<ID02>TWO\n<ID03>THREE\n");
    StartBoards();
    std::optional<int> status = Run({"--json", "LF.MSG", "/9600"}, 20s);
    ASSERT_EQ(status, std::optional<int>(0)) << program.Err();
    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    EXPECT_EQ(CountOf(err, "LF line ends)"), 1u) << err;
    EXPECT_EQ(CountOf(err, "warning"), 0u) << err;
    EXPECT_EQ(SentAfterClockLine(), "<ID01>ONE\r\n<ID02>TWO\r\n<ID03>THREE\r\n");
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["line_ends"].AsString(), "LF");
    EXPECT_EQ(r["lines_read"].AsNumber(), 4);
    EXPECT_EQ(r["lines_skipped"].AsNumber(), 1);
    EXPECT_EQ(r["encoding"].AsString(), "cp437");
    EXPECT_TRUE(r["completed"].AsBool());
}

// File names are data: on standard error every byte that is not printable
// ASCII is an escape (and a backslash doubled), in the report the name is a
// valid JSON string (bytes that are no UTF-8 stand for Latin-1 characters).
struct FileNameCase {
    const char* name;
    std::string file;     // as created and typed
    std::string logged;   // how standard error shows it (as typed: a name that exists as typed is kept)
    std::string decoded;  // the report's "file", decoded
};

void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }

class UnattendedFileName : public Unattended, public ::testing::WithParamInterface<FileNameCase> {};

TEST_P(UnattendedFileName, IsEscapedOnStandardErrorAndValidInTheReport) {
    const FileNameCase& c = GetParam();
    dir.Write(c.file, "<ID01>ONE\r\n");
    StartBoards();
    std::optional<int> status = Run({"--json", c.file, "/9600"}, 20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << program.Err();
    std::string err = program.Err();
    EXPECT_TRUE(IsPlainLog(err));
    EXPECT_NE(err.find("sending " + c.logged + " ("), std::string::npos) << err;
    json::Value r;
    ASSERT_TRUE(IsJsonReport(program.Out(), r));
    EXPECT_EQ(r["file"].AsString(), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnattendedFileName,
    ::testing::Values(FileNameCase{"ControlBytes", "a\033[2Jb\tc.msg", "a\\033[2Jb\\tc.msg",
                                   "a\033[2Jb\tc.msg"},
                      FileNameCase{"Backslash", "back\\slash.msg", "back\\\\slash.msg", "back\\slash.msg"},
                      FileNameCase{"Latin1", "caf\xe9.msg", "caf\\351.msg", "caf\xc3\xa9.msg"},
                      FileNameCase{"Utf8", "caf\xc3\xa9.msg", "caf\\303\\251.msg", "caf\xc3\xa9.msg"}),
    [](const ::testing::TestParamInfo<FileNameCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qb::testing

// The command-line mode in a real terminal against the virtual boards: the
// start-up errors with their boxes and statuses, a port that is not there,
// and the switches as they show on the wire (port, speed, broadcast pause).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/tmux_session.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMainWindowText = "Communication port status";

std::vector<std::string> Quillbeam(const std::vector<std::string>& args) {
    std::vector<std::string> command = {QB_BINARY_DIR "/quillbeam"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// The clock line: "<T", 13 digits, ">", CR LF.
bool IsClockLine(std::string_view text) {
    if (text.size() != 18 || text.substr(0, 2) != "<T" || text.substr(15) != ">\r\n") return false;
    for (char c : text.substr(2, 13))
        if (c < '0' || c > '9') return false;
    return true;
}

class ProgramCommandLine : public ::testing::Test {
protected:
    void SetUp() override { QB_SKIP_WITHOUT_TMUX(); }

    // Starts the program in the scratch directory with `env` and waits
    // until it has ended or shows an error box; false when neither happens.
    bool RunUntilEndOrBox(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        if (!tmux.Start(Quillbeam(args), {env, dir.path()})) {
            ADD_FAILURE() << tmux.error();
            return false;
        }
        return tmux.WaitFor(
            [this](const Screen& s) { return tmux.ExitStatus().has_value() || s.Contains("Error #"); }, 15s);
    }

    ScratchDir dir;
    TmuxSession tmux;
    BoardProcess board;
};

// ---------------------------------------------------------- start-up errors

struct StartErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* text;
    const char* title;
    const char* plain = nullptr;  // the box's second line, under the generic text
};

void PrintTo(const StartErrorCase& c, std::ostream* os) { *os << c.name; }

class ProgramStartErrors : public ProgramCommandLine, public ::testing::WithParamInterface<StartErrorCase> {};

// One box, Enter, status 255; the main window never comes up and nothing
// goes on the line (both ports lead to the boards).
TEST_P(ProgramStartErrors, ShowOneBoxAndEndWithStatus255) {
    const StartErrorCase& c = GetParam();
    dir.Write("HELLO.MSG", "<ID01>HELLO\r\n");
    dir.Write("msgs/NOTE.TXT", "");
    ASSERT_TRUE(board.Start()) << board.error();
    ASSERT_TRUE(
        tmux.Start(Quillbeam(c.args),
                   {{"QUILLBEAM_COM1=" + board.port(), "QUILLBEAM_COM2=" + board.port()}, dir.path()}))
        << tmux.error();

    ASSERT_TRUE(tmux.WaitFor([&](const Screen& s) { return s.Contains(c.text) && s.Contains(c.title); }, 10s))
        << "expected the box \"" << c.text << "\" titled \"" << c.title << "\"; the screen:\n"
        << tmux.last().Text();
    EXPECT_FALSE(tmux.last().Contains(kMainWindowText)) << "the main window is up:\n" << tmux.last().Text();
    EXPECT_FALSE(tmux.ExitStatus().has_value()) << "the program ended before the box was answered";
    if (c.plain != nullptr) {
        EXPECT_TRUE(tmux.last().Contains(c.plain)) << "no line \"" << c.plain << "\":\n"
                                                   << tmux.last().Text();
    }

    tmux.SendKeys({"Enter"});
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after Enter; the screen:\n"
                                    << tmux.Capture().Text();
    EXPECT_EQ(*status, 255);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";

    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent(), "") << "bytes went on the line";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramStartErrors,
    ::testing::Values(
        StartErrorCase{"NoFileName", {"/COM2", "/9600"}, "File name missing !", "Command line error"},
        StartErrorCase{"MissingFile", {"NOSUCH.MSG", "/COM2"}, "File not find", "Error #53"},
        StartErrorCase{"MissingDirectory",
                       {"nodir/hello.msg"},
                       "An unexpected FATAL error has occurred.",
                       "Error #76",
                       "nodir/hello.msg: no such folder nodir"},
        // A folder is no message file; the number is the file service's.
        StartErrorCase{"FolderForAFile",
                       {"msgs"},
                       "An unexpected FATAL error has occurred.",
                       "Error #",
                       "msgs: is a directory"}),
    [](const ::testing::TestParamInfo<StartErrorCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------- missing port

struct MissingPortCase {
    const char* name;
    std::vector<std::string> args;
    bool missingIsCom2;
    const char* text;
};

void PrintTo(const MissingPortCase& c, std::ostream* os) { *os << c.name; }

class ProgramMissingPort : public ProgramCommandLine,
                           public ::testing::WithParamInterface<MissingPortCase> {};

// The box names the port; after Enter the program ends with status 1 and no
// other box; nothing is sent, not even on the other port.
TEST_P(ProgramMissingPort, NamesThePortAndEndsWithStatus1) {
    const MissingPortCase& c = GetParam();
    dir.Write("HELLO.MSG", "<ID01>HELLO\r\n");
    ASSERT_TRUE(board.Start()) << board.error();
    std::string missing = dir.File("no-such-port");
    std::vector<std::string> env = {
        std::string("QUILLBEAM_COM1=") + (c.missingIsCom2 ? board.port() : missing),
        std::string("QUILLBEAM_COM2=") + (c.missingIsCom2 ? missing : board.port())};
    ASSERT_TRUE(tmux.Start(Quillbeam(c.args), {env, dir.path()})) << tmux.error();

    ASSERT_TRUE(
        tmux.WaitFor([&](const Screen& s) { return s.Contains(c.text) && s.Contains("Error #68"); }, 10s))
        << "expected \"" << c.text << "\" titled Error #68; the screen:\n"
        << tmux.last().Text();
    // The command-line mode shows the window before it opens the port.
    EXPECT_TRUE(tmux.last().Contains(kMainWindowText)) << tmux.last().Text();

    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor(
        [&](const Screen& s) { return tmux.ExitStatus().has_value() || s.Contains("Error #5"); }, 5s))
        << "the program did not end after Enter; the screen:\n"
        << tmux.last().Text();
    EXPECT_FALSE(tmux.last().Contains("Bad file name")) << "a transfer was tried on the missing port";
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";

    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramMissingPort,
    ::testing::Values(
        MissingPortCase{"Com1ByDefault", {"HELLO.MSG"}, false, "COM1 is unavailable on this computer."},
        MissingPortCase{"Com2", {"HELLO.MSG", "/COM2"}, true, "COM2 is unavailable on this computer."}),
    [](const ::testing::TestParamInfo<MissingPortCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------- port and speed

struct SwitchCase {
    const char* name;
    const char* fileOnDisk;         // in the scratch directory
    std::vector<std::string> args;  // "<dir>" at the start of a word: the scratch directory
    bool onCom2;                    // the boards are on COM2 (else COM1); the other port is missing
    int speed;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class ProgramSwitches : public ProgramCommandLine, public ::testing::WithParamInterface<SwitchCase> {};

// The file is found, sent on the port and at the speed the switches choose,
// and the transfer completes (status 0). The other port does not exist, so
// a wrong port choice ends in its error box.
TEST_P(ProgramSwitches, SendOnTheChosenPortAtTheChosenSpeed) {
    const SwitchCase& c = GetParam();
    dir.Write(c.fileOnDisk, "<ID01>SWITCHES\r\n");
    ASSERT_TRUE(board.Start()) << board.error();
    std::string missing = dir.File("no-such-port");
    std::vector<std::string> env = {std::string("QUILLBEAM_COM1=") + (c.onCom2 ? missing : board.port()),
                                    std::string("QUILLBEAM_COM2=") + (c.onCom2 ? board.port() : missing)};

    std::vector<std::string> args = c.args;
    for (std::string& a : args)
        if (a.rfind("<dir>", 0) == 0) a = dir.path() + a.substr(5);

    ASSERT_TRUE(RunUntilEndOrBox(args, env)) << "neither an end nor a box; the screen:\n"
                                             << tmux.last().Text();
    ASSERT_TRUE(tmux.ExitStatus().has_value()) << "an error box came up:\n" << tmux.last().Text();
    EXPECT_EQ(*tmux.ExitStatus(), 0);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";

    ASSERT_TRUE(board.Stop()) << board.error();
    WireRecord record = board.Record();
    EXPECT_TRUE(record.malformed().empty()) << record.malformed().front();
    std::string sent = record.Sent();
    ASSERT_GE(sent.size(), 18u) << sent;
    EXPECT_TRUE(IsClockLine(sent.substr(0, 18))) << sent;
    EXPECT_EQ(sent.substr(18), "<ID01>SWITCHES\r\n");
    EXPECT_EQ(record.Speeds(), std::vector<int>{c.speed});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramSwitches,
    ::testing::Values(
        SwitchCase{"Defaults", "MSG.TXT", {"MSG.TXT"}, false, 2400},
        SwitchCase{"Com2", "MSG.TXT", {"MSG.TXT", "/COM2"}, true, 2400},
        SwitchCase{"Speed9600", "MSG.TXT", {"MSG.TXT", "/9600"}, false, 9600},
        SwitchCase{"Speed300", "MSG.TXT", {"MSG.TXT", "/300"}, false, 300},
        SwitchCase{"LaterSwitchWins", "MSG.TXT", {"MSG.TXT", "/COM2", "/300", "/COM1", "/4800"}, false, 4800},
        SwitchCase{"NoBlanksBetween", "MSG.TXT", {"MSG.TXT/COM2/9600"}, true, 9600},
        SwitchCase{"IgnoredSwitches", "MSG.TXT", {"MSG.TXT", "/COM3", "/110"}, false, 2400},
        SwitchCase{"LowerCaseTail", "HELLO.TXT", {"hello.txt", "/com2", "/9600"}, true, 9600},
        // The tail is upper-cased; the lower-case name on disk is still found.
        SwitchCase{"LowerCaseFileOnDisk", "hello.txt", {"hello.txt", "/COM2", "/9600"}, true, 9600},
        SwitchCase{"PathWithFolder", "msgs/welcome.msg", {"msgs/welcome.msg", "/COM2"}, true, 2400},
        SwitchCase{"PathGluedToSwitch", "msgs/welcome.msg", {"msgs/welcome.msg/com2"}, true, 2400},
        // The blank after the slash stays in the switch text: not a switch.
        SwitchCase{"BlankAfterSlash", "MSG.TXT", {"MSG.TXT", "/", "COM2"}, false, 2400},
        SwitchCase{"BlankInFileName", "my file.msg", {"my file.msg", "/COM2"}, true, 2400},
        // An absolute path, upper-cased with the rest of the tail, is still found.
        SwitchCase{"AbsolutePath", "msgs/welcome.msg", {"<dir>/msgs/welcome.msg", "/9600"}, false, 9600}),
    [](const ::testing::TestParamInfo<SwitchCase>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------- broadcast pause

struct PauseCase {
    const char* name;
    std::vector<std::string> args;
    double seconds;  // the pause after the broadcast line
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class ProgramBroadcastPause : public ProgramCommandLine, public ::testing::WithParamInterface<PauseCase> {};

// The next line follows a broadcast line after the pause the switch gives,
// not sooner, and not after some other pause. The default of 2 s and other
// values of the switch are read in startup_test.cpp, and the pauses they
// give are kept on the fake port and the manual clock.
TEST_P(ProgramBroadcastPause, SeparatesTheNextLineByThePause) {
    const PauseCase& c = GetParam();
    const std::string broadcast = "<ID00>ALL BOARDS\r\n";
    const std::string next = "<ID01>NEXT\r\n";
    dir.Write("MSG.TXT", broadcast + next);
    ASSERT_TRUE(board.Start()) << board.error();
    std::vector<std::string> env = {"QUILLBEAM_COM1=" + board.port(),
                                    "QUILLBEAM_COM2=" + dir.File("no-such-port")};

    ASSERT_TRUE(RunUntilEndOrBox(c.args, env)) << tmux.last().Text();
    ASSERT_TRUE(tmux.ExitStatus().has_value()) << "an error box came up:\n" << tmux.last().Text();
    EXPECT_EQ(*tmux.ExitStatus(), 0);

    ASSERT_TRUE(board.Stop()) << board.error();
    WireRecord record = board.Record();
    std::string sent = record.Sent();
    ASSERT_EQ(sent.size(), 18 + broadcast.size() + next.size()) << sent;
    ASSERT_EQ(sent.substr(18), broadcast + next);
    double broadcastEnd = record.SentAt(18 + broadcast.size() - 1);
    double nextStart = record.SentAt(18 + broadcast.size());
    double gap = nextStart - broadcastEnd;
    // The record stamps a chunk when the boards read it, which may be a
    // little after the line left the program's queue and its pause began.
    constexpr double kReadLag = 0.1;
    EXPECT_GE(gap, c.seconds - kReadLag) << "the next line came too soon";
    EXPECT_LT(gap, c.seconds + 0.9) << "the pause is not the one asked for";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramBroadcastPause,
                         ::testing::Values(PauseCase{"None", {"MSG.TXT", "/9600", "/GD0"}, 0.0},
                                           PauseCase{"SwitchWithoutValue", {"MSG.TXT", "/GD"}, 0.0},
                                           PauseCase{"HalfASecond", {"MSG.TXT", "/GD0.5", "/COM1"}, 0.5}),
                         [](const ::testing::TestParamInfo<PauseCase>& p) {
                             return std::string(p.param.name);
                         });

// A port another program holds: one box, the generic text with a second
// line that says so, then status 1; no transfer starts (no "Bad file name"
// after it) and nothing is sent.
TEST_F(ProgramCommandLine, APortInUseShowsOneBoxThatSaysSo) {
    dir.Write("HELLO.MSG", "<ID01>HELLO\r\n");
    ASSERT_TRUE(board.Start()) << board.error();
    int held = ::open(board.port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    std::vector<std::string> env = {"QUILLBEAM_COM1=" + board.port(),
                                    "QUILLBEAM_COM2=" + dir.File("no-such-port")};
    ASSERT_TRUE(tmux.Start(Quillbeam({"HELLO.MSG", "/9600"}), {env, dir.path()})) << tmux.error();
    const std::string inUse = board.port() + ": in use by another program";
    ASSERT_TRUE(
        tmux.WaitFor([&](const Screen& s) { return s.Contains("Error #55") && s.Contains(inUse); }, 10s))
        << "expected the box titled Error #55 with \"" << inUse << "\"; the screen:\n"
        << tmux.last().Text();
    EXPECT_TRUE(tmux.last().Contains("An unexpected FATAL error has occurred.")) << tmux.last().Text();

    tmux.SendKeys({"Enter"});
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after Enter; the screen:\n"
                                    << tmux.Capture().Text();
    EXPECT_EQ(*status, 1);
    EXPECT_FALSE(tmux.last().Contains("Bad file name")) << tmux.last().Text();
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
    ::close(held);
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent(), "") << "bytes went on the line";
}

// In the window the warnings about the command line wait until the screen
// has been given back, then go to standard error; the run is as without
// the ignored switch.
TEST_F(ProgramCommandLine, WarningsComeAfterTheWindow) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    ASSERT_TRUE(board.Start()) << board.error();
    std::vector<std::string> env = {"QUILLBEAM_COM1=" + board.port(),
                                    "QUILLBEAM_COM2=" + dir.File("no-such-port")};
    const std::string err = dir.File("err.txt");
    ASSERT_TRUE(
        tmux.Start({"/bin/sh", "-c", "exec \"$0\" MSG.TXT /19200 /9600 2>" + err, QB_BINARY_DIR "/quillbeam"},
                   {env, dir.path()}))
        << tmux.error();
    std::optional<int> status = tmux.WaitForExit(15s);
    ASSERT_TRUE(status.has_value()) << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
    std::ifstream in(err);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(
        said,
        "quillbeam: warning: /19200: not a speed, ignored; the speeds are 300, 600, 1200, 2400, 4800 and "
        "9600\n")
        << "no escape sequence of the window may come before or after it";
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().substr(18), "<ID01>ONE\r\n");
}

}  // namespace
}  // namespace qb::testing

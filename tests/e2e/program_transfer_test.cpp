// A command-line transfer in a real terminal against the virtual boards:
// the bytes on the wire, the main window's counters while it runs, what the
// boards end up showing, and how it ends (status and terminal) when it
// completes, when the operator stops it or gives a line up, when the boards
// go away and when it is killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/tmux_session.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Quillbeam(const std::vector<std::string>& args) {
    std::vector<std::string> command = {QB_BINARY_DIR "/quillbeam"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Where the main window's status panel and progress bar are on the 80 x 25
// screen (0-based): the window's top-left corner is at row 4, column 8, its
// client area starts one row lower (below the menu bar) and one column in.
constexpr int kClientTop = 6;
constexpr int kClientLeft = 9;
// Status frame at client (0, 32); its labels start inside its border.
constexpr int kStatusTop = kClientTop + 0 + 1;
constexpr int kStatusLeft = kClientLeft + 32 + 1;

struct Field {
    int row, col, width;
};
constexpr Field kRetryNeed{kStatusTop + 1, kStatusLeft + 1, 8};
constexpr Field kMaxRetry{kStatusTop + 1, kStatusLeft + 12, 10};
constexpr Field kBoardId{kStatusTop + 2, kStatusLeft + 17, 9};
constexpr Field kLineNo{kStatusTop + 3, kStatusLeft + 17, 9};
constexpr Field kFileName{kClientTop + 7, kClientLeft + 9, 51};
// Picture1 at client (8, 1), 59 wide with a border: the bar starts inside it.
constexpr Field kProgressBar{kClientTop + 8 + 1, kClientLeft + 1 + 1, 57};

std::string Read(const Screen& s, Field f) { return Trim(s.Region(f.row, f.col, f.width)); }

// The medium shade block of the progress bar, as the terminal shows it.
constexpr const char* kShade = "\u2592";

std::string Repeat(const char* cell, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += cell;
    return out;
}

// The time stamp of a clock line as a local time, or -1 when its fields
// are not a valid date and time or the day of the week does not match.
std::time_t ClockLineTime(const std::string& line) {
    if (line.size() != 18 || line.substr(0, 2) != "<T" || line.substr(15) != ">\r\n") return -1;
    std::string d = line.substr(2, 13);
    for (char c : d)
        if (c < '0' || c > '9') return -1;
    auto num = [&](std::size_t at, std::size_t n) { return std::stoi(d.substr(at, n)); };
    std::tm t{};
    t.tm_year = 100 + num(0, 2);
    t.tm_mon = num(2, 2) - 1;
    t.tm_mday = num(4, 2);
    t.tm_hour = num(7, 2);
    t.tm_min = num(9, 2);
    t.tm_sec = num(11, 2);
    t.tm_isdst = -1;
    std::tm given = t;
    std::time_t when = std::mktime(&t);
    if (when == -1 || t.tm_mday != given.tm_mday || t.tm_mon != given.tm_mon || t.tm_hour != given.tm_hour ||
        t.tm_min != given.tm_min || t.tm_sec != given.tm_sec)
        return -1;
    if (t.tm_wday != num(6, 1)) return -1;
    return when;
}

class ProgramTransfer : public ::testing::Test {
protected:
    void SetUp() override { QB_SKIP_WITHOUT_TMUX(); }

    // Starts the program on COM1 = the boards (COM2 does not exist).
    void Start(const std::vector<std::string>& args) {
        ASSERT_TRUE(tmux.Start(
            Quillbeam(args),
            {{"QUILLBEAM_COM1=" + board.port(), "QUILLBEAM_COM2=" + dir.File("no-such-port")}, dir.path()}))
            << tmux.error();
    }

    ScratchDir dir;
    TmuxSession tmux;
    BoardProcess board;
};

// Every sendable line goes out once, as the file has it (NUL bytes dropped,
// a lone LF kept, a long line cut to 1024 characters), after the clock line
// with the current local time; skipped lines and everything after Ctrl-Z
// never go. Every board takes its line, so the status is 0.
TEST_F(ProgramTransfer, SendsTheClockLineAndEveryAddressedLine) {
    const std::string longText(2000, 'L');
    std::string file;
    file += "<ID01>WELCOME\r\n";
    file += "A note for the operator\r\n";
    file += "\r\n";
    file += "<id02>lower case is not an address\r\n";
    file += "<ID7>five characters\r\n";
    file += "<ID07>\r\n";
    file += std::string("<ID02>NU\0LL\r\n", 13);
    file += "<ID03>TWO\nROWS\r\n";
    file += "<ID00>EVERY BOARD\r\n";
    file += "<ID04>" + longText + "\r\n";
    file += "<IDAB>LAST";  // the last line needs no line end
    file += "\x1a<ID01>AFTER THE END\r\n";
    dir.Write("SIGNS.MSG", file);
    ASSERT_TRUE(board.Start({"--listing"})) << board.error();

    std::time_t before = std::time(nullptr);
    Start({"SIGNS.MSG", "/9600", "/GD0"});
    std::optional<int> status = tmux.WaitForExit(20s);
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(status.has_value()) << "the transfer did not end; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";

    ASSERT_TRUE(board.Stop()) << board.error();
    WireRecord record = board.Record();
    EXPECT_TRUE(record.malformed().empty()) << record.malformed().front();
    std::string sent = record.Sent();
    ASSERT_GE(sent.size(), 18u) << sent;
    std::time_t stamp = ClockLineTime(sent.substr(0, 18));
    EXPECT_NE(stamp, -1) << "not a valid clock line: " << sent.substr(0, 18);
    EXPECT_GE(stamp, before - 1) << sent.substr(0, 18);
    EXPECT_LE(stamp, after + 1) << sent.substr(0, 18);
    EXPECT_EQ(sent.substr(18),
              "<ID01>WELCOME\r\n"
              "<ID07>\r\n"
              "<ID02>NULL\r\n"
              "<ID03>TWO\nROWS\r\n"
              "<ID00>EVERY BOARD\r\n"
              "<ID04>" +
                  longText.substr(0, 1024 - 6) +
                  "\r\n"
                  "<IDAB>LAST\r\n");
    EXPECT_EQ(record.Speeds(), std::vector<int>{9600});

    // What the boards show at the end.
    const std::string& listing = board.errorOutput();
    for (const char* entry : {"Board 01: WELCOME", "Board 02: NULL", "Board 03: TWO\\nROWS", "Board 07: \n",
                              "Board 00 (all): EVERY BOARD", "Board AB: LAST"}) {
        EXPECT_NE(listing.find(entry), std::string::npos) << "missing \"" << entry << "\" in\n" << listing;
    }
    EXPECT_EQ(listing.find("AFTER THE END"), std::string::npos) << listing;
}

// Files with nothing to send: only the clock line goes. An empty file is an
// error (input past its end) that ends the transfer; a file without an
// addressed line is a completed transfer.
struct NothingToSendCase {
    const char* name;
    std::string content;
    const char* title;  // of the error box, or nullptr
    int status;
};

void PrintTo(const NothingToSendCase& c, std::ostream* os) { *os << c.name; }

class ProgramNothingToSend : public ProgramTransfer,
                             public ::testing::WithParamInterface<NothingToSendCase> {};

TEST_P(ProgramNothingToSend, SendsOnlyTheClockLine) {
    const NothingToSendCase& c = GetParam();
    dir.Write("MSG.TXT", c.content);
    ASSERT_TRUE(board.Start()) << board.error();
    Start({"MSG.TXT", "/9600"});
    if (c.title != nullptr) {
        ASSERT_TRUE(tmux.WaitFor(
            [&](const Screen& s) {
                return s.Contains("An unexpected FATAL error has occurred.") && s.Contains(c.title);
            },
            10s))
            << tmux.last().Text();
        tmux.SendKeys({"Enter"});
    }
    std::optional<int> status = tmux.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
    ASSERT_TRUE(board.Stop()) << board.error();
    std::string sent = board.Record().Sent();
    EXPECT_EQ(sent.size(), 18u) << sent;
    EXPECT_NE(ClockLineTime(sent), -1) << sent;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgramNothingToSend,
    ::testing::Values(NothingToSendCase{"Empty", "", "Error #62", 1},
                      NothingToSendCase{"NoAddressedLine",
                                        "just a note\r\n<id01>lower case\r\n<ID1>short\r\n", nullptr, 0},
                      // Ctrl-Z at the start: as empty as a file without bytes.
                      NothingToSendCase{"CtrlZFirst", "\x1a<ID01>AFTER THE END\r\n", "Error #62", 1}),
    [](const ::testing::TestParamInfo<NothingToSendCase>& p) { return std::string(p.param.name); });

// A board that wraps its answer in other bytes is still heard at the first
// attempt: every line goes once and the transfer completes. (A board that
// keeps talking while it takes longer than the 1.5 s of silence is heard
// too: on the real clock over a pseudo-terminal in transfer_pty_test.cpp,
// and on the fake port.)
TEST_F(ProgramTransfer, ABoardThatWrapsItsAnswerIsHeardAtTheFirstAttempt) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID01>TWO\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "01:garbage"})) << board.error();
    Start({"MSG.TXT", "/9600"});
    std::optional<int> status = tmux.WaitForExit(20s);
    ASSERT_TRUE(status.has_value()) << "the program did not end; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().substr(18), "<ID01>ONE\r\n<ID01>TWO\r\n");
}

// The window on screen while a slow board takes its line: the counters of a
// line acknowledged at its third attempt, the board being addressed, the
// file name, the Stop caption of the Go button and a progress bar as long
// as the file position after the first line gives.
TEST_F(ProgramTransfer, ShowsTheCountersWhileItRuns) {
    const std::string file = "<ID01>FIRST\r\n<ID02>SECOND\r\n";  // 27 bytes; line 1 ends at byte 13
    dir.Write("MSG.TXT", file);
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "01:fail=2", "--board", "02:late=1200"}))
        << board.error();
    Start({"MSG.TXT", "/9600"});

    // Line 1 fails twice (1.5 s of silence each), then line 2 waits 1.2 s.
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return Read(s, kBoardId) == "<ID02>"; }, 15s))
        << "the second line never showed; the screen:\n"
        << tmux.last().Text();
    const Screen& s = tmux.last();
    EXPECT_EQ(Read(s, kRetryNeed), "2") << s.Text();
    EXPECT_EQ(Read(s, kMaxRetry), "2") << s.Text();
    EXPECT_EQ(Read(s, kLineNo), "1") << s.Text();
    EXPECT_EQ(Read(s, kFileName), "MSG.TXT") << s.Text();
    EXPECT_TRUE(s.Contains("Stop")) << "the Go button does not say Stop:\n" << s.Text();
    // floor(59 * (1 - (27 - 14) / 27)) = 30 shade blocks.
    EXPECT_EQ(s.Region(kProgressBar.row, kProgressBar.col, 31), Repeat(kShade, 30) + " ") << s.Text();
    // In yellow (the terminal's bright yellow); line 2 is still waiting.
    Screen colours = tmux.CaptureColours();
    EXPECT_EQ(colours.At(kProgressBar.row, kProgressBar.col).fg, 11) << colours.Text();

    std::optional<int> status = tmux.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << tmux.Capture().Text();
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().substr(18),
              "<ID01>FIRST\r\n<ID01>FIRST\r\n<ID01>FIRST\r\n<ID02>SECOND\r\n");
}

// The boards go away while the first line waits for its answer (the far end
// of the pseudo-terminal closes): the port's error box, and after Enter the
// program ends with status 1 instead of hanging on the dead line.
TEST_F(ProgramTransfer, EndsWhenTheBoardsGoAway) {
    dir.Write("MSG.TXT", "<ID01>FIRST\r\n<ID02>SECOND\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "01:never"})) << board.error();
    Start({"MSG.TXT", "/9600"});
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return Read(s, kBoardId) == "<ID01>"; }, 10s))
        << tmux.last().Text();
    ASSERT_TRUE(board.Stop()) << board.error();

    ASSERT_TRUE(tmux.WaitFor(
        [](const Screen& s) {
            return s.Contains("COM1 is unavailable on this computer.") && s.Contains("Error #24");
        },
        10s))
        << tmux.last().Text();
    tmux.SendKeys({"Enter"});
    std::optional<int> status = tmux.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
}

// Killed during a transfer, the program gives the terminal back and its
// status is not the one of a completed transfer: a script that started it
// must not take the boards as loaded.
TEST_F(ProgramTransfer, KilledDuringATransferIsNoSuccess) {
    dir.Write("MSG.TXT", "<ID02>ONE\r\n<ID02>TWO\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "02:late=1200"})) << board.error();
    Start({"MSG.TXT", "/9600"});
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return Read(s, kBoardId) == "<ID02>"; }, 10s))
        << tmux.last().Text();
    std::optional<pid_t> pid = tmux.FindProcess(QB_BINARY_DIR "/quillbeam");
    ASSERT_TRUE(pid.has_value()) << "the program's process is not in the pane";

    ::kill(*pid, SIGTERM);
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running; the screen:\n" << tmux.Capture().Text();
    EXPECT_NE(*status, 0);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().substr(18), "<ID02>ONE\r\n");
}

// Stop (the Go button's access key while it says "S&top") during the
// answer wait of the first line: the line is still taken, then "User abort!"
// asks. OK ends the transfer there (status 1, the other lines never sent);
// Cancel lets it go on to the end (status 0).
struct StopCase {
    const char* name;
    std::vector<std::string> answer;
    std::string sent;
    int status;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ProgramStop : public ProgramTransfer, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ProgramStop, AsksAndActsOnTheAnswer) {
    const StopCase& c = GetParam();
    // Only the first line's board is slow: the lines after it need no waiting.
    dir.Write("MSG.TXT", "<ID02>ONE\r\n<ID03>TWO\r\n<ID03>THREE\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "02:late=1200"})) << board.error();
    Start({"MSG.TXT", "/9600"});

    // BoardID shows the line as it is sent; the board answers 1.2 s later.
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return Read(s, kBoardId) == "<ID02>"; }, 10s))
        << tmux.last().Text();
    tmux.SendKeys({"M-t"});
    ASSERT_TRUE(tmux.WaitForText("User abort!", 5s)) << "no question after Stop:\n" << tmux.last().Text();
    EXPECT_EQ(Read(tmux.last(), kLineNo), "1") << "the first line was not taken before the question:\n"
                                               << tmux.last().Text();
    tmux.SendKeys(c.answer);
    std::optional<int> status = tmux.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";

    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().substr(18), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProgramStop,
    ::testing::Values(StopCase{"Ok", {"Enter"}, "<ID02>ONE\r\n", 1},
                      StopCase{"Cancel", {"Escape"}, "<ID02>ONE\r\n<ID03>TWO\r\n<ID03>THREE\r\n", 0}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// The wire as one transcript in its order: what the program sent as it is,
// each run of what the boards sent in braces.
std::string Transcript(const WireRecord& record) {
    std::string out;
    char last = 0;
    for (const WireEntry& e : record.entries()) {
        if (e.kind != '>' && e.kind != '<') continue;
        if (last == '<' && e.kind != '<') out += '}';
        if (e.kind == '<' && last != '<') out += '{';
        out += e.bytes;
        last = e.kind;
    }
    if (last == '<') out += '}';
    return out;
}

// Stop while the first line's board stays silent: that attempt fails, and
// Cancel in "User abort!" sends the same line again, which the board now
// answers; then the transfer goes on. An attempt failed: status 1.
TEST_F(ProgramTransfer, CancelAfterStopSendsTheLineInHandAgain) {
    dir.Write("MSG.TXT", "<ID02>ONE\r\n<ID03>TWO\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "02:fail=1"})) << board.error();
    Start({"MSG.TXT", "/9600"});
    ASSERT_TRUE(tmux.WaitFor([](const Screen& s) { return Read(s, kBoardId) == "<ID02>"; }, 10s))
        << tmux.last().Text();
    tmux.SendKeys({"M-t"});
    ASSERT_TRUE(tmux.WaitForText("User abort!", 5s)) << "no question after Stop:\n" << tmux.last().Text();
    EXPECT_EQ(Read(tmux.last(), kRetryNeed), "1") << tmux.last().Text();
    tmux.SendKeys({"Escape"});
    std::optional<int> status = tmux.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, 1) << "an attempt failed";
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";

    ASSERT_TRUE(board.Stop()) << board.error();
    const WireRecord record = board.Record();
    EXPECT_EQ(record.Sent().substr(18), "<ID02>ONE\r\n<ID02>ONE\r\n<ID03>TWO\r\n");
    // The first sending went unanswered, the second was answered.
    std::string wire = Transcript(record);
    EXPECT_NE(wire.find("<ID02>ONE\r\n<ID02>ONE\r\n{<ID02>\r\n}<ID03>TWO\r\n{<ID03>\r\n}"), std::string::npos)
        << wire;
}

// The operator's answer to "NO RESPONES FORM LED DISPLAY" after six
// failures in a row of a board that never answers, in the real program:
// Ignore gives the line up and the transfer goes on, with status 1. Each
// question takes six real silences of 1.5 s; the other answers (Abort,
// Retry and then another answer) act in the same code, and are tested on
// the fake port and the manual clock (transfer_fake_port_test.cpp).
TEST_F(ProgramTransfer, TheOperatorsIgnoreGivesTheLineUpAndEndsWithStatus1) {
    dir.Write("MSG.TXT", "<ID01>FIRST\r\n<ID02>SECOND\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "01:never"})) << board.error();
    Start({"MSG.TXT", "/9600"});

    ASSERT_TRUE(tmux.WaitForText("NO RESPONES FORM LED DISPLAY", 20s)) << "no question; the screen:\n"
                                                                       << tmux.last().Text();
    const Screen& s = tmux.last();
    EXPECT_TRUE(s.Contains("Error !")) << s.Text();
    EXPECT_EQ(Read(s, kRetryNeed), "6") << s.Text();
    EXPECT_EQ(Read(s, kMaxRetry), "6") << s.Text();
    tmux.SendKeys({"i"});
    ASSERT_TRUE(
        tmux.WaitFor([](const Screen& now) { return !now.Contains("NO RESPONES FORM LED DISPLAY"); }, 5s))
        << "the question stayed after \"i\":\n"
        << tmux.last().Text();
    std::optional<int> status = tmux.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, 1) << "a line was not acknowledged";
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";

    ASSERT_TRUE(board.Stop()) << board.error();
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += "<ID01>FIRST\r\n";
    EXPECT_EQ(board.Record().Sent().substr(18), expected + "<ID02>SECOND\r\n");
}

}  // namespace
}  // namespace qb::testing

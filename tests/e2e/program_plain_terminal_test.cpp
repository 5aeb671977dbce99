// The command-line mode in a real terminal: --plain writes plain lines
// there instead of drawing the window, and closing the window during a
// transfer is no success.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/tmux_session.h"
#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMainWindowText = "Communication port status";

// The main window's top-left corner on the 80 x 25 screen (0-based), and
// its control box in the title row just right of it.
constexpr int kWindowTop = 4;
constexpr int kControlBoxColumn = 10;  // the middle of columns 9-11

// BoardID in the main window's status frame, where a test sees that a line
// is being sent.
constexpr int kBoardIdRow = 9;
constexpr int kBoardIdColumn = 59;

// The pane's rows of `columns` cells run together, so that a line the
// terminal wrapped reads as one.
std::string RunTogether(const Screen& s, int columns) {
    std::string text;
    for (int r = 0; r < s.rows(); ++r) text += s.Region(r, 0, columns);
    return text;
}

class ProgramInTerminal : public ::testing::Test {
protected:
    void SetUp() override { QB_SKIP_WITHOUT_TMUX(); }

    void Start(const std::vector<std::string>& args) {
        ASSERT_TRUE(tmux.Start(QuillbeamCommand(args), {{"QUILLBEAM_COM1=" + board.port()}, dir.path()}))
            << tmux.error();
    }

    ScratchDir dir;
    TmuxSession tmux;
    BoardProcess board;
};

// Plain lines in the terminal: the start and the summary, no window, and
// the terminal as it was.
TEST_F(ProgramInTerminal, PlainWritesLinesInsteadOfTheWindow) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID02>TWO\r\n");
    ASSERT_TRUE(board.Start()) << board.error();
    Start({"--plain", "MSG.TXT", "/9600"});
    std::optional<int> status = tmux.WaitForExit(20s);
    ASSERT_TRUE(status) << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);
    Screen s = tmux.Capture();
    EXPECT_TRUE(s.Contains("sending MSG.TXT (22 bytes, CR LF line ends) on COM1")) << s.Text();
    EXPECT_TRUE(s.Contains("summary: 2 lines sent")) << s.Text();
    EXPECT_FALSE(s.Contains(kMainWindowText)) << s.Text();
    // "2027-01-05 06:00:01 sending ...": the date, then the time.
    const std::string first = Trim(s.Row(0));
    EXPECT_TRUE(first.size() > 20 && first[4] == '-' && first[10] == ' ' && first[13] == ':')
        << "the first row is no time-stamped line:\n"
        << s.Text();
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes);
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().substr(18), "<ID01>ONE\r\n<ID02>TWO\r\n");
}

// A terminal that cannot show the window: the command-line mode writes
// plain lines there (and completes); the interactive mode says in one line
// what is missing and ends with status 255.
struct UnusableTerminalCase {
    const char* name;
    std::vector<std::string> env;  // on top of TERM=xterm-256color
    bool unsetTerm;
    int columns, rows;
    bool interactive;
    const char* said;
};

void PrintTo(const UnusableTerminalCase& c, std::ostream* os) { *os << c.name; }

class UnusableTerminal : public ProgramInTerminal, public ::testing::WithParamInterface<UnusableTerminalCase> {};

TEST_P(UnusableTerminal, GetsPlainLinesOrOneLineSayingWhy) {
    const UnusableTerminalCase& c = GetParam();
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    ASSERT_TRUE(board.Start()) << board.error();
    std::vector<std::string> command;
    if (c.unsetTerm) command = {"env", "-u", "TERM"};
    std::vector<std::string> program = QuillbeamCommand(c.interactive ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{"MSG.TXT", "/9600"});
    command.insert(command.end(), program.begin(), program.end());
    TmuxOptions options{c.env, dir.path(), c.columns, c.rows};
    options.env.push_back("QUILLBEAM_COM1=" + board.port());
    ASSERT_TRUE(tmux.Start(command, options)) << tmux.error();
    std::optional<int> status = tmux.WaitForExit(20s);
    ASSERT_TRUE(status) << tmux.Capture().Text();
    EXPECT_EQ(*status, c.interactive ? 255 : 0);
    Screen s = tmux.Capture();
    EXPECT_NE(RunTogether(s, c.columns).find(c.said), std::string::npos) << s.Text();
    EXPECT_FALSE(s.Contains(kMainWindowText)) << s.Text();
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes);
    ASSERT_TRUE(board.Stop()) << board.error();
    EXPECT_EQ(board.Record().Sent().empty(), c.interactive);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, UnusableTerminal,
    ::testing::Values(
        UnusableTerminalCase{"Dumb", {"TERM=dumb"}, false, 80, 25, false,
                             "quillbeam: the terminal type \"dumb\" cannot place the cursor: plain lines "
                             "instead"},
        UnusableTerminalCase{"Unknown", {"TERM=no-such-terminal"}, false, 80, 25, false,
                             "quillbeam: unknown terminal type \"no-such-terminal\": plain lines instead"},
        UnusableTerminalCase{"Unset", {}, true, 80, 25, false, "sending MSG.TXT"},
        UnusableTerminalCase{"TooNarrow", {}, false, 79, 25, false,
                             "quillbeam: this terminal is 79 x 25; the screen needs at least 80 x 24: "
                             "plain lines instead"},
        UnusableTerminalCase{"TooShort", {}, false, 80, 23, false, "sending MSG.TXT"},
        UnusableTerminalCase{"InteractiveTooSmall", {}, false, 70, 20, true,
                             "quillbeam: this terminal is 70 x 20; the screen needs at least 80 x 24"},
        UnusableTerminalCase{"InteractiveDumb", {"TERM=dumb"}, false, 80, 25, true,
                             "quillbeam: the interactive mode needs a terminal: the terminal type "
                             "\"dumb\" cannot place the cursor"},
        // The type's control bytes reach the terminal escaped, never raw.
        UnusableTerminalCase{"InteractiveUnknownWithControlBytes", {"TERM=no\033[7msuch"}, false, 80, 25,
                             true,
                             "quillbeam: the interactive mode needs a terminal: unknown terminal type "
                             "\"no\\033[7msuch\""}),
    [](const ::testing::TestParamInfo<UnusableTerminalCase>& p) { return std::string(p.param.name); });

// The window closed through its control box while a line waits for its
// slow board: the program ends at once with status 1, the terminal given
// back, the rest of the file not sent.
TEST_F(ProgramInTerminal, ClosingTheWindowDuringATransferEndsWithStatus1) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\n<ID01>TWO\r\n<ID01>THREE\r\n");
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "01:late=1200"})) << board.error();
    Start({"MSG.TXT", "/9600"});
    ASSERT_TRUE(tmux.WaitFor(
        [](const Screen& s) {
            return s.Contains(kMainWindowText) && Trim(s.Region(kBoardIdRow, kBoardIdColumn, 9)) == "<ID01>";
        },
        10s))
        << tmux.last().Text();
    tmux.Click(kWindowTop, kControlBoxColumn);
    std::optional<int> status = tmux.WaitForExit(5s);
    ASSERT_TRUE(status) << "the window did not close; the screen:\n" << tmux.Capture().Text();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
    ASSERT_TRUE(board.Stop()) << board.error();
    std::string sent = board.Record().Sent();
    EXPECT_EQ(sent.find("<ID01>THREE"), std::string::npos) << sent;
}

}  // namespace
}  // namespace qb::testing

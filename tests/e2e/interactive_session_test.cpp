// A person's session in a real terminal against the virtual boards, from
// start to exit, with the screen read back at each step: open a message file
// through the menu, pick the port and speed with the keyboard, Go, watch the
// counters, Stop and answer OK, look at the About box, leave.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/tmux_session.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

// The main window's corner is at row 4, column 8 (0-based); its client area
// starts at row 6, column 9.
struct Field {
    int row, col, width;
};
constexpr Field kPort{9, 13, 8};
constexpr Field kSpeed{9, 26, 10};
constexpr Field kBoardId{9, 59, 9};
constexpr Field kLineNo{10, 59, 9};
constexpr Field kFileName{13, 18, 51};
// The file chooser: the name box's text and the file list's first entry.
constexpr Field kNameBox{4, 17, 46};
constexpr Field kFirstFile{9, 17, 21};

std::string Read(const Screen& s, Field f) { return Trim(s.Region(f.row, f.col, f.width)); }

class InteractiveSession : public ::testing::Test {
protected:
    void SetUp() override { QB_SKIP_WITHOUT_TMUX(); }

    // Waits for `done`; the failure message shows what was on the screen.
    void Expect(const char* what, const std::function<bool(const Screen&)>& done,
                std::chrono::milliseconds timeout = 5s) {
        ASSERT_TRUE(tmux.WaitFor(done, timeout)) << what << "; the screen:\n" << tmux.last().Text();
    }
    void ExpectText(const char* text, std::chrono::milliseconds timeout = 5s) {
        Expect(text, [text](const Screen& s) { return s.Contains(text); }, timeout);
    }

    ScratchDir dir;
    TmuxSession tmux;
    BoardProcess board;
};

TEST_F(InteractiveSession, OpenSendStopAboutExit) {
    std::string file;
    for (const char* text : {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT"})
        file += std::string("<ID01>") + text + "\r\n";
    const std::string path = dir.Write("SIGNS.MSG", file);
    dir.Write("notes.txt", "not a message file\r\n");
    // Board 01 answers a second after each line: long enough to press Stop.
    ASSERT_TRUE(board.Start({"--no-listing", "--board", "01:late=1000"})) << board.error();
    ASSERT_TRUE(tmux.Start({QB_BINARY_DIR "/quillbeam"},
                           {{"QUILLBEAM_COM1=" + board.port(), "QUILLBEAM_COM2=" + dir.File("no-such-port")},
                            dir.path()}))
        << tmux.error();
    ExpectText("Quillbeam for DOS Version 1.04", 10s);
    tmux.SendKeys({"Space"});
    ExpectText("Communication port status");
    EXPECT_EQ(Read(tmux.last(), kFileName), "(Untitled)");

    // File > Open: the chooser on the start directory's "*.MSG" files.
    tmux.SendKeys({"M-f"});
    ExpectText("About");
    tmux.SendKeys({"o"});
    ExpectText("Open Message File");
    Expect("the name box and the list", [](const Screen& s) {
        return Read(s, kNameBox) == "*.MSG" && Read(s, kFirstFile) == "SIGNS.MSG";
    });
    EXPECT_FALSE(tmux.last().Contains("notes.txt")) << tmux.last().Text();
    EXPECT_TRUE(tmux.last().Contains(dir.path().substr(0, 40))) << "the current directory shows";
    // Tab to the list, Down picks the file into the name box, Enter is OK.
    tmux.SendKeys({"Tab", "Down"});
    Expect("the name copied", [](const Screen& s) { return Read(s, kNameBox) == "SIGNS.MSG"; });
    tmux.SendKeys({"Enter"});
    Expect("the chosen file in the main window", [&](const Screen& s) {
        return !s.Contains("Open Message File") && Read(s, kFileName) == path.substr(0, 51);
    });

    // The port and the speed with the keyboard: COM2 and back to COM1, then 9600.
    tmux.SendKeys({"Down"});
    Expect("COM2", [](const Screen& s) { return Read(s, kPort).find("COM2") == 0; });
    tmux.SendKeys({"Up", "Tab", "Down", "Down"});
    Expect("COM1 at 9600", [](const Screen& s) {
        return Read(s, kPort).find("COM1") == 0 && Read(s, kSpeed).find("9600") == 0;
    });

    // Go (the next tab stop), then the counters while the boards answer.
    tmux.SendKeys({"Tab", "Enter"});
    Expect("the first line taken", [](const Screen& s) {
        return Read(s, kBoardId) == "<ID01>" && Read(s, kLineNo) == "1";
    }, 10s);
    EXPECT_TRUE(tmux.last().Contains("Stop")) << tmux.last().Text();
    Expect("the second line taken", [](const Screen& s) { return Read(s, kLineNo) == "2"; }, 10s);

    // Stop (Alt+T on "S&top"), answer OK: the transfer ends unfinished.
    tmux.SendKeys({"M-t"});
    ExpectText("User abort!", 10s);
    tmux.SendKeys({"Enter"});
    ExpectText("File transfer not completed", 10s);
    tmux.SendKeys({"Enter"});
    Expect("back to idle", [](const Screen& s) {
        return !s.Contains("File transfer not completed") && s.Contains("Go") && !s.Contains("Stop");
    }, 10s);
    int stoppedAt = std::stoi("0" + Read(tmux.last(), kLineNo));
    EXPECT_GE(stoppedAt, 2) << tmux.last().Text();
    EXPECT_LT(stoppedAt, 8) << "stopped before the end:\n" << tmux.last().Text();

    // File > About: the text centred line by line; Enter closes it.
    tmux.SendKeys({"M-f"});
    ExpectText("About");
    tmux.SendKeys({"a"});
    ExpectText("Korvex and Multi-line L.E.D. Display Board Systems");
    const Screen about = tmux.last();
    EXPECT_EQ(about.Region(7, 38, 3), "for") << about.Text();
    EXPECT_EQ(about.Region(9, 39, 2), "by") << about.Text();
    EXPECT_EQ(Trim(about.Region(6, 15, 50)), "Quillbeam for DOS Version 1.04") << about.Text();
    tmux.SendKeys({"Enter"});
    Expect("the About box closed", [](const Screen& s) { return !s.Contains("Korvex and Multi-line"); });
    EXPECT_EQ(Read(tmux.last(), kFileName), path.substr(0, 51));

    // Exit.
    tmux.SendKeys({"M-x"});
    std::optional<int> status = tmux.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << tmux.Capture().Text();
    EXPECT_EQ(*status, 0);

    // On the wire: the clock line, then the file's lines in order at 9600
    // baud, none after the stop.
    ASSERT_TRUE(board.Stop()) << board.error();
    WireRecord record = board.Record();
    EXPECT_EQ(record.Speeds(), std::vector<int>{9600});
    std::string sent = record.Sent();
    ASSERT_GE(sent.size(), 18u) << sent;
    EXPECT_EQ(sent.substr(0, 2), "<T");
    std::string lines = sent.substr(18);
    EXPECT_EQ(file.substr(0, lines.size()), lines) << "sent after the clock line:\n" << lines;
    EXPECT_LT(lines.size(), file.size()) << "the stop left lines unsent";
}

}  // namespace
}  // namespace qb::testing

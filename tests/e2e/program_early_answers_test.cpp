// What counts as a board's answer to a line: on a real wire no board can
// answer before the line's CR LF has reached it, so behind a network serial
// server what arrives while a line still crosses the wire is a late answer
// to an earlier sending and does not acknowledge this one. A pseudo-terminal
// has no wire: a virtual board on it answers at once, and that counts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/ser2net_process.h"
#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

class EarlyAnswers : public UnattendedRun {
protected:
    json::Value Report() {
        json::Value report;
        EXPECT_TRUE(IsJsonReport(program.Out(), report)) << program.Out();
        return report;
    }
};

// Lines of 200 characters take 0.83 s at 2400 baud; the board answers 1.8 s
// after a line has reached it, later than the 1.5 s of silence. Each answer
// comes while the next sending of the line is on the wire (from 1.5 s to
// 2.33 s after the one it answers): it is no answer to that sending, so no
// attempt is acknowledged by an answer that was not its own.
TEST_F(EarlyAnswers, ALateAnswerArrivingWhileTheNextSendingCrossesTheWireIsNoEcho) {
    QB_SKIP_WITHOUT_SER2NET();
    const std::string text(194, 'W');
    dir.Write("LATE.MSG", "<ID01>" + text + "\r\n<ID01>" + text + "\r\n");
    StartBoards({"--wire-speed", "line", "--board", "01:late=1800"});
    Ser2netProcess server;
    ASSERT_TRUE(server.Start({Ser2netPort(board.port(), true)})) << server.error();
    std::optional<int> status = Run({"--json", "--on-failure=abort", "--trace=WIRE.TXT", "LATE.MSG", "/2400"},
                                    40s, {"QUILLBEAM_COM1=" + server.Url(0)});
    ASSERT_TRUE(status) << program.Err();
    EXPECT_EQ(*status, 1) << program.Err();
    json::Value report = Report();
    EXPECT_EQ(report["acknowledged"].AsNumber(), 0) << program.Err();
    EXPECT_EQ(report["lines_sent"].AsNumber(), 1) << program.Err();
    EXPECT_EQ(report["retries"].AsNumber(), 6) << program.Err();
    // The board did answer, each time too late, and the trace tells of the
    // answers dropped.
    EXPECT_GE(CountOf(board.Record().Answered(), "<ID01>\r\n"), 5u);
    std::ifstream trace(dir.File("WIRE.TXT"));
    std::string traced((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    EXPECT_GE(CountOf(traced, " bytes received before the line had crossed the wire, dropped"), 5u) << traced;
}

// The unpaced virtual board answers a 1000-character line at once, long
// before its 4.2 s of wire time at 2400 baud have passed: on its
// pseudo-terminal that answer is the line's echo, at the first attempt.
TEST_F(EarlyAnswers, AVirtualBoardOnAPseudoTerminalIsHeardAtTheFirstAttempt) {
    dir.Write("LONG.MSG", "<ID01>" + std::string(994, 'L') + "\r\n");
    StartBoards();
    std::optional<int> status = Run({"--json", "LONG.MSG", "/2400"}, 30s);
    ASSERT_TRUE(status) << program.Err();
    EXPECT_EQ(*status, 0) << program.Err();
    json::Value report = Report();
    EXPECT_EQ(report["acknowledged"].AsNumber(), 1);
    EXPECT_EQ(report["retries"].AsNumber(), 0) << program.Err();
}

}  // namespace
}  // namespace qb::testing

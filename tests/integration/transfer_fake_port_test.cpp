// The transfer of a message file against a scripted port on the manual clock:
// the bytes on the wire, acknowledgement rules, retries and the operator's
// questions, Stop, errors and the window's states.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>

#include "core/app_state.h"
#include "core/board_protocol.h"
#include "core/error_traps.h"
#include "core/message_transfer.h"
#include "core/serial_link.h"
#include "ui/transfer_panel.h"
#include "platform/clock.h"
#include "platform/common/ports_and_speeds.h"
#include "platform/files/internal.h"
#include "platform/serial.h"
#include "platform/forms/headless.h"
#include "support/manual_clock.h"
#include "support/transfer_fixture.h"
#include "ui/window_view.h"
#include "ui/windows.h"

namespace qb::testing {
namespace {

using forms::headless::MessageBoxes;

// Doubles as the key of a scripted answer and as part of an expected box. Both uses compare it
// character by character, so it must match the program's text exactly.
constexpr const char* kNoResponse = "NO RESPONES FORM LED DISPLAY";
// Boxes() gives each box as title, bar, text. Nothing stands before the bar here because this box
// has an empty title.
constexpr const char* kCompleted = "|File transfer completed";
constexpr const char* kNotCompleted = "|File transfer not completed";

// A board that ignores the first `failures` lines addressed to board 0<target>.
auto FailFirst(int target, int failures) {
    // The tag is six characters long for a one-digit target, which is what the comparison of six
    // characters below relies on. Target 10 would give the seven characters <ID010> and match no
    // line.
    std::string id = "<ID0" + std::to_string(target) + ">";
    // The count sits behind a shared pointer, so copies of the callback go on with one count. With
    // failures = 2 the first two matching lines see 0 and 1 and get no answer, and the third sees
    // 2 and is echoed. Lines to other boards stop at the first condition and are not counted.
    return [id, failures, seen = std::make_shared<int>(0)](const std::string& line, int) {
        if (line.compare(0, 6, id) == 0 && (*seen)++ < failures) return std::vector<Delivery>{};
        return EchoIdLine(line, 0);
    };
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Transfer : public TransferFixture {};

TEST_F(Transfer, PutsTheClockLineAndEverySendableLineOnTheWire) {
    std::string longLine = "<ID09>" + std::string(1994, 'x');  // 2000 characters
    // One line for each way to pass or fail the filter: no tag, an id one character short,
    // lower-case letters in the tag, an empty line, a tag that does not start the line. A bare tag
    // such as <ID07> is sendable.
    UseMessageFile(
        "<IDAB>TEXT\r\n"
        "not for a board\r\n"
        "<ID07>\r\n"
        "<ID7>\r\n"
        "<idab>lower case\r\n"
        "\r\n"
        "x<ID01>late\r\n" +
        longLine + "\r\n<ID01>last line without an end");
    RunTransfer();

    // An ASSERT, because the code below reads lines[0] and forms begin() + 1, which needs at least
    // one element.
    ASSERT_GE(fake->lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(fake->lines[0], std::regex("<T[0-9]{13}>\r\n"))) << fake->lines[0];
    std::vector<std::string> sent(fake->lines.begin() + 1, fake->lines.end());
    // The long line is cut at 1024 characters, tag included, so 1018 of its 1994 x remain; CR LF
    // comes on top of that. The rest is dropped, not sent as a second line. The last line gets the
    // CR LF it lacks in the file.
    std::vector<std::string> expected = {"<IDAB>TEXT\r\n", "<ID07>\r\n",
                                         longLine.substr(0, 1024) + "\r\n",
                                         "<ID01>last line without an end\r\n"};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kCompleted});
    // Counts the lines sent, not the lines read: four of the nine in the file. The clock line is
    // not counted either.
    EXPECT_EQ(Caption("LineNo"), " 4");
    EXPECT_EQ(Caption("BoardID"), "<ID01>\r\n");
}

TEST_F(Transfer, PausesHalfASecondAfterTheClockLine) {
    UseMessageFile("<ID01>A\r\n");
    RunTransfer();
    ASSERT_EQ(fake->lineTimesMs.size(), 2u);
    // The lower limit is the rule under test; the upper one leaves 200 ms for what else passes on
    // the manual clock between the two lines.
    EXPECT_GE(fake->lineTimesMs[1] - fake->lineTimesMs[0], 500);
    EXPECT_LT(fake->lineTimesMs[1] - fake->lineTimesMs[0], 700);
}

TEST_F(Transfer, BroadcastLinesPauseAndAwaitNoEcho) {
    const struct {
        // The delay is in seconds and the expected gap in milliseconds: 0.5 becomes 500.
        float delay;
        int64_t expectedMs;
    } cases[] = {{2.0f, 2000}, {0.0f, 0}, {0.5f, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        // The fake keeps its records from one run to the next, so each case has to empty them
        // before it counts lines.
        fake->lines.clear();
        fake->lineTimesMs.clear();
        fake->respond = nullptr;  // no board at all
        forms::headless::ClearMessageBoxes();
        app.BroadcastDelay = c.delay;
        UseMessageFile("<ID00>EVERYONE\r\n<ID00>AGAIN\r\n");
        RunTransfer();
        ASSERT_EQ(fake->lines.size(), 3u);
        EXPECT_EQ(fake->lines[1], "<ID00>EVERYONE\r\n");
        // Entry 0 is the clock line with its own pause, so the gap is taken between the two
        // broadcast lines.
        int64_t gap = fake->lineTimesMs[2] - fake->lineTimesMs[1];
        EXPECT_GE(gap, c.expectedMs);
        EXPECT_LT(gap, c.expectedMs + 100);
        EXPECT_EQ(Boxes(), std::vector<std::string>{kCompleted});
        // With no board to answer, waiting for an echo would have counted failed attempts here.
        EXPECT_EQ(Caption("RetryNeed"), " 0");
    }
}

TEST_F(Transfer, AFileWithoutSendableLinesSendsOnlyTheClockLine) {
    UseMessageFile("just words\r\n<ID7>\r\n");
    RunTransfer();
    EXPECT_EQ(fake->lines.size(), 1u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kCompleted});
    EXPECT_TRUE(TransferCompleted(run));
}

struct AnswerCase {
    const char* name;
    // The first delay counts from the moment the line has left the port, each later one from the
    // delivery before it. The split echo is thus whole 2000 ms after the line has left.
    std::vector<Delivery> deliveries;
    // Bytes already waiting in the port before the line is sent. An echo among them must not
    // acknowledge a line that had not gone out yet.
    std::string preloaded;
    int attempts;  // the attempt the line is acknowledged at; 0: never (six attempts, then the question)
};

TEST_F(Transfer, DecidesFromTheAnswerWhetherTheBoardTookTheLine) {
    // The silence limit starts again with each byte received. In the chatter case the echo comes 4
    // x 1400 = 5600 ms after the first byte, and still counts because no single gap reaches 1500
    // ms.
    const AnswerCase cases[] = {
        {"plain echo", {{0, "<ID01>\r\n"}}, "", 1},
        {"echo among other bytes", {{0, "xx<ID01>\r\nyy"}}, "", 1},
        {"echo split over deliveries", {{0, "<ID0"}, {1000, "1>\r"}, {1000, "\n"}}, "", 1},
        {"echo while the line drains", {{-40, "<ID01>\r\n"}}, "", 1},
        {"echo without CR LF", {{0, "<ID01>"}}, "", 0},
        {"another board's echo", {{0, "<ID02>\r\n"}}, "", 0},
        {"echo waiting before the send", {}, "<ID01>\r\n", 0},
        {"chatter then the echo", {{0, "*"}, {1400, "*"}, {1400, "*"}, {1400, "*"}, {1400, "<ID01>\r\n"}}, "", 1},
        // Too late for the first attempt; it comes while the second one's line drains.
        {"echo after 1.5 s of silence", {{0, "*"}, {1502, "<ID01>\r\n"}}, "", 2},
        // The wait wakes 1501 ms after the last byte and reads what has come before it judges.
        {"echo as the silence limit passes", {{0, "*"}, {1501, "<ID01>\r\n"}}, "", 1},
        {"echo at exactly 1.5 s of silence", {{0, "*"}, {1500, "<ID01>\r\n"}}, "", 1},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the negative delay room: with a drain of 50 ms, -40 puts the echo 10 ms after the
        // start of the send, while the line is still going out.
        fake->drainMs = 50;
        fake->preloaded = c.preloaded;
        // Lets the scripted deliveries answer one attempt. Without it a retry would get the same
        // answer again, and the attempt counts would no longer tell the cases apart.
        bool first = true;
        fake->respond = [&](const std::string& line, int) {
            // The tag is tested before the flag is cleared, so the clock line does not use up the
            // one answer.
            if (line.compare(0, 6, "<ID01>") != 0 || !first) return std::vector<Delivery>{};
            first = false;
            return c.deliveries;
        };
        // A failed first attempt leads to retries that the board never answers.
        answers.clear();
        if (c.attempts == 0) answers = {{kNoResponse, 'A'}};
        forms::headless::ClearMessageBoxes();
        fake->lines.clear();
        UseMessageFile("<ID01>HELLO\r\n");
        RunTransfer();
        if (c.attempts > 0) {
            // A line acknowledged at its second attempt still makes the whole run end as not
            // completed; one failed attempt is enough for that.
            EXPECT_EQ(Boxes(), std::vector<std::string>{c.attempts == 1 ? kCompleted : kNotCompleted});
            EXPECT_EQ(fake->lines.size(), 1u + c.attempts);  // the clock line and the attempts
        } else {
            // Abort ends the run with the question as its last box; no closing message follows it.
            EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Error !|") + kNoResponse});
            EXPECT_EQ(fake->lines.size(), 7u);  // the clock line and six attempts
        }
    }
}

TEST_F(Transfer, MissingAnswerIsDecidedAfterOnePointFiveSecondsOfSilence) {
    fake->respond = nullptr;
    answers = {{kNoResponse, 'A'}};
    UseMessageFile("<ID01>HELLO\r\n");
    RunTransfer();
    ASSERT_EQ(fake->lineTimesMs.size(), 7u);
    // Starts at 2 because the gap before entry 1 holds the pause after the clock line. The six
    // attempts leave five gaps to check.
    for (std::size_t i = 2; i < fake->lineTimesMs.size(); ++i) {
        int64_t gap = fake->lineTimesMs[i] - fake->lineTimesMs[i - 1];
        // Strictly greater: a byte at exactly 1500 ms is still in time, so the attempt may not be
        // given up at that moment.
        EXPECT_GT(gap, 1500);
        EXPECT_LT(gap, 1600);
    }
}

TEST_F(Transfer, CountsFailedAttemptsAcrossLines) {
    // Line 1 at once, line 2 at its third attempt.
    fake->respond = FailFirst(2, 2);
    UseMessageFile("<ID01>1\r\n<ID02>2\r\n");
    RunTransfer();
    EXPECT_EQ(Caption("LineNo"), " 2");
    EXPECT_EQ(Caption("RetryNeed"), " 2");
    EXPECT_EQ(Caption("MaxRetry"), " 2");
    EXPECT_EQ(Boxes(), std::vector<std::string>{kNotCompleted});
    EXPECT_FALSE(TransferCompleted(run));
}

TEST_F(Transfer, AsksTheOperatorAtTheSixthFailureInARow) {
    const struct {
        const char* name;
        std::vector<Answer> script;
        std::size_t attemptsOfLine1;
        bool line2Sent;
        std::vector<std::string> boxes;
        const char* maxRetry;
        const char* retryNeed;
    } cases[] = {
        {"abort", {{kNoResponse, 'A'}}, 6, false, {std::string("Error !|") + kNoResponse}, " 6", " 6"},
        {"ignore", {{kNoResponse, 'I'}}, 6, true,
         {std::string("Error !|") + kNoResponse, kNotCompleted}, " 6", " 6"},
        {"retry, then ignore", {{kNoResponse, 'R'}, {kNoResponse, 'I'}}, 12, true,
         {std::string("Error !|") + kNoResponse, std::string("Error !|") + kNoResponse, kNotCompleted},
         " 6", " 12"},
        {"retry, then abort", {{kNoResponse, 'R'}, {kNoResponse, 'A'}}, 12, false,
         {std::string("Error !|") + kNoResponse, std::string("Error !|") + kNoResponse}, " 6", " 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forms::headless::ClearMessageBoxes();
        fake->lines.clear();
        fake->respond = FailFirst(1, 1000);
        answers.assign(c.script.begin(), c.script.end());
        UseMessageFile("<ID01>1\r\n<ID02>2\r\n");
        RunTransfer();
        std::size_t line1 = 0, line2 = 0;
        for (const std::string& l : fake->lines) {
            line1 += l == "<ID01>1\r\n";
            line2 += l == "<ID02>2\r\n";
        }
        EXPECT_EQ(line1, c.attemptsOfLine1);
        EXPECT_EQ(line2 != 0, c.line2Sent);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(Caption("MaxRetry"), c.maxRetry);
        EXPECT_EQ(Caption("RetryNeed"), c.retryNeed);
        EXPECT_FALSE(TransferCompleted(run)) << "a line was not acknowledged";
        // The window is idle again whatever the answer.
        EXPECT_EQ(Caption("GoCMDBt"), "&Go");
        EXPECT_TRUE(IsEnabled("ExitCMDBt"));
    }
}

// The transfer runs to its end inside RunTransfer(), so its middle state can be seen only from the
// port's callback. The callback takes a snapshot there, and the checks are made on it afterwards.
TEST_F(Transfer, ShowsTheSendingStateWhileItRuns) {
    struct Seen {
        std::string go, send;
        bool goEnabled, exitEnabled, portEnabled, speedEnabled, fileMenu, exitMenu;
        Flag sending;
    } seen{};
    fake->respond = [&](const std::string& line, int index) {
        // Index 0 is the clock line, so this is the first message line, sent while the window is
        // in its sending state.
        if (index == 1) {
            seen = {Caption("GoCMDBt"),          Caption("MNUSend"),         IsEnabled("GoCMDBt"),
                    IsEnabled("ExitCMDBt"),      IsEnabled("ComPortCombo"),  IsEnabled("SpeedCombo"),
                    IsEnabled("MNUFile"),        IsEnabled("MNUExit"),       app.SendingFlag};
        }
        return EchoIdLine(line, index);
    };
    UseMessageFile("<ID01>A\r\n");
    EXPECT_FALSE(IsEnabled("GoCMDBt"));  // no file chosen through the window yet
    RunTransfer();
    EXPECT_EQ(seen.go, "S&top");
    EXPECT_EQ(seen.send, "&Stop");
    EXPECT_TRUE(seen.goEnabled);
    // The five controls must all be off, so one that is still enabled fails the check.
    EXPECT_FALSE(seen.exitEnabled || seen.portEnabled || seen.speedEnabled || seen.fileMenu || seen.exitMenu);
    EXPECT_EQ(seen.sending, kTrue);
    // Idle again, the focus on Exit, Go still enabled.
    EXPECT_EQ(Caption("GoCMDBt"), "&Go");
    EXPECT_EQ(Caption("MNUSend"), "&Send");
    EXPECT_TRUE(IsEnabled("GoCMDBt"));
    for (const char* name : {"ExitCMDBt", "ComPortCombo", "SpeedCombo", "MNUFile", "MNUExit"})
        EXPECT_TRUE(IsEnabled(name)) << name;
    EXPECT_EQ(forms::Focused().number, MainControl("ExitCMDBt").number);
    EXPECT_EQ(app.SendingFlag, kFalse);
    EXPECT_FALSE(fake->open);  // the port is closed by the transfer
}

// Stop during the answer wait of line 2, whose first attempt then fails:
// OK gives the line up and ends the transfer; Cancel sends the same line
// again as its next attempt (answered this time) and goes on. Either way an
// attempt failed, so the transfer is not completed.
TEST_F(Transfer, StopTakesEffectAfterTheCurrentAttempt) {
    const struct {
        const char* name;
        int userAbortKey;
        std::size_t line2Sent;
        bool line3Sent;
        int64_t acknowledged;
        std::vector<std::string> boxes;
    } cases[] = {
        {"OK ends the transfer", forms::kKeyEnter, 1, false, 1, {"|User abort!", kNotCompleted}},
        {"Cancel sends the line again", forms::kKeyEscape, 2, true, 3, {"|User abort!", kNotCompleted}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forms::headless::ClearMessageBoxes();
        fake->lines.clear();
        // Line 2 is not answered the first time; Stop is pressed while its answer is awaited.
        fake->respond = [&, first = true](const std::string& line, int) mutable {
            if (line == "<ID02>2\r\n" && first) {
                first = false;
                app.AbortRequested = kFalse;
                forms::Ctl go = MainControl("GoCMDBt");
                forms::SetFocus(go);
                forms::headless::PushKey(forms::kKeyEnter);  // presses the focused Stop button
                return std::vector<Delivery>{};
            }
            return EchoIdLine(line, 0);
        };
        answers = {{"User abort!", c.userAbortKey}};
        UseMessageFile("<ID01>1\r\n<ID02>2\r\n<ID03>3\r\n");
        RunTransfer();
        std::size_t line2 = 0, line3 = 0;
        for (const std::string& l : fake->lines) {
            line2 += l == "<ID02>2\r\n";
            line3 += l == "<ID03>3\r\n";
        }
        EXPECT_EQ(line2, c.line2Sent);
        EXPECT_EQ(line3 != 0, c.line3Sent);
        EXPECT_EQ(Boxes(), c.boxes);
        const TransferResult& r = run.lastTransfer;
        EXPECT_EQ(r.acknowledged, c.acknowledged);
        EXPECT_EQ(r.givenUp.size(), c.acknowledged == 3 ? 0u : 1u);
        EXPECT_EQ(r.counters.TotalRetries, 1);
        EXPECT_EQ(r.mostAttempts, static_cast<int32_t>(c.line2Sent));
    }
}

TEST_F(Transfer, AnEmptyFileEndsWithError62) {
    const std::string path = UseMessageFile("");
    RunTransfer();
    // The second line says what the generic text does not.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error #62|An unexpected FATAL error has occurred.\n" + path +
                                                ": the message file is empty"});
    EXPECT_EQ(fake->lines.size(), 1u);  // the clock line went out before the read
    EXPECT_EQ(Caption("GoCMDBt"), "&Go");
    EXPECT_FALSE(TransferCompleted(run));
}

// An open that fails for a reason the generic text hides (in use, refused
// options, no permission) ends there: one box, whose second line says what
// failed and why, no transfer, nothing sent, and the window stays idle.
TEST_F(Transfer, AFailedOpenEndsThereWithOneBox) {
    const std::string fatal = "An unexpected FATAL error has occurred.";
    const struct {
        int error;
        std::string reason;
        std::string box;
    } cases[] = {
        {55, "/dev/ttyUSB0: in use by another program",
         "Error #55|" + fatal + "\n/dev/ttyUSB0: in use by another program"},
        {64, "/dev/ttyUSB0: speed 300 not supported",
         "Error #64|" + fatal + "\n/dev/ttyUSB0: speed 300 not supported"},
        {70, "/dev/ttyUSB0: permission denied; it belongs to group dialout: add your user to group dialout",
         "Error #70|" + fatal +
             "\n/dev/ttyUSB0: permission denied; it belongs to group dialout: add your user to group dialout"},
        {55, "", "Error #55|" + fatal},  // nothing said: nothing added
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        forms::headless::ClearMessageBoxes();
        fake->openError = c.error;
        fake->openErrorDetail = c.reason;
        UseMessageFile("<ID01>A\r\n");
        RunTransfer();
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
        EXPECT_TRUE(fake->wire.empty());
        EXPECT_EQ(fake->opens, 0);
        EXPECT_EQ(Caption("GoCMDBt"), "&Go");
        EXPECT_TRUE(IsEnabled("ExitCMDBt"));
        EXPECT_EQ(run.lastNotice.reason, c.reason);
    }
}

TEST_F(Transfer, AMissingPortStartsNoTransfer) {
    const struct {
        int error;
        const char* port;
        std::string box;
    } cases[] = {{68, "COM2", "Error #68|COM2 is unavailable on this computer."},
                 {24, "COM1", "Error #24|COM1 is unavailable on this computer."},
                 {57, "COM1", "Error #57|Device I/O error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        forms::headless::ClearMessageBoxes();
        fake->openError = c.error;
        app.PortName = c.port;
        EXPECT_FALSE(OpenComPort(run));
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    }
}

TEST_F(Transfer, ALineErrorOnTheEchoCountsAsAFailedAttempt) {
    fake->respond = [count = 0](const std::string& line, int) mutable {
        // The third value is an error number that arrives with the bytes. The echo is complete
        // here and would acknowledge the line by itself; the error makes the attempt fail all the
        // same.
        if (line == "<ID03>3\r\n" && count++ == 0) return std::vector<Delivery>{{0, "<ID03>\r\n", 57}};
        return EchoIdLine(line, 0);
    };
    UseMessageFile("<ID01>1\r\n<ID02>2\r\n<ID03>3\r\n");
    RunTransfer();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error #57|Device I/O error", kNotCompleted}));
    EXPECT_EQ(Caption("RetryNeed"), " 1");
    EXPECT_EQ(std::count(fake->lines.begin(), fake->lines.end(), "<ID03>3\r\n"), 2);
}

TEST_F(Transfer, ErrorsThatEndTheTransfer) {
    // The write error case stands last because the loop does not clear writeError on the fake; a
    // case added after it has to reset it first.
    const struct {
        const char* name;
        int readError;
        int writeError;
        std::string box;
    } cases[] = {
        {"receive queue overflow", 69, 0, "Error #69|An unexpected FATAL error has occurred."},
        {"device gone", 0, 24, "Error #24|COM1 is unavailable on this computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forms::headless::ClearMessageBoxes();
        fake->lines.clear();
        fake->respond = [&](const std::string& line, int index) {
            if (line == "<ID02>2\r\n") {
                if (c.writeError != 0) fake->writeError = c.writeError;
                if (c.readError != 0) return std::vector<Delivery>{{0, "x", c.readError}};
            }
            return EchoIdLine(line, index);
        };
        UseMessageFile("<ID01>1\r\n<ID02>2\r\n<ID03>3\r\n<ID04>4\r\n");
        RunTransfer();
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
        EXPECT_EQ(std::count(fake->lines.begin(), fake->lines.end(), "<ID04>4\r\n"), 0);
        EXPECT_EQ(Caption("GoCMDBt"), "&Go");
        EXPECT_FALSE(fake->open);
    }
}

// The wait for the transmit queue to empty has a limit, and a drain of 60 s exceeds it. The result
// is an error that ends the run, not a failed attempt with a retry.
TEST_F(Transfer, ALineThatNeverLeavesTheQueueEndsTheTransfer) {
    app.SpeedText = "9600";
    fake->drainMs = 60'000;
    UseMessageFile("<ID01>A\r\n");
    RunTransfer();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error #24|COM1 is unavailable on this computer."});
}

TEST_F(Transfer, DrawsTheProgressBarFromTheFilePosition) {
    // 100 bytes ending in a sendable line: 59 x 101/100 gives 59 blocks.
    std::string file = "x" + std::string(83, 'y') + "\r\n<ID01>" + std::string(6, 'z') + "\r\n";
    ASSERT_EQ(file.size(), 100u);
    UseMessageFile(file);
    RunTransfer();
    // The position after the last byte is 101, one past the length. 59 x 101 / 100 = 59.59 is cut
    // to 59, which fills the bar exactly; rounding would give 60.
    EXPECT_EQ(ProgressBlocks(100, 101, 59), 59);
    // The picture shows the bar up to its inner right edge.
    forms::Ctl picture = MainControl("Picture1");
    int left = 8 + 1 + 1 + 1;  // window left, border, picture left, picture border
    int row = 4 + 1 + 1 + 8 + 1;
    // The width is read from the picture, so the loop covers each inner column even if the
    // window's layout gives it another width.
    int inner = std::get<int32_t>(forms::Get(picture, "ScaleWidth"));
    for (int col = left; col < left + inner; ++col)
        EXPECT_EQ(forms::headless::At(row, col).ch, 177) << "column " << col;
    EXPECT_EQ(forms::headless::At(row, left).fg, 14);
}

// Each line changes the screen twice (its board at the start, the line count
// and the bar at its end): the end of one line and the start of the next go
// out in one frame, at the next line's drain; the last line's end at the
// transfer's end.
TEST_F(Transfer, PresentsOneFramePerLine) {
    // Each line takes longer than the flush cap to leave, and its echo comes
    // later still, as at 9600 baud.
    fake->drainMs = 45;
    fake->respond = [](const std::string& line, int) {
        return std::vector<Delivery>{{5, line.substr(0, 6) + "\r\n"}};
    };
    auto framesFor = [&](int lines) {
        std::string file;
        for (int i = 1; i <= lines; ++i)
            file += "<ID" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ">X\r\n";
        UseMessageFile(file);
        forms::headless::ClearMessageBoxes();
        uint64_t before = forms::headless::FramesPresented();
        RunTransfer();
        EXPECT_EQ(Boxes(), std::vector<std::string>{kCompleted});
        EXPECT_EQ(Caption("LineNo"), " " + std::to_string(lines));
        return forms::headless::FramesPresented() - before;
    };
    uint64_t ten = framesFor(10);
    uint64_t thirty = framesFor(30);
    // Twenty lines more: at most one frame each, and each line still shows
    // (two frames each before, one for its start and one for its end).
    EXPECT_LE(thirty - ten, 20u);
    EXPECT_GE(thirty - ten, 18u);
    // The last line's count and bar are on the screen, not only in the controls.
    EXPECT_EQ(forms::headless::At(4 + 1 + 1 + 8 + 1, 8 + 1 + 1 + 1).ch, 177);
}

// Blocks are width x position / length with the fraction cut off: 59 x 2 / 3 = 39.33 gives 39, and
// 0.59 gives 0. The result is not held to the width: 10 x 8 / 7 = 11.43 gives 11 blocks for a
// width of 10.
TEST(Progress, CountsBlocksIn32BitFloats) {
    const struct {
        float length, position;
        int width, blocks;
    } cases[] = {{100, 101, 59, 59}, {100, 51, 59, 30}, {100, 1, 59, 0},
                 {3, 2, 59, 39},     {1000, 1001, 59, 59}, {7, 8, 10, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " " << c.position);
        EXPECT_EQ(ProgressBlocks(c.length, c.position, c.width), c.blocks);
    }
}

// The blank stands where a negative number has its sign, so -3 gets none. The caption checks above
// depend on this blank.
TEST(Counters, ShowDecimalTextWithOneLeadingBlank) {
    EXPECT_EQ(CounterText(0), " 0");
    EXPECT_EQ(CounterText(12), " 12");
    EXPECT_EQ(CounterText(-3), "-3");
}

// yymmddwhhmmss. Past the first case, month and day differ, and so do the
// hour, minute and second: two fields swapped do not give the same digits.
TEST(Timestamp, IsThirteenDigitsFromTheLocalTime) {
    const struct {
        int year, month, day, weekday, hour, minute, second;
        const char* digits;
    } cases[] = {
        {1998, 3, 3, 2, 14, 5, 9, "9803032140509"},
        {2026, 3, 17, 2, 8, 45, 31, "2603172084531"},
        {2026, 12, 5, 6, 23, 7, 58, "2612056230758"},
        {2000, 1, 31, 1, 0, 59, 0, "0001311005900"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        std::tm t{};
        // std::tm counts years from 1900 and months from 0. The weekday, 0 for Sunday, is the
        // single digit between day and hour: Saturday 2026-12-05 at 23:07:58 gives 26 12 05 6 23
        // 07 58.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_wday = c.weekday;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(TimestampTextFor(t), c.digits);
    }
    // Reads the real time, so only the length can be checked.
    EXPECT_EQ(TimestampText().size(), 13u);
}

// The first six characters decide: <ID, two characters of any kind, then >. So <ID0>> passes with
// > as its second id character, while <ID7> is one short and <ID12x has no > in sixth place. Lower
// case is accepted in the id but not in the tag's own letters.
TEST(SendableLine, NeedsTheIdShape) {
    const struct {
        const char* line;
        bool sendable;
    } cases[] = {{"<IDAB>TEXT", true}, {"<ID07>", true},  {"<ID7>", false},  {"<idab>x", false},
                 {"<ID01", false},     {"", false},       {" <ID01>", false}, {"<ID0>>", true},
                 {"<IDxx>>", true},    {"<ID12x", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSendableLine(c.line), c.sendable) << c.line;
}

// A source of the test's own in the run's loop (the window's) for as long
// as it lives: the transfer's waits are the loop's, and the sources below
// change them.
class TestWaits : public events::Source {
public:
    explicit TestWaits(events::Loop& loop) : loop_(loop) { loop_.Add(*this); }
    ~TestWaits() override { loop_.Remove(*this); }
    events::Served Serve(const events::Pass&) override { return {}; }

private:
    events::Loop& loop_;
};

class SerialLink : public TransferFixture {};

TEST_F(SerialLink, BuildsTheOpenOptionText) {
    EXPECT_EQ(OpenOptionText(app), "COM1:2400,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024");
    app.PortName = "COM2";
    app.SpeedText = "9600";
    EXPECT_EQ(OpenOptionText(app), "COM2:9600,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024");
    EXPECT_TRUE(OpenComPort(run));
    EXPECT_EQ(fake->options, "COM2:9600");
}

// The open takes the option text's settings typed: for every port and
// speed the two say the same.
TEST_F(SerialLink, OpensWithTheSettingsOfTheOptionText) {
    for (std::string_view port : ports::kNames) {
        for (std::string_view speed : ports::kSpeedTexts) {
            app.PortName = port;
            app.SpeedText = speed;
            EXPECT_EQ(OpenPortOptions(app), serial::ParsePortOptions(OpenOptionText(app))) << OpenOptionText(app);
        }
    }
    // A speed the record cannot hold is the service's to refuse, as in the text.
    app.SpeedText = "2400 baud";
    EXPECT_EQ(OpenPortOptions(app).baud, 0);
    EXPECT_FALSE(OpenComPort(run));
    EXPECT_EQ(run.lastNotice.number, kErrBadFileName);
    EXPECT_EQ(fake->opens, 0);
}

// DelayMs waits its time on the run's loop, serving the window's events
// meanwhile, and leaves MainTimer alone.
TEST_F(SerialLink, DelayWaitsItsTimeServingTheWindow) {
    forms::Ctl timer = MainControl("MainTimer");
    for (int16_t ms : {int16_t{0}, int16_t{-5}}) {
        int64_t before = clock::NowMs();
        DelayMs(run.loop(), ms);
        EXPECT_EQ(clock::NowMs(), before);
    }
    struct Served final : TestWaits {
        using TestWaits::TestWaits;
        std::vector<int64_t> at;
        events::Served Serve(const events::Pass& pass) override {
            if (pass.mode == events::Mode::Serving) at.push_back(clock::NowMs());
            return {};
        }
    } served(run.loop());
    int64_t before = clock::NowMs();
    DelayMs(run.loop(), 1500);
    EXPECT_EQ(clock::NowMs() - before, 1500);
    ASSERT_FALSE(served.at.empty());
    EXPECT_EQ(served.at.front(), before);
    EXPECT_EQ(served.at.back(), before + 1500);
    EXPECT_FALSE(forms::Enabled(timer));
    EXPECT_EQ(std::get<int32_t>(forms::Get(timer, "Interval")), 500);  // untouched
}

TEST_F(SerialLink, FlushReceiveDropsWaitingBytesAndSkipsErrors) {
    fake->preloaded = "12345";
    std::optional<serial::ComPort> port = OpenComPort(run);
    ASSERT_TRUE(port);
    FlushReceive(*port);
    EXPECT_EQ(serial::ComReceiveCount(app.ComChannel), 0);
    // An error pending with bytes behind it: nothing shown, everything dropped.
    fake->respond = [](const std::string&, int) { return std::vector<Delivery>{{0, "abc", 57}}; };
    SendText(app, *port, run.loop(), "x\r\n");
    qb::testing::manual_clock::Advance(10);
    FlushReceive(*port);
    EXPECT_EQ(serial::ComReceiveCount(app.ComChannel), 0);
    EXPECT_TRUE(MessageBoxes().empty());
    FlushReceive(*port);  // nothing waiting: returns at once
}

// Every read finds the queue full again: the flush still ends, after a
// bounded number of reads, and shows nothing.
TEST_F(SerialLink, FlushReceiveEndsUnderADeviceThatKeepsSending) {
    std::optional<serial::ComPort> port = OpenComPort(run);
    ASSERT_TRUE(port);
    fake->floods = true;
    FlushReceive(*port);
    EXPECT_GT(fake->flooded, 0);
    EXPECT_LE(fake->flooded, 8 * 1024);
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(SerialLink, SendTextWritesExactlyTheBytes) {
    std::optional<serial::ComPort> port = OpenComPort(run);
    ASSERT_TRUE(port);
    fake->drainMs = 30;
    int64_t before = clock::NowMs();
    SendText(app, *port, run.loop(), "abc");
    EXPECT_EQ(fake->wire, "abc");
    EXPECT_GE(clock::NowMs() - before, 30);  // returned only once the bytes had left
}

// Every serving wait stopped for `stallMs` at once instead of its sleep: the
// clock moves on while nothing of this process runs (SIGSTOP, a loaded
// machine), and whatever the board sends meanwhile waits unread.
class StalledWaits final : public TestWaits {
public:
    StalledWaits(events::Loop& loop, int64_t stallMs) : TestWaits(loop), stallMs_(stallMs) {}
    bool BeforeSleep(int64_t) override {
        qb::testing::manual_clock::Advance(stallMs_);
        return true;  // no sleep: the wait looks at its deadline again
    }

private:
    int64_t stallMs_;
};

// A limit of the test's own: once the manual clock has passed `limitMs`, or
// ten seconds of real time have, the run is stopped at once (as a second
// stop signal stops it) by the next wait that serves events, so that a
// transfer that never ends fails its test at once instead of holding the
// suite.
class LimitedWaits final : public TestWaits {
public:
    LimitedWaits(events::Loop& loop, int64_t limitMs) : TestWaits(loop), limitMs_(limitMs) {}
    events::Served Serve(const events::Pass&) override {
        bool inTime = std::chrono::steady_clock::now() - started_ < std::chrono::seconds(10);
        if (clock::NowMs() <= limitMs_ && inTime) return {};
        reached_ = true;
        throw StopNow{};
    }
    bool limitReached() const { return reached_; }

private:
    int64_t limitMs_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool reached_ = false;
};

// The echo came 1 ms after the send, but the process was stopped through
// both limits of the wait: it is read and counts before any attempt fails.
TEST_F(Transfer, AnAnswerThatCameDuringAStallCounts) {
    for (int64_t stallMs : {kAnswerSilenceMs + 500, kAnswerBoundMs + 10000}) {
        SCOPED_TRACE("stalled for " + std::to_string(stallMs) + " ms");
        StalledWaits stalled(run.loop(), stallMs);
        forms::headless::ClearMessageBoxes();
        fake->lines.clear();
        UseMessageFile("<ID01>ONE\r\n<ID02>TWO\r\n");
        RunTransfer();
        std::vector<std::string> sent(fake->lines.begin() + 1, fake->lines.end());
        EXPECT_EQ(sent, (std::vector<std::string>{"<ID01>ONE\r\n", "<ID02>TWO\r\n"}));
        EXPECT_EQ(Boxes(), std::vector<std::string>{kCompleted});
    }
}

// A board that never falls silent, and never gives its echo, fails each
// attempt 30 s after the line has left; the sixth failure asks the operator.
TEST_F(Transfer, AChatteringLineFailsTheAttemptThirtySecondsAfterTheSend) {
    fake->drainMs = 50;
    fake->respond = [](const std::string& line, int) {
        if (line.compare(0, 6, "<ID01>") != 0) return std::vector<Delivery>{};
        return std::vector<Delivery>(600, Delivery{100, "*"});  // a minute of chatter
    };
    answers = {{kNoResponse, 'A'}};
    UseMessageFile("<ID01>HELLO\r\n");
    // Seven attempts' worth of the bound, and a little more.
    LimitedWaits limited(run.loop(), clock::NowMs() + 7 * (kAnswerBoundMs + 1000));
    try {
        RunTransfer();
    } catch (const StopNow&) {
        // the limit stopped it: said below
    }
    ASSERT_FALSE(limited.limitReached()) << "the attempts did not end at their bound";
    ASSERT_EQ(fake->lineTimesMs.size(), 7u);
    for (std::size_t i = 2; i < fake->lineTimesMs.size(); ++i) {
        SCOPED_TRACE("attempt " + std::to_string(i));
        int64_t gap = fake->lineTimesMs[i] - fake->lineTimesMs[i - 1];
        EXPECT_GT(gap, fake->drainMs + kAnswerBoundMs);
        EXPECT_LT(gap, fake->drainMs + kAnswerBoundMs + 100);
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Error !|") + kNoResponse});
}

// A device that keeps sending from the start: the transfer ends at its first
// answer wait, where the receive queue's overflow is the fatal error 69,
// instead of flushing the flood for as long as it lasts.
TEST_F(Transfer, AFloodEndsTheTransferWithTheOverflow) {
    fake->floods = true;
    UseMessageFile("<ID01>HELLO\r\n<ID01>AGAIN\r\n");
    LimitedWaits limited(run.loop(), clock::NowMs() + 60'000);
    try {
        RunTransfer();
    } catch (const StopNow&) {
        // the limit stopped it: said below
    }
    ASSERT_FALSE(limited.limitReached()) << "the transfer did not end";
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error #69|An unexpected FATAL error has occurred."});
    EXPECT_EQ(fake->lines.size(), 2u);  // the clock line and the first line, once
}

// The file is cut while line 1 waits for its echo; its next lines are
// read from the file after that (small read blocks).
TEST_F(Transfer, AFileCutWhileItIsSentEndsNotCompletedAtTheCut) {
    const std::string bytes = "<ID01>ONE\r\n<ID01>TWO TWO\r\n<ID01>THREE\r\n";
    const struct {
        const char* name;
        std::size_t cutTo;
        std::vector<std::string> sent;
    } cases[] = {
        {"inside line 2", 19, {"<ID01>ONE\r\n"}},  // "<ID01>TW" is never sent
        {"after line 2", 26, {"<ID01>ONE\r\n", "<ID01>TWO TWO\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files::internal::SetBlockSize(16);
        forms::headless::ClearMessageBoxes();
        fake->lines.clear();
        std::string path = UseMessageFile(bytes);
        fake->respond = [&](const std::string& line, int index) {
            if (index == 1) std::filesystem::resize_file(path, c.cutTo);
            return EchoIdLine(line, index);
        };
        RunTransfer();
        files::internal::SetBlockSize(0);

        std::vector<std::string> sent(fake->lines.begin() + 1, fake->lines.end());
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(Boxes(), std::vector<std::string>{kNotCompleted});
        const TransferResult& r = run.lastTransfer;
        EXPECT_FALSE(r.completed);
        EXPECT_EQ(r.acknowledged, static_cast<int64_t>(c.sent.size()));
        EXPECT_TRUE(r.givenUp.empty());
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->number, 0);
        EXPECT_NE(r.error->text.find("became shorter while it was sent"), std::string::npos) << r.error->text;
        EXPECT_NE(r.error->text.find(" of the " + std::to_string(bytes.size()) + " bytes"), std::string::npos)
            << r.error->text;
    }
}

}  // namespace
}  // namespace qb::testing

// The text front end on the fake port and the manual clock: its answers to
// the transfer's questions (--on-failure, --rounds), the lines it writes
// (--verbose, data escaped, the LF-only warning), and the stop signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/run.h"
#include "core/message_transfer.h"
#include "core/serial_link.h"
#include "core/startup.h"
#include "core/view.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/files/internal.h"
#include "support/fake_port.h"
#include "support/manual_clock.h"
#include "text/text_view.h"

namespace qb::testing {
namespace {

using text::OnFailure;
using text::TextOptions;

// A board that never answers lines addressed to `id`; the others echo.
auto Silent(std::string id) {
    return [id](const std::string& line, int index) {
        if (line.compare(0, 6, "<ID" + id + ">") == 0) return std::vector<Delivery>{};
        return EchoIdLine(line, index);
    };
}

class TextView : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &InstallFakePort();
        fake->respond = EchoIdLine;
        app = AppState{};
        run.lastTransfer = TransferResult{};
        out = ::open_memstream(&buffer, &size);
        char pattern[] = "/tmp/quillbeam-text-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override {
        run.SetView(nullptr);
        view.reset();
        // A run stopped at once leaves its closing to the end of the process.
        files::CloseAll();
        RemoveFakePort();
        qb::testing::manual_clock::Uninstall();
        std::fclose(out);
        std::free(buffer);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // A fresh fake port, output and directory, for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }

    void MakeView(const TextOptions& options = {}) {
        view = text::MakeTextView(options, out, app, run.loop());
        run.SetView(view.get());
        LoadDefaults(app, run.view());
        app.SpeedText = "9600";
    }

    // Writes the message file (named `name` in a fresh directory) and sends
    // it as the command-line mode does.
    TransferResult Send(const std::string& bytes, const std::string& name = "message.msg") {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        app.MessageFilePath = path;
        app.CommandLineMode = kTrue;
        std::optional<serial::ComPort> port = OpenComPort(run);
        EXPECT_TRUE(port) << Output();
        if (!port) return TransferResult{};
        return SendMessageFile(run, std::move(*port), RequestFromAppState(app));
    }

    // The lines written so far without their time stamps.
    std::vector<std::string> Written() {
        static const std::regex stamped(
            "[0-9]{4}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] (.*)");
        std::vector<std::string> lines;
        std::string text = Output();
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, stamped)) << "no time stamp: " << line;
            lines.push_back(m.size() > 1 ? m[1].str() : line);
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    // Written lines that begin with `prefix`.
    std::vector<std::string> WrittenAbout(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : Written())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    std::string Output() {
        std::fflush(out);
        return std::string(buffer, size);
    }
    // The lines on the wire after the clock line.
    std::vector<std::string> Sent() const {
        return fake->lines.empty() ? std::vector<std::string>{}
                                   : std::vector<std::string>(fake->lines.begin() + 1, fake->lines.end());
    }

    ProgramRun run;
    AppState& app = run.app;
    FakeLine* fake = nullptr;
    std::unique_ptr<View> view;
    std::FILE* out = nullptr;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::string dir;
};

std::vector<std::string> Copies(const std::string& line, int n) { return std::vector<std::string>(n, line); }

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ------------------------------------------------------------- the policies

// After six failures in a row: by default the line is given up and the
// transfer goes on; --on-failure=abort ends it there; --rounds=N gives the
// line N rounds of six attempts before either applies.
TEST_F(TextView, AnswersTheFailureQuestionByPolicy) {
    const struct {
        const char* name;
        OnFailure onFailure;
        int rounds;
        int copies;    // of the silent board's line
        bool goesOn;   // the line after it is sent
    } cases[] = {
        {"ignore", OnFailure::Ignore, 1, 6, true},
        {"abort", OnFailure::Abort, 1, 6, false},
        {"two rounds, then ignore", OnFailure::Ignore, 2, 12, true},
        {"three rounds, then abort", OnFailure::Abort, 3, 18, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        fake->respond = Silent("02");
        MakeView({false, c.onFailure, c.rounds});
        TransferResult r = Send("<ID01>A\r\na note\r\n<ID02>B\r\n<ID03>C\r\n");

        std::vector<std::string> expected = Joined({"<ID01>A\r\n"}, Copies("<ID02>B\r\n", c.copies));
        if (c.goesOn) expected.push_back("<ID03>C\r\n");
        EXPECT_EQ(Sent(), expected);
        ASSERT_EQ(r.givenUp.size(), 1u);
        EXPECT_EQ(r.givenUp[0].line, 3);
        EXPECT_EQ(r.givenUp[0].id, "02");
        EXPECT_EQ(r.givenUp[0].attempts, c.copies);
        EXPECT_EQ(r.stopped, !c.goesOn);
        EXPECT_FALSE(r.completed);
        // The silent board's line was retried whether or not the transfer went on.
        EXPECT_EQ(r.retriedLines, 1);
        EXPECT_EQ(r.acknowledgedAtFirst, c.goesOn ? 2 : 1);
        EXPECT_EQ(r.counters.TotalRetries, c.copies);
        EXPECT_EQ(r.counters.PeakRetries, 6) << "six in a row at the most, whatever the rounds";
        EXPECT_EQ(r.mostAttempts, c.copies) << "the attempts of one line count across the rounds";

        // One line per failed attempt, numbered through the rounds; one per
        // round begun; the end of the line.
        std::vector<std::string> about = WrittenAbout("line 3 (board 02): ");
        std::vector<std::string> wanted;
        for (int k = 1; k <= c.copies; ++k) {
            wanted.push_back("line 3 (board 02): attempt " + std::to_string(k) + " failed");
            if (k % 6 == 0 && k < c.copies)
                wanted.push_back("line 3 (board 02): six failures in a row; round " + std::to_string(k / 6 + 1) +
                                 " of " + std::to_string(c.rounds));
        }
        if (!c.goesOn)
            wanted.push_back("line 3 (board 02): six failures in a row; ending the transfer (--on-failure=abort)");
        wanted.push_back("line 3 (board 02): given up after " + std::to_string(c.copies) + " attempts");
        EXPECT_EQ(about, wanted) << Output();
    }
}

// The summary counts in correct English, and tells the retries in a row
// (the window's MAX RETRY) apart from the most attempts one line had.
TEST_F(TextView, TheSummaryCountsInWords) {
    const struct {
        int32_t lines, retries, peak, most;
        const char* says;
    } cases[] = {
        {1, 1, 1, 2,
         "summary: 1 line sent, 0 acknowledged at the first attempt, 0 retried, 0 given up; "
         "1 retry, at most 1 in a row, at most 2 attempts for one line; "},
        {2, 0, 0, 1,
         "summary: 2 lines sent, 0 acknowledged at the first attempt, 0 retried, 0 given up; "
         "0 retries, at most 0 in a row, at most 1 attempt for one line; "},
        {1, 12, 6, 12,
         "summary: 1 line sent, 0 acknowledged at the first attempt, 0 retried, 0 given up; "
         "12 retries, at most 6 in a row, at most 12 attempts for one line; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Restart();
        MakeView();
        RunReport report;
        TransferResult t;
        t.counters.LineCount = c.lines;
        t.counters.TotalRetries = c.retries;
        t.counters.PeakRetries = c.peak;
        t.mostAttempts = c.most;
        report.transfer = t;
        view->Finish(report);
        std::vector<std::string> summary = WrittenAbout("summary: ");
        ASSERT_EQ(summary.size(), 1u) << Output();
        EXPECT_EQ(summary[0].rfind(c.says, 0), 0u) << summary[0];
    }
}

// A line that needs a few attempts and then arrives is not given up, and
// --verbose names every acknowledged line with the attempt that took it.
TEST_F(TextView, VerboseNamesEveryAcknowledgedLine) {
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        Restart();
        fake->respond = [seen = std::make_shared<int>(0)](const std::string& line, int index) {
            if (line.rfind("<ID02>", 0) == 0 && (*seen)++ < 2) return std::vector<Delivery>{};
            return EchoIdLine(line, index);
        };
        MakeView({verbose, OnFailure::Ignore, 1});
        TransferResult r = Send("<ID01>A\r\n<ID02>B\r\n<ID00>ALL\r\n");
        EXPECT_TRUE(r.givenUp.empty());
        std::vector<std::string> acknowledged;
        for (const std::string& line : Written())
            if (line.find("acknowledged") != std::string::npos) acknowledged.push_back(line);
        std::vector<std::string> wanted;
        if (verbose)
            wanted = {"line 1 (board 01): acknowledged at attempt 1", "line 2 (board 02): acknowledged at attempt 3",
                      "line 3 (board 00): acknowledged at attempt 1"};
        EXPECT_EQ(acknowledged, wanted) << Output();
        EXPECT_EQ(WrittenAbout("line 2 (board 02): attempt ").size(), 2u) << Output();
    }
}

// ------------------------------------------------------ what the lines hold

// Data from outside (the file name, board ids) is escaped: not one byte
// outside printable ASCII but the line feeds, whatever the file holds.
TEST_F(TextView, WritesNoControlBytes) {
    fake->respond = Silent("\x1b[");
    MakeView({true, OnFailure::Abort, 1});
    Send("<ID\x1b[>\x07 bell\r\n", "esc\x1b]0;title\x07.msg");
    std::string text = Output();
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        ASSERT_TRUE(c == '\n' || (b >= 0x20 && b < 0x7f)) << "byte " << int(b) << " in:\n" << text;
    }
    EXPECT_NE(text.find("esc\\033]0;title\\007.msg"), std::string::npos) << text;
    EXPECT_NE(text.find("line 1 (board \\033[): attempt 1 failed"), std::string::npos) << text;
}

// The line saying what is sent tells which reading the file gets: its line
// ends and, with --encoding=utf-8, the conversion.
TEST_F(TextView, SaysWhichReadingTheFileGets) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::string reading;
    };
    const Case cases[] = {
        {"<ID01>A\n<ID02>B\n", TextEncoding::Cp437, "(16 bytes, LF line ends)"},
        {"<ID01>A\r\n<ID02>B\r\n", TextEncoding::Cp437, "(18 bytes, CR LF line ends)"},
        {"<ID01>\xc3\xa9\r\n", TextEncoding::Utf8,
         "(10 bytes, CR LF line ends, UTF-8 converted to code page 437)"},
    };
    for (const Case& c : cases) {
        Restart();
        MakeView();
        app.MessageEncoding = c.encoding;
        TransferResult r = Send(c.bytes, "reading.msg");
        app.MessageEncoding = TextEncoding::Cp437;
        std::vector<std::string> sending = WrittenAbout("sending ");
        ASSERT_EQ(sending.size(), 1u) << Output();
        EXPECT_NE(sending[0].find(c.reading), std::string::npos) << sending[0];
        EXPECT_TRUE(WrittenAbout("warning").empty()) << Output();
        EXPECT_TRUE(r.completed) << Output();
    }
}

// A transfer started from the window's Go (the file not looked at before):
// --encoding=utf-8 refuses a file it cannot convert before the clock line,
// saying where, and the transfer sends nothing.
TEST_F(TextView, AnUnconvertibleFileIsRefusedBeforeTheClockLine) {
    MakeView();
    app.MessageEncoding = TextEncoding::Utf8;
    TransferResult r = Send("<ID01>ONE\r\n<ID02>caf\xe9\r\n", "latin1.msg");
    app.MessageEncoding = TextEncoding::Cp437;
    EXPECT_TRUE(r.refused);
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(fake->lines.empty()) << "not even the clock line";
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text, dir + "/latin1.msg:2:10: byte 0xE9 is not UTF-8");
    EXPECT_EQ(WrittenAbout(dir + "/latin1.msg:2:10: ").size(), 1u) << Output();
    EXPECT_TRUE(WrittenAbout("sending ").empty()) << Output();
}

// A line that no longer converts when it is read (the file was rewritten
// after the check, past what the reader had in hand) ends the transfer there,
// not completed, with its place; nothing of it is sent.
TEST_F(TextView, ALineThatNoLongerConvertsEndsTheTransferNotCompleted) {
    files::internal::SetBlockSize(8);  // the second line is read from the file when its turn comes
    MakeView();
    app.MessageEncoding = TextEncoding::Utf8;
    const std::string path = dir + "/changing.msg";
    fake->respond = [&](const std::string& line, int index) {
        if (index == 1) std::ofstream(path, std::ios::binary | std::ios::in).seekp(18) << "\xe9";
        return EchoIdLine(line, index);
    };
    TransferResult r = Send("<ID01>ONE\r\n<ID02>TWO\r\n", "changing.msg");
    app.MessageEncoding = TextEncoding::Cp437;
    files::internal::SetBlockSize(0);
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(r.refused) << "something was sent";
    EXPECT_EQ(Sent(), (std::vector<std::string>{"<ID01>ONE\r\n"}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text,
              path + ":2:8: byte 0xE9 is not UTF-8; the message file changed while it was sent");
    EXPECT_EQ(r.linesRead, 2);
}

// ---------------------------------------------------------- the stop signals

// The board's answer to line `at` raises `signal` first: the handlers run
// at once, so the signal lands while that line is in its attempt.
auto SignalDuring(int at, int signal, int times, bool answer) {
    return [=](const std::string& line, int index) {
        if (index == at) {
            for (int i = 0; i < times; ++i) ::raise(signal);
            if (!answer) return std::vector<Delivery>{};
        }
        return EchoIdLine(line, index);
    };
}

// SIGINT, SIGTERM and SIGHUP are Stop answered with OK: the attempt in
// hand runs to its end (an answer still counts; a failure gives the line
// up), and nothing after it is sent.
TEST_F(TextView, AStopSignalEndsTheTransferAfterTheCurrentAttempt) {
    const struct {
        int signal;
        const char* name;
        bool answer;
    } cases[] = {
        {SIGINT, "SIGINT", true},
        {SIGTERM, "SIGTERM", true},
        {SIGHUP, "SIGHUP", true},
        {SIGTERM, "SIGTERM", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.answer ? " answered" : " unanswered"));
        Restart();
        MakeView();
        fake->respond = SignalDuring(1, c.signal, 1, c.answer);
        TransferResult r = Send("<ID01>A\r\n<ID02>B\r\n<ID03>C\r\n");
        EXPECT_EQ(Sent(), std::vector<std::string>{"<ID01>A\r\n"});
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.acknowledged, c.answer ? 1 : 0);
        EXPECT_EQ(r.givenUp.size(), c.answer ? 0u : 1u);
        EXPECT_EQ(WrittenAbout(c.name), std::vector<std::string>{std::string(c.name) +
                                                                  ": stopping after the current attempt"})
            << Output();
        EXPECT_FALSE(fake->open) << "the port was not closed";
    }
}

// A second signal ends the run at once, even in the middle of a drain that
// would take half a minute (a long line at 300 baud): the transfer leaves
// with StopNow, and the line after it is never sent.
TEST_F(TextView, ASecondSignalStopsAtOnceEvenInASlowDrain) {
    MakeView();
    app.SpeedText = "300";
    const std::string longLine = "<ID02>" + std::string(1000, 'x') + "\r\n";
    int64_t wroteAt = -1;
    fake->respond = [&](const std::string& line, int index) {
        if (index == 1) fake->drainMs = 30'000;  // from the next write on
        if (index == 2) {
            wroteAt = clock::NowMs();
            ::raise(SIGTERM);
            ::raise(SIGTERM);
        }
        return EchoIdLine(line, index);
    };
    EXPECT_THROW(Send("<ID01>A\r\n" + longLine + "<ID03>C\r\n"), StopNow);
    // What was still queued is dropped before the port closes, so that the
    // close does not wait for it either.
    EXPECT_EQ(fake->discardsBeforeClose, 1);
    EXPECT_EQ(fake->closes, 1);
    ASSERT_GE(wroteAt, 0);
    EXPECT_LT(clock::NowMs() - wroteAt, 1'000) << "the drain was waited for";
    EXPECT_EQ(Sent(), (std::vector<std::string>{"<ID01>A\r\n", longLine}));
    EXPECT_EQ(WrittenAbout("SIGTERM"), std::vector<std::string>{"SIGTERM again: stopping at once"}) << Output();
    const TransferResult& r = run.lastTransfer;
    EXPECT_TRUE(r.stopped);
    // The line in hand did not arrive: it is given up, so every line sent is
    // either acknowledged or listed.
    ASSERT_EQ(r.givenUp.size(), 1u);
    EXPECT_EQ(r.givenUp[0].line, 2);
    EXPECT_EQ(r.givenUp[0].id, "02");
    EXPECT_EQ(r.acknowledged + static_cast<int64_t>(r.givenUp.size()), r.counters.LineCount);
}

// Signals count from the moment a view installs its handlers: one that an
// earlier view of the same process received does not stop the next run.
TEST_F(TextView, AnEarlierViewsSignalDoesNotStopTheNextRun) {
    MakeView();
    ::raise(SIGTERM);
    run.loop().ServePending();
    EXPECT_EQ(app.AbortRequested, kTrue);
    run.SetView(nullptr);
    view.reset();

    MakeView();
    TransferResult r = Send("<ID01>A\r\n<ID02>B\r\n");
    EXPECT_FALSE(r.stopped) << Output();
    EXPECT_TRUE(r.completed) << Output();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"<ID01>A\r\n", "<ID02>B\r\n"}));
}

}  // namespace
}  // namespace qb::testing

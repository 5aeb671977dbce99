// The JSON report: always one line of valid JSON whatever bytes the names
// hold, every key with its type, the given-up lines and the error as a
// script reads them. Checked by reading the report back strictly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <signal.h>

#include <optional>

#include "core/app_state.h"
#include "core/run.h"
#include "core/run_report.h"
#include "support/json.h"

namespace qb::testing {
namespace {

// Shared by the tests below, so that each report they look into is also checked to be one line of
// valid JSON. It uses EXPECT because gtest's ASSERT cannot return from a function with a result;
// after a failed parse the caller still gets a value and goes on.
json::Value ReadBack(const std::string& out) {
    EXPECT_FALSE(out.empty());
    // The first newline must also be the last byte. For an empty string both sides would be npos
    // and agree, which is why emptiness is checked separately above.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "not one line: " << out;
    json::Value v;
    std::string error;
    EXPECT_TRUE(json::Parse(out, v, error)) << error << " in " << out;
    return v;
}

RunReport ATransfer() {
    RunReport r;
    r.file = "SIGNS.MSG";
    r.port = "COM2";
    r.device = "/dev/ttyUSB0";
    r.speed = "9600";
    r.started = "2026-12-24T08:30:05+01:00";
    r.ended = "2026-12-24T08:30:15+01:00";
    r.durationSeconds = 10.25;
    TransferResult t;
    t.counters.LineCount = 7;
    t.counters.TotalRetries = 13;
    t.counters.PeakRetries = 6;
    t.mostAttempts = 12;  // two rounds of six: more than peak_retries says
    t.acknowledged = 5;
    t.givenUp = {{12, "02", 6}, {5'000'000'000, "AB", 12}};
    t.lineEnds = "LF";
    t.linesRead = 40;
    t.linesSkipped = 33;
    r.transfer = t;
    r.encoding = TextEncoding::Utf8;
    r.status = 1;
    return r;
}

TEST(JsonReport, HoldsEveryKeyWithItsValue) {
    json::Value v = ReadBack(JsonReport(ATransfer()));
    EXPECT_EQ(v.Keys(),
              (std::vector<std::string>{"file", "port", "device", "speed", "started", "ended", "duration_s",
                                        "lines_sent", "acknowledged", "retries", "peak_retries",
                                        "most_attempts", "line_ends", "lines_read", "lines_skipped",
                                        "encoding", "given_up", "completed", "ended_by", "signal", "error",
                                        "warnings", "status"}));
    EXPECT_EQ(v["line_ends"].AsString(), "LF");
    EXPECT_EQ(v["lines_read"].NumberText(), "40");
    EXPECT_EQ(v["lines_skipped"].NumberText(), "33");
    EXPECT_EQ(v["encoding"].AsString(), "utf-8");
    EXPECT_EQ(v["file"].AsString(), "SIGNS.MSG");
    EXPECT_EQ(v["port"].AsString(), "COM2");
    EXPECT_EQ(v["device"].AsString(), "/dev/ttyUSB0");
    EXPECT_EQ(v["speed"].NumberText(), "9600");
    EXPECT_EQ(v["started"].AsString(), "2026-12-24T08:30:05+01:00");
    EXPECT_EQ(v["ended"].AsString(), "2026-12-24T08:30:15+01:00");
    EXPECT_EQ(v["duration_s"].NumberText(), "10.250");
    EXPECT_EQ(v["lines_sent"].NumberText(), "7");
    EXPECT_EQ(v["acknowledged"].NumberText(), "5");
    EXPECT_EQ(v["retries"].NumberText(), "13");
    EXPECT_EQ(v["peak_retries"].NumberText(), "6");
    EXPECT_EQ(v["most_attempts"].NumberText(), "12");
    EXPECT_EQ(v["completed"].type(), json::Type::Bool);
    EXPECT_FALSE(v["completed"].AsBool());
    EXPECT_TRUE(v.Has("error") && v["error"].IsNull());
    EXPECT_EQ(v["status"].NumberText(), "1");

    const std::vector<json::Value>& given = v["given_up"].Items();
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0].Keys(), (std::vector<std::string>{"line", "id", "attempts"}));
    EXPECT_EQ(given[0]["line"].NumberText(), "12");
    EXPECT_EQ(given[0]["id"].AsString(), "02");
    EXPECT_EQ(given[0]["attempts"].NumberText(), "6");
    EXPECT_EQ(given[1]["line"].NumberText(), "5000000000");
    EXPECT_EQ(given[1]["id"].AsString(), "AB");
    EXPECT_EQ(given[1]["attempts"].NumberText(), "12");
}

// A run that ended before any transfer: zeros, an empty list, the speed as
// a number even when none was chosen; "agreed" only when a network port
// said what it agreed to.
TEST(JsonReport, WithoutATransferHoldsZerosAndAgreedOnlyWhenSaid) {
    RunReport r;
    r.status = 255;
    json::Value v = ReadBack(JsonReport(r));
    EXPECT_FALSE(v.Has("agreed"));
    EXPECT_EQ(v["speed"].NumberText(), "0");
    EXPECT_EQ(v["lines_sent"].NumberText(), "0");
    EXPECT_TRUE(v["line_ends"].IsNull()) << "no file was read";
    EXPECT_EQ(v["lines_read"].NumberText(), "0");
    EXPECT_EQ(v["encoding"].AsString(), "cp437");
    EXPECT_EQ(v["given_up"].type(), json::Type::Array);
    EXPECT_TRUE(v["given_up"].Items().empty());
    EXPECT_EQ(v["status"].NumberText(), "255");

    r.agreed = "rfc2217://hall:2001: 9600 8N1 confirmed by the server";
    v = ReadBack(JsonReport(r));
    std::vector<std::string> keys = v.Keys();
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys[3], "agreed");
    EXPECT_EQ(v["agreed"].AsString(), r.agreed);
}

// JSON has no way to write NaN or infinity, so those, like a negative duration, must come out as
// 0.000. The 123456 case makes sure that a long run keeps plain digits and its three decimals
// instead of turning to an exponent.
TEST(JsonReport, DurationIsANumberWhateverTheClockSaid) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0.000"},
        {2.5, "2.500"},
        {-1.0, "0.000"},
        {std::numeric_limits<double>::quiet_NaN(), "0.000"},
        {std::numeric_limits<double>::infinity(), "0.000"},
        {123456.0, "123456.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        RunReport r;
        r.durationSeconds = c.seconds;
        EXPECT_EQ(ReadBack(JsonReport(r))["duration_s"].NumberText(), c.text);
    }
}

// The error: a number or null, the standard text (the shown text when there
// is no number), what was shown, and the reason only when there is one.
TEST(JsonReport, TheErrorNamesNumberTextMessageAndReason) {
    const struct {
        // Of the notice's five values the third is expected back as "message", the fourth as
        // "text" and the fifth as "reason"; the second is looked for nowhere. In the last case the
        // number is 0 and the fourth value is empty, so the number becomes null and "text" repeats
        // the message.
        ErrorNotice notice;
        const char* number;  // NumberText, or nullptr for null
        const char* text;
        const char* message;
        const char* reason;  // nullptr: no key
    } cases[] = {
        {{68, "Error #68", "COM1 is unavailable on this computer.", "Device unavailable",
          "/dev/ttyS0: No such file"},
         "68",
         "Device unavailable",
         "COM1 is unavailable on this computer.",
         "/dev/ttyS0: No such file"},
        {{57, "Error #57", "Device I/O error", "Device I/O error", ""},
         "57",
         "Device I/O error",
         "Device I/O error",
         nullptr},
        {{0, "", "unknown option --x (see --help)", "", ""},
         nullptr,
         "unknown option --x (see --help)",
         "unknown option --x (see --help)",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        RunReport r;
        r.error = c.notice;
        // The report gets a name so that it outlives this statement; e below may refer to a value
        // inside it.
        json::Value report = ReadBack(JsonReport(r));
        const json::Value& e = report["error"];
        ASSERT_EQ(e.type(), json::Type::Object);
        if (c.number == nullptr) {
            EXPECT_TRUE(e.Has("number") && e["number"].IsNull());
        } else {
            EXPECT_EQ(e["number"].NumberText(), c.number);
        }
        EXPECT_EQ(e["text"].AsString(), c.text);
        EXPECT_EQ(e["message"].AsString(), c.message);
        EXPECT_EQ(e.Has("reason"), c.reason != nullptr);
        // Reading a missing key as a string gives an empty one, so this line holds with or without
        // a reason. The Has check above is the one that rules out an empty "reason" key.
        EXPECT_EQ(e["reason"].AsString(), c.reason != nullptr ? c.reason : "");
    }
}

// Names, ids and reasons are bytes: quotes, backslashes and control bytes
// are escaped, valid UTF-8 passes, and every other byte stands for the
// Latin-1 character of its number, so the report is valid JSON whatever
// the file system holds.
TEST(JsonReport, StringsAreValidJsonWhateverTheirBytes) {
    const struct {
        const char* name;
        std::string bytes;
        std::string decoded;  // UTF-8
    } cases[] = {
        {"quote", "a\"b", "a\"b"},
        {"backslash", "a\\b\\", "a\\b\\"},
        {"control bytes", std::string("\x01\x1b[2J\x1f\x7f\r\n\t", 10),
         std::string("\x01\x1b[2J\x1f\x7f\r\n\t", 10)},
        {"NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"two-byte UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"three-byte UTF-8", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"four-byte UTF-8", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"Latin-1 byte", "caf\xe9", "caf\xc3\xa9"},
        {"byte FF", "\xff", "\xc3\xbf"},
        {"lone continuation byte", "\x80x", "\xc2\x80x"},
        {"sequence cut by the end", "ab\xc3", "ab\xc3\x83"},
        {"sequence cut by ASCII", "\xe2\x82(", "\xc3\xa2\xc2\x82("},
        {"overlong two-byte", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"overlong three-byte", "\xe0\x80\xaf", "\xc3\xa0\xc2\x80\xc2\xaf"},
        {"overlong four-byte", "\xf0\x80\x80\xaf", "\xc3\xb0\xc2\x80\xc2\x80\xc2\xaf"},
        {"surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"lead byte F5", "\xf5\x80\x80", "\xc3\xb5\xc2\x80\xc2\x80"},
        {"lead byte FF before continuations", "\xff\xbf\xbf", "\xc3\xbf\xc2\xbf\xc2\xbf"},
        {"C1 CSI in UTF-8", "a\xc2\x9b" "2Jb", "a\xc2\x9b" "2Jb"},
        {"C1 NEL and APC in UTF-8", "\xc2\x85\xc2\x9f\xc2\xa0", "\xc2\x85\xc2\x9f\xc2\xa0"},
        {"C1 CSI as a Latin-1 byte", "\x9b" "2J", "\xc2\x9b" "2J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunReport r;
        r.file = c.bytes;
        r.error = ErrorNotice{57, "Error #57", "Device I/O error", "Device I/O error", c.bytes};
        TransferResult t;
        t.givenUp = {{1, c.bytes, 6}};
        r.transfer = t;
        std::string out = JsonReport(r);
        json::Value v = ReadBack(out);
        // No control reaches a terminal that shows the report: C0, DEL, C1.
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            const auto b = static_cast<unsigned char>(out[i]);
            const auto next = static_cast<unsigned char>(out[i + 1]);
            EXPECT_FALSE(b < 0x20 || b == 0x7f || (b == 0xc2 && next >= 0x80 && next <= 0x9f))
                << "raw control at " << i << ": " << out;
        }
        EXPECT_EQ(v["file"].AsString(), c.decoded) << out;
        EXPECT_EQ(v["error"]["reason"].AsString(), c.decoded) << out;
        ASSERT_EQ(v["given_up"].Items().size(), 1u) << out;
        EXPECT_EQ(v["given_up"].Items()[0]["id"].AsString(), c.decoded) << out;
    }
}

// How the run ended, in the report's words: a signal first, then what whoever
// ended the run said, then a transfer the window's close cut short, then how
// the last transfer ended, then an error before one.
TEST(JsonReport, EndedBySaysHowTheRunEnded) {
    TransferResult completed;
    completed.completed = true;
    TransferResult stopped;
    stopped.stopped = true;
    TransferResult failed;
    failed.error = ErrorNotice{69, "Error #69", "An unexpected FATAL error has occurred.", "", ""};
    TransferResult retried;
    retried.counters.TotalRetries = 1;
    const ErrorNotice portError{68, "Error #68", "COM1 is unavailable on this computer.", "", ""};
    const struct {
        const char* name;
        std::optional<TransferResult> transfer;
        std::optional<ErrorNotice> error;
        const char* preset;  // what whoever ended the run set, or ""
        int signal;
        bool midTransfer;
        bool commandLine;
        const char* endedBy;
        bool completed;
    } cases[] = {
        {"completed", completed, {}, "", 0, false, true, "completed", true},
        {"retried", retried, {}, "", 0, false, true, "not completed", false},
        {"stopped", stopped, {}, "", 0, false, true, "stopped", false},
        {"an error ended the transfer", failed, failed.error, "", 0, false, true, "error", false},
        {"the port did not open", {}, portError, "", 0, false, true, "error", false},
        {"stopped at once", stopped, {}, "stopped", 0, true, true, "stopped", false},
        {"the window closed mid-transfer", completed, {}, "", 0, true, true, "window closed", false},
        {"the window closed with no transfer", {}, {}, "", 0, false, false, "window closed", false},
        {"a signal mid-transfer", retried, {}, "", SIGTERM, true, true, "signal", false},
        {"a signal after a completed transfer", completed, {}, "stopped", SIGQUIT, false, true, "signal", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.report = StartedReport();
        run.app.CommandLineMode = c.commandLine ? kTrue : kFalse;
        run.report.transfer = c.transfer;
        run.report.error = c.error;
        run.report.endedBy = c.preset;
        const int status = c.signal != 0 ? 128 + c.signal : 1;
        CompleteReport(run, status, c.signal, c.midTransfer);
        json::Value v = ReadBack(JsonReport(run.report));
        EXPECT_EQ(v["ended_by"].AsString(), c.endedBy);
        EXPECT_EQ(v["completed"].AsBool(), c.completed);
        if (c.signal != 0) EXPECT_EQ(v["signal"].AsString(), SignalName(c.signal));
        else EXPECT_TRUE(v["signal"].IsNull());
        EXPECT_EQ(v["status"].NumberText(), std::to_string(status));
    }
}

TEST(JsonReport, SignalNamesIncludeTheRealTimeOnes) {
    EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
    EXPECT_EQ(SignalName(SIGIO), "SIGPOLL");  // one number, two names
    EXPECT_EQ(SignalName(SIGRTMIN), "SIGRTMIN");
    EXPECT_EQ(SignalName(SIGRTMIN + 3), "SIGRTMIN+3");
}

TEST(JsonReport, WarningsAreAListOfTexts) {
    RunReport r;
    EXPECT_TRUE(ReadBack(JsonReport(r))["warnings"].Items().empty());
    r.warnings = {"writing the trace file t.log failed (File too large); recording stopped", "a \"quoted\" one"};
    const json::Value v = ReadBack(JsonReport(r));
    const std::vector<json::Value>& w = v["warnings"].Items();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].AsString(), r.warnings[0]);
    EXPECT_EQ(w[1].AsString(), r.warnings[1]);
}

}  // namespace
}  // namespace qb::testing

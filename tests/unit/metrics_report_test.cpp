// The metrics file as Prometheus reads it: read back by Debian's parser of
// the text format (python3-prometheus-client), every metric with its HELP
// and TYPE and the labels port and device, label values that survive the
// parser whatever bytes they hold, and the values of the report's cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/metrics_report.h"
#include "support/board_process.h"
#include "support/metrics_reader.h"

namespace qb::testing {
namespace {

const std::vector<std::string> kNames = {
    "quillbeam_last_run_timestamp_seconds",  "quillbeam_last_run_success",
    "quillbeam_last_run_duration_seconds",   "quillbeam_last_run_lines_sent",
    "quillbeam_last_run_lines_acknowledged", "quillbeam_last_run_lines_given_up",
    "quillbeam_last_run_retries",            "quillbeam_last_run_error_number",
};

class MetricsReport : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = MetricsParserMissing(); !why.empty()) GTEST_SKIP() << why;
    }
    // The metrics of `r` as the parser read them.
    std::vector<MetricFamily> Parsed(const RunReport& r, double ended = 1798761600.25) {
        const std::string text = MetricsText(r, ended);
        const std::string path = dir.Write("run.prom", text);
        std::vector<MetricFamily> families;
        std::string error;
        EXPECT_TRUE(ReadMetrics(path, families, error)) << error << "\n" << text;
        return families;
    }
    ScratchDir dir;
};

RunReport ATransfer() {
    RunReport r;
    r.port = "COM2";
    r.device = "/dev/ttyUSB0";
    r.durationSeconds = 10.25;
    TransferResult t;
    t.counters.LineCount = 7;
    t.counters.TotalRetries = 13;
    t.acknowledged = 5;
    t.givenUp = {{12, "02", 6}, {40, "AB", 6}};
    r.transfer = t;
    r.error = ErrorNotice{24, "Error #24", "Device timeout", "Device timeout", ""};
    r.status = 1;
    return r;
}

TEST_F(MetricsReport, EveryMetricHasHelpTypeLabelsAndItsValue) {
    std::vector<MetricFamily> families = Parsed(ATransfer());
    ASSERT_EQ(families.size(), kNames.size());
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const MetricFamily& f = families[i];
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(f.name, kNames[i]);
        EXPECT_EQ(f.type, "gauge");
        EXPECT_FALSE(f.help.empty());
        ASSERT_EQ(f.samples.size(), 1u);
        EXPECT_EQ(f.samples[0].labels,
                  (std::map<std::string, std::string>{{"port", "COM2"}, {"device", "/dev/ttyUSB0"}}));
    }
    const struct {
        const char* name;
        double value;
    } values[] = {
        {"quillbeam_last_run_timestamp_seconds", 1798761600.25},
        {"quillbeam_last_run_success", 0},
        {"quillbeam_last_run_duration_seconds", 10.25},
        {"quillbeam_last_run_lines_sent", 7},
        {"quillbeam_last_run_lines_acknowledged", 5},
        {"quillbeam_last_run_lines_given_up", 2},
        {"quillbeam_last_run_retries", 13},
        {"quillbeam_last_run_error_number", 24},
    };
    for (const auto& v : values) EXPECT_EQ(SampleValue(families, v.name), v.value) << v.name;
}

// A completed run is a success with error 0; a run with no transfer (an end
// at start-up) has zeros, and a duration the clock made strange is 0, never
// a value the parser refuses.
TEST_F(MetricsReport, SuccessErrorAndDurationOfTheOtherEnds) {
    RunReport done;
    done.port = "COM1";
    done.transfer = TransferResult{};
    done.transfer->completed = true;
    done.transfer->counters.LineCount = 3;
    done.transfer->acknowledged = 3;
    done.completed = true;
    done.durationSeconds = 1.5;
    std::vector<MetricFamily> f = Parsed(done);
    EXPECT_EQ(SampleValue(f, "quillbeam_last_run_success"), 1);
    EXPECT_EQ(SampleValue(f, "quillbeam_last_run_error_number"), 0);
    EXPECT_EQ(SampleValue(f, "quillbeam_last_run_lines_acknowledged"), 3);

    RunReport early;
    early.error = ErrorNotice{0, "", "unknown option --bogus (see --help)", "", ""};
    early.durationSeconds = std::numeric_limits<double>::quiet_NaN();
    early.status = 255;
    f = Parsed(early);
    EXPECT_EQ(SampleValue(f, "quillbeam_last_run_success"), 0);
    EXPECT_EQ(SampleValue(f, "quillbeam_last_run_error_number"), 0);
    EXPECT_EQ(SampleValue(f, "quillbeam_last_run_duration_seconds"), 0);
    EXPECT_EQ(SampleValue(f, "quillbeam_last_run_lines_sent"), 0);
}

// Devices are names from a ports file, an environment variable or the
// command line: quotes, backslashes, line feeds, braces and bytes that are no
// UTF-8 all reach Prometheus as the label's value (a byte outside UTF-8 as
// the character of the same number, other control bytes as C escapes).
TEST_F(MetricsReport, LabelValuesSurviveTheParserWhateverTheirBytes) {
    const struct {
        std::string device;
        std::string read;
    } cases[] = {
        {"/dev/serial/by-id/usb-FTDI_FT232R\"x\"", "/dev/serial/by-id/usb-FTDI_FT232R\"x\""},
        {"C:\\signs\\", "C:\\signs\\"},
        {"two\nlines", "two\nlines"},
        // No escape in the format: shown as the plain lines show them.
        {"cr\r tab\t soh\x01 del\x7f", "cr\\r tab\\t soh\\001 del\\177"},
        {"tcp://[::1]:2001", "tcp://[::1]:2001"},
        {"a{b=\"c\",d}", "a{b=\"c\",d}"},
        {"/dev/Gr\xc3\xbc\xc3\x9f" "e", "/dev/Gr\xc3\xbc\xc3\x9f" "e"},
        {"/dev/tty\xff\xfe", "/dev/tty\xc3\xbf\xc3\xbe"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        RunReport r;
        r.port = "COM1";
        r.device = c.device;
        std::vector<MetricFamily> f = Parsed(r);
        ASSERT_EQ(f.size(), kNames.size());
        for (const MetricFamily& family : f) {
            ASSERT_EQ(family.samples.size(), 1u);
            EXPECT_EQ(family.samples[0].labels.at("device"), c.read) << family.name;
            EXPECT_EQ(family.samples[0].labels.at("port"), "COM1") << family.name;
        }
    }
}

}  // namespace
}  // namespace qb::testing

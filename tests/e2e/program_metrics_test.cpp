// --metrics=FILE in the real program against the virtual boards: the file is
// there after every end of a run (a completed transfer, one that needed a
// retry, a start-up error), replaced whole each time, and read back by
// Debian's parser of Prometheus's text format.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/metrics_reader.h"
#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

class Metrics : public UnattendedRun {
protected:
    void SetUp() override {
        if (std::string why = MetricsParserMissing(); !why.empty()) GTEST_SKIP() << why;
        std::filesystem::create_directories(dir.File("textfile"));
    }
    std::string MetricsPath() const { return dir.File("textfile/quillbeam-COM1.prom"); }
    // The metrics file as the parser read it, every sample labelled with the
    // port and the device of the run.
    std::vector<MetricFamily> Read(const std::string& device) {
        std::vector<MetricFamily> families;
        std::string error;
        EXPECT_TRUE(ReadMetrics(MetricsPath(), families, error)) << error;
        EXPECT_EQ(families.size(), 8u);
        for (const MetricFamily& f : families) {
            for (const MetricSample& s : f.samples) {
                const std::map<std::string, std::string> labels = {{"port", "COM1"}, {"device", device}};
                EXPECT_EQ(s.labels, labels) << s.name;
            }
        }
        return families;
    }
    // Only the metrics file is in its folder: no scratch file stayed.
    void ExpectOnlyTheMetricsFile() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.File("textfile")))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"quillbeam-COM1.prom"});
    }
};

TEST_F(Metrics, EachRunReplacesTheFileWithWhatItDid) {
    dir.Write("MSG.TXT", "<ID01>ONE\r\na note\r\n<ID02>TWO\r\n<ID00>ALL\r\n");
    const std::string option = "--metrics=" + MetricsPath();

    // 1. Completed: every line at its first attempt.
    StartBoards();
    const double before = static_cast<double>(std::time(nullptr));
    std::optional<int> status = Run({option, "MSG.TXT", "/9600", "/GD0"}, 20s);
    const double after = static_cast<double>(std::time(nullptr)) + 1;
    ASSERT_TRUE(status);
    ASSERT_EQ(*status, 0) << program.Err();
    std::vector<MetricFamily> m = Read(board.port());
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_success"), 1);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_lines_sent"), 3);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_lines_acknowledged"), 3);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_lines_given_up"), 0);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_retries"), 0);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_error_number"), 0);
    const double ended = SampleValue(m, "quillbeam_last_run_timestamp_seconds");
    EXPECT_GE(ended, before);
    EXPECT_LE(ended, after);
    EXPECT_GE(SampleValue(m, "quillbeam_last_run_duration_seconds"), 0.5) << "the clock line's half second";
    ExpectOnlyTheMetricsFile();

    // 2. Board 01 misses its first line: one retry, so not completed.
    DetachedProgram second;
    StartBoards({"--board", "01:fail=1"});
    Launch(second, {option, "MSG.TXT", "/9600", "/GD0"});
    ASSERT_EQ(second.WaitForExit(20s), 1) << second.Err();
    m = Read(board.port());
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_success"), 0);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_lines_sent"), 3);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_lines_acknowledged"), 3);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_retries"), 1);
    EXPECT_EQ(SampleValue(m, "quillbeam_last_run_error_number"), 0);
    ExpectOnlyTheMetricsFile();
}

// A start-up error is an end of a run too: the file says it, with the
// error's number where it has one, and nothing was sent.
TEST_F(Metrics, AStartupErrorIsWrittenToo) {
    const struct {
        std::vector<std::string> args;
        double number;
        std::string port, device;  // the labels
    } cases[] = {
        {{"NOSUCH.MSG", "/9600"}, 53, "COM1", dir.File("no-boards")},
        // The port the switches name, though the run ended before they were applied.
        {{"NOSUCH.MSG", "/COM2", "/9600"}, 53, "COM2", dir.File("no-such-port")},
        {{"--bogus", "MSG.TXT", "/COM2"}, 0, "", ""},
    };
    dir.Write("MSG.TXT", "<ID01>ONE\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::filesystem::remove(MetricsPath());
        std::vector<std::string> args = {"--metrics=" + MetricsPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        DetachedProgram run;
        Launch(run, args);
        ASSERT_EQ(run.WaitForExit(10s), 255) << run.Err();
        ASSERT_TRUE(std::filesystem::exists(MetricsPath())) << run.Err();
        std::vector<MetricFamily> families;
        std::string error;
        ASSERT_TRUE(ReadMetrics(MetricsPath(), families, error)) << error;
        EXPECT_EQ(SampleValue(families, "quillbeam_last_run_success"), 0);
        EXPECT_EQ(SampleValue(families, "quillbeam_last_run_error_number"), c.number);
        EXPECT_EQ(SampleValue(families, "quillbeam_last_run_lines_sent"), 0);
        for (const MetricFamily& f : families) {
            ASSERT_EQ(f.samples.size(), 1u);
            EXPECT_EQ(f.samples[0].labels,
                      (std::map<std::string, std::string>{{"port", c.port}, {"device", c.device}}))
                << f.name;
        }
        ExpectOnlyTheMetricsFile();
    }
}

}  // namespace
}  // namespace qb::testing

// The metrics file read back by a real parser of Prometheus's text format
// (Debian's python3-prometheus-client), not by string compares.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qb::testing {

struct MetricSample {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

struct MetricFamily {
    std::string name, type, help;
    std::vector<MetricSample> samples;
};

// Empty when the parser can be run; otherwise why not (for GTEST_SKIP).
std::string MetricsParserMissing();

// Parses the file at `path`; false with `error` (the parser's reason) when it
// refuses the file.
bool ReadMetrics(const std::string& path, std::vector<MetricFamily>& families, std::string& error);

// The value of the one sample named `name`; NaN when there is not exactly one.
double SampleValue(const std::vector<MetricFamily>& families, const std::string& name);

}  // namespace qb::testing

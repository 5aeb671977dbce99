#include "support/metrics_reader.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "support/json.h"

namespace qb::testing {
namespace {

// Debian's own interpreter: the parser is a Debian package, found where
// Debian installs it whatever python3 comes first on the PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Runs `command` through the shell; its standard output, and its status.
int Capture(const std::string& command, std::string& out) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string MetricsParserMissing() {
    std::string out;
    if (Capture(std::string(kPython) + " -c 'import prometheus_client.parser' 2>/dev/null", out) != 0)
        return "the Prometheus text parser is missing: install the Debian package python3-prometheus-client";
    return "";
}

bool ReadMetrics(const std::string& path, std::vector<MetricFamily>& families, std::string& error) {
    std::string out;
    const std::string script = std::string(QB_SOURCE_DIR) + "/tests/support/read_metrics.py";
    if (Capture(std::string(kPython) + " " + Quoted(script) + " " + Quoted(path) + " 2>&1", out) != 0) {
        error = out.empty() ? "the parser did not run" : out;
        return false;
    }
    json::Value v;
    if (!json::Parse(out, v, error)) return false;
    families.clear();
    for (const json::Value& f : v["families"].Items()) {
        MetricFamily family{f["name"].AsString(), f["type"].AsString(), f["help"].AsString(), {}};
        for (const json::Value& s : f["samples"].Items()) {
            MetricSample sample{s["name"].AsString(), {}, s["value"].AsNumber()};
            for (const auto& [key, value] : s["labels"].Members()) sample.labels[key] = value.AsString();
            family.samples.push_back(sample);
        }
        families.push_back(family);
    }
    return true;
}

double SampleValue(const std::vector<MetricFamily>& families, const std::string& name) {
    const MetricSample* found = nullptr;
    int count = 0;
    for (const MetricFamily& f : families) {
        for (const MetricSample& s : f.samples) {
            if (s.name != name) continue;
            found = &s;
            ++count;
        }
    }
    return count == 1 ? found->value : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace qb::testing

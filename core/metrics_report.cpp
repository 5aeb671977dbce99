#include "core/metrics_report.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/common/escape.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace qb {
namespace {

constexpr const char* kWhat = "metrics file";

// A label value as the format has it: backslash, double quote and line feed
// escaped. The format has no escape for the other control bytes, and a
// parser may take a raw CR for a line end: they stand as the C escapes the
// plain lines show ("\r", "\001"). The text must be UTF-8, so a byte that
// begins no UTF-8 sequence stands for the character of the same number
// (Latin-1), as in the JSON report.
void AppendLabelValue(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            // "\r" is written "\\r": its backslash escaped as any other.
            for (char e : ControlsEscaped(s.substr(i, 1))) {
                if (e == '\\') out += '\\';
                out += e;
            }
            ++i;
        } else if (std::size_t n = Utf8SequenceLength(s, i)) {
            out.append(s, i, n);
            i += n;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
}

std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) && value > 0 ? value : 0.0);
    return text;
}

std::string Number(int64_t value) { return std::to_string(value); }

}  // namespace

std::string MetricsText(const RunReport& r, double endedSeconds) {
    const TransferResult none;
    const TransferResult& t = r.transfer ? *r.transfer : none;
    std::string labels = "{port=\"";
    AppendLabelValue(labels, r.port);
    labels += "\",device=\"";
    AppendLabelValue(labels, r.device);
    labels += "\"}";

    const struct {
        const char* name;
        const char* help;
        std::string value;
    } metrics[] = {
        {"quillbeam_last_run_timestamp_seconds", "When the last run ended, in seconds since 1970-01-01 UTC.",
         Number(endedSeconds)},
        {"quillbeam_last_run_success",
         "1 when the last run completed (every line acknowledged at its first attempt), else 0.",
         Number(int64_t{r.completed ? 1 : 0})},
        {"quillbeam_last_run_duration_seconds", "How long the last run took, in seconds.",
         Number(r.durationSeconds)},
        {"quillbeam_last_run_lines_sent", "Addressed lines the last run began to send.",
         Number(int64_t{t.counters.LineCount})},
        {"quillbeam_last_run_lines_acknowledged", "Lines of the last run that a board took.",
         Number(t.acknowledged)},
        {"quillbeam_last_run_lines_given_up", "Lines of the last run given up after failing in a row.",
         Number(static_cast<int64_t>(t.givenUp.size()))},
        {"quillbeam_last_run_retries", "Failed attempts of the last run.",
         Number(int64_t{t.counters.TotalRetries})},
        {"quillbeam_last_run_error_number", "The number of the error that ended the last run, 0 for none.",
         Number(int64_t{r.error ? r.error->number : 0})},
    };
    std::string out;
    for (const auto& m : metrics) {
        out += std::string("# HELP ") + m.name + " " + m.help + "\n";
        out += std::string("# TYPE ") + m.name + " gauge\n";
        out += m.name + labels + " " + m.value + "\n";
    }
    return out;
}

void CheckMetricsFile(const std::string& path, const std::string& messageFile) {
    files::CheckReplaceable(path, kWhat, messageFile);
}

void WriteMetricsFile(const std::string& path, const RunReport& report) {
    if (path.empty()) return;
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    try {
        files::ReplaceFile(path, MetricsText(report, now), kWhat);
    } catch (const Error& e) {
        std::string line = "quillbeam: ";
        AppendControlsEscaped(line, e.what());
        line += '\n';
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace qb

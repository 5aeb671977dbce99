// The run's report as JSON for scripts.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/message_check.h"
#include "core/run_report.h"
#include "platform/common/escape.h"

namespace qb {
namespace {

// A JSON string. Names and board ids are bytes: valid UTF-8 passes as it is,
// any other byte stands for the character of the same number (Latin-1), so
// the output is always valid JSON.
void AppendString(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (std::size_t n = Utf8SequenceLength(s, i)) {
            // The C1 controls (U+0080 to U+009F) are escaped like the C0
            // ones: a terminal showing the report would take them as commands.
            if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(s[i + 1]));
                out += esc;
                i += n;
                continue;
            }
            out.append(s, i, n);
            i += n;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            ++i;
        }
    }
    out += '"';
}

class Writer {
public:
    void Key(const char* key) {
        if (!first_) out_ += ", ";
        first_ = false;
        AppendString(out_, key);
        out_ += ": ";
    }
    void String(const char* key, std::string_view value) {
        Key(key);
        AppendString(out_, value);
    }
    // A string as the next element of an array.
    void Item(std::string_view value) {
        if (!first_) out_ += ", ";
        first_ = false;
        AppendString(out_, value);
    }
    void Number(const char* key, int64_t value) {
        Key(key);
        out_ += std::to_string(value);
    }
    void Bool(const char* key, bool value) {
        Key(key);
        out_ += value ? "true" : "false";
    }
    void Null(const char* key) {
        Key(key);
        out_ += "null";
    }
    void Seconds(const char* key, double value) {
        Key(key);
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) && value > 0 ? value : 0.0);
        out_ += text;
    }
    void Open(const char* key, char bracket) {
        if (key != nullptr) Key(key);
        else if (!first_) out_ += ", ";
        out_ += bracket;
        first_ = true;
    }
    void Close(char bracket) {
        out_ += bracket;
        first_ = false;
    }
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
    bool first_ = true;
};

}  // namespace

std::string JsonReport(const RunReport& r) {
    const TransferResult none;
    const TransferResult& t = r.transfer ? *r.transfer : none;
    Writer w;
    w.Open(nullptr, '{');
    w.String("file", r.file);
    w.String("port", r.port);
    w.String("device", r.device);
    if (!r.agreed.empty()) w.String("agreed", r.agreed);
    w.Number("speed", std::atoi(r.speed.c_str()));
    w.String("started", r.started);
    w.String("ended", r.ended);
    w.Seconds("duration_s", r.durationSeconds);
    w.Number("lines_sent", t.counters.LineCount);
    w.Number("acknowledged", t.acknowledged);
    w.Number("retries", t.counters.TotalRetries);
    w.Number("peak_retries", t.counters.PeakRetries);
    w.Number("most_attempts", t.mostAttempts);
    // How the file was read, and how much of it.
    if (!t.lineEnds.empty()) w.String("line_ends", t.lineEnds);
    else w.Null("line_ends");
    w.Number("lines_read", t.linesRead);
    w.Number("lines_skipped", t.linesSkipped);
    w.String("encoding", EncodingName(r.encoding));
    w.Open("given_up", '[');
    for (const GivenUpLine& g : t.givenUp) {
        w.Open(nullptr, '{');
        w.Number("line", g.line);
        w.String("id", g.id);
        w.Number("attempts", g.attempts);
        w.Close('}');
    }
    w.Close(']');
    w.Bool("completed", r.completed);
    w.String("ended_by", r.endedBy);
    if (r.signal != 0) w.String("signal", SignalName(r.signal));
    else w.Null("signal");
    if (r.error) {
        w.Open("error", '{');
        if (r.error->number != 0) w.Number("number", r.error->number);
        else w.Null("number");
        w.String("text", r.error->number != 0 ? r.error->standard : r.error->text);
        w.String("message", r.error->text);
        if (!r.error->reason.empty()) w.String("reason", r.error->reason);
        w.Close('}');
    } else {
        w.Null("error");
    }
    w.Open("warnings", '[');
    for (const std::string& warning : r.warnings) w.Item(warning);
    w.Close(']');
    w.Number("status", r.status);
    w.Close('}');
    std::string out = w.Take();
    out += '\n';
    return out;
}

// --check --json: the findings and the summary.
std::string CheckJson(const CheckReport& r, int status) {
    Writer w;
    w.Open(nullptr, '{');
    w.String("file", r.file);
    w.String("line_ends", r.lineEnds);
    w.String("encoding", EncodingName(r.encoding));
    w.Number("speed", r.speed);
    w.Seconds("broadcast_pause_s", static_cast<double>(r.broadcastPause));
    w.Number("lines", r.lines);
    w.Number("lines_to_send", r.linesToSend);
    w.Number("lines_skipped", r.lines - r.linesToSend);
    w.Number("broadcast_lines", r.broadcastLines);
    w.Open("boards", '[');
    for (const BoardLines& b : r.boards) {
        w.Open(nullptr, '{');
        w.String("id", b.id);
        w.Number("lines", b.lines);
        w.Close('}');
    }
    w.Close(']');
    w.Seconds("wire_s", r.wireSeconds);
    w.Seconds("pauses_s", r.pauseSeconds);
    w.Seconds("least_s", r.wireSeconds + r.pauseSeconds);
    w.Open("findings", '[');
    for (const CheckFinding& f : r.findings) {
        w.Open(nullptr, '{');
        w.Number("line", f.line);
        if (f.column > 0) w.Number("column", f.column);
        else w.Null("column");
        w.String("text", f.text);
        w.Close('}');
    }
    w.Close(']');
    w.Number("status", status);
    w.Close('}');
    std::string out = w.Take();
    out += '\n';
    return out;
}

}  // namespace qb

#include "core/message_check.h"

#include <algorithm>
#include <cstdio>

#include "core/board_protocol.h"
#include "core/message_lines.h"
#include "platform/common/ascii.h"
#include "platform/common/cp437.h"
#include "platform/common/escape.h"

namespace qb {
namespace {

constexpr double kBitsPerByte = 10.0;         // 8 data bits, a start and a stop bit
constexpr std::size_t kClockLineBytes = 18;   // "<T" + 13 digits + ">" + CR LF
constexpr std::size_t kAnswerBytes = 8;       // the id line and CR LF
constexpr double kClockLinePauseSeconds = 0.5;

// Bytes for the boards as the glyphs they show: never a control byte raw.
std::string Shown(std::string_view bytes) {
    std::string out;
    for (char c : bytes) cp437::AppendUtf8(out, cp437::Glyph(static_cast<uint8_t>(c)));
    return out;
}

std::string Quoted(std::string_view bytes) { return "\"" + Shown(bytes) + "\""; }

// The names of the control bytes a message file may hold by mistake.
std::string ControlName(uint8_t b) {
    switch (b) {
    case '\t': return "a tab";
    case '\n': return "an LF";
    case '\r': return "a CR";
    case 0x1B: return "an ESC";
    case 0x7F: return "a DEL";
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "the control byte 0x%02X", b);
    return text;
}

std::string Plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string SecondsText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

using ascii::Upper;

// What keeps a line that looks addressed from being sent; empty when it
// does not look addressed at all.
std::string WhyNotAddressed(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    const bool leading = i > 0;
    if (i == line.size() || line[i] != '<') return "";
    const std::size_t open = i++;
    bool blankInside = false;
    while (i < line.size() && IsBlank(line[i])) {
        ++i;
        blankInside = true;
    }
    if (i + 2 > line.size() || Upper(line[i]) != 'I' || Upper(line[i + 1]) != 'D') return "";
    const bool lowerCase = line[i] != 'I' || line[i + 1] != 'D';
    i += 2;
    while (i < line.size() && IsBlank(line[i])) {
        ++i;
        blankInside = true;
    }
    const std::size_t idStart = i;
    const std::size_t close = line.find('>', idStart);
    const bool closed = close != std::string::npos && close - idStart <= 4;
    std::vector<std::string> why;
    if (leading) why.push_back("blanks or tabs before it");
    if (blankInside) why.push_back("a blank inside it");
    if (lowerCase) why.push_back("lower-case letters in " + Quoted(line.substr(open, i - open)));
    if (!closed) why.push_back("no \">\" after a two-character id");
    else if (close - idStart != 2)
        why.push_back("a board id of " +
                      Plural(static_cast<int64_t>(close - idStart), "character", "characters"));
    if (why.empty()) return "";
    std::string text = "looks addressed but is skipped: ";
    for (std::size_t k = 0; k < why.size(); ++k) text += (k ? ", " : "") + why[k];
    return text + " (a line is sent when it begins with <IDnn>: upper-case, nn two characters)";
}

class Checker {
public:
    explicit Checker(const CheckRequest& request) : request_(request) {
        report_.file = request.shownName;
        report_.encoding = request.encoding;
        report_.speed = request.speed;
        report_.broadcastPause = request.broadcastPause;
    }

    bool Line(int64_t number, const std::string& raw, const files::LineFacts& facts) {
        if (facts.nulsDropped > 0)
            Find(number, 0, Plural(facts.nulsDropped, "NUL byte", "NUL bytes") + " dropped from the line");
        std::string text = raw;
        int64_t length = facts.length;  // in characters, before the cut
        if (request_.encoding == TextEncoding::Utf8) {
            if (ListEncodingProblems(number, raw, facts)) return true;  // the transfer is refused for it
            cp437::Utf8Problem unused;
            cp437::Utf8ToCp437(raw, text, unused);
            if (facts.length > static_cast<int64_t>(raw.size())) length = -1;  // beyond what was kept
            else length = static_cast<int64_t>(text.size());
        }
        const bool cut = text.size() > request_.maxLineLength;
        if (cut) text.resize(request_.maxLineLength);
        if (!IsSendableLine(text)) {
            std::string why = WhyNotAddressed(text);
            if (!why.empty()) Find(number, 0, why);
            return true;
        }
        Sendable(number, text, raw, cut, length);
        return true;
    }

    CheckReport Finish(const FileLinesEnd& end) {
        report_.lineEnds = LineEndsName(end.lineEnds);
        report_.lines = end.lines;
        if (end.lineEnds == files::LineEnds::Lf)
            AddFirst(
                CheckFinding{1, 0,
                             "LF line ends: the file is read with LF line ends throughout (the boards' own "
                             "files end their lines with CR LF)"});
        if (end.afterCtrlZ > 0)
            Find(end.ctrlZLine, 0,
                 "a Ctrl-Z ends the file here: the " + Plural(end.afterCtrlZ, "byte", "bytes") +
                     " after it are not read");
        if (end.lines == 0)
            Find(1, 0, "the file holds no line: a transfer ends with error 62 (Input past end of file)");
        else if (report_.linesToSend == 0 && !refusedLines_)
            Find(1, 0, "no line would be sent: none begins with <IDnn>; only the clock line goes out");
        SortFindings();
        std::size_t bytes = kClockLineBytes + wireBytes_;
        report_.wireSeconds =
            request_.speed > 0 ? static_cast<double>(bytes) * kBitsPerByte / request_.speed : 0;
        report_.pauseSeconds =
            kClockLinePauseSeconds + static_cast<double>(report_.broadcastLines) * request_.broadcastPause;
        return std::move(report_);
    }

private:
    void Find(int64_t line, int64_t column, std::string text) {
        report_.findings.push_back(CheckFinding{line, column, std::move(text)});
    }
    void AddFirst(CheckFinding f) { report_.findings.insert(report_.findings.begin(), std::move(f)); }
    // By line, then column; findings of one place keep their order.
    void SortFindings() {
        std::stable_sort(report_.findings.begin(), report_.findings.end(),
                         [](const CheckFinding& a, const CheckFinding& b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
    }

    // --encoding=utf-8: every place of the line that would refuse the file.
    bool ListEncodingProblems(int64_t number, const std::string& raw, const files::LineFacts& facts) {
        bool any = false;
        cp437::Utf8Problem p;
        std::size_t from = 0, column = 1;
        while (cp437::FindUtf8Problem(raw, from, column, p)) {
            // A character cut by the reader's own limit on a line was never whole.
            const bool cutShort = facts.length > static_cast<int64_t>(raw.size()) && p.invalid &&
                                  raw.size() - p.offset < 4 &&
                                  static_cast<unsigned char>(raw[p.offset]) >= 0xC2;
            if (cutShort) break;
            Find(number, static_cast<int64_t>(p.column), cp437::Describe(p) + " (the transfer is refused)");
            any = true;
            cp437::Utf8Char u = cp437::DecodeUtf8(std::string_view(raw).substr(p.offset));
            from = p.offset + (u.valid ? u.length : 1);
            column = p.column + 1;
        }
        if (any) refusedLines_ = true;
        return any;
    }

    void Sendable(int64_t number, const std::string& text, const std::string& raw, bool cut, int64_t length) {
        report_.linesToSend += 1;
        const std::string id = text.substr(3, 2);
        const bool broadcast = id == "00";
        if (broadcast) report_.broadcastLines += 1;
        CountBoard(Shown(id));
        wireBytes_ += text.size() + 2 + (broadcast ? 0 : kAnswerBytes);
        if (cut) {
            std::string size = length < 0 ? "more than " + std::to_string(files::kMaxLineLength) + " bytes"
                                          : std::to_string(length) + " characters";
            Find(number, 0, "the line has " + size + ": it is cut to its first " +
                                std::to_string(request_.maxLineLength));
        }
        if (text.size() == 6)
            Find(number, 0, "an id line with no text: board " + Shown(id) + " gets an empty message");
        // The first control byte and the first byte past ASCII, each once a line.
        std::size_t control = std::string::npos, high = std::string::npos;
        for (std::size_t k = 0; k < text.size(); ++k) {
            const auto b = static_cast<unsigned char>(text[k]);
            if ((b < 0x20 || b == 0x7F) && control == std::string::npos) control = k;
            if (b >= 0x80 && high == std::string::npos) high = k;
        }
        if (control != std::string::npos) {
            const auto b = static_cast<uint8_t>(text[control]);
            std::string effect =
                b == '\n' ? "a board may take it as a row break" : "a board may take it as a command";
            Find(number, static_cast<int64_t>(control) + 1, ControlName(b) + " in the line: " + effect);
        }
        if (high != std::string::npos && request_.encoding == TextEncoding::Cp437)
            HighBytes(number, text, raw, high);
    }

    // Bytes past ASCII in a file taken as code page 437: what the board shows,
    // and the UTF-8 text they may have been meant as.
    void HighBytes(int64_t number, const std::string& text, const std::string& raw, std::size_t at) {
        std::size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        std::string finding =
            "bytes outside printable ASCII: a board shows " + Quoted(text.substr(at, end - at));
        std::string meant;
        std::string converted;
        cp437::Utf8Problem p;
        if (cp437::Utf8ToCp437(raw.substr(at, end - at), converted, p)) {
            for (char c : converted) cp437::AppendUtf8(meant, cp437::TextChar(static_cast<uint8_t>(c)));
            finding += "; as UTF-8 the text is \"" + meant + "\": use --encoding=utf-8";
        }
        Find(number, static_cast<int64_t>(at) + 1, finding);
    }

    void CountBoard(const std::string& id) {
        for (BoardLines& b : report_.boards) {
            if (b.id == id) {
                b.lines += 1;
                return;
            }
        }
        report_.boards.push_back(BoardLines{id, 1});
    }

    const CheckRequest& request_;
    CheckReport report_;
    std::size_t wireBytes_ = 0;
    bool refusedLines_ = false;
};

}  // namespace

CheckReport CheckMessageFile(const CheckRequest& request) {
    Checker checker(request);
    FileLinesEnd end =
        ForEachLine(request.path,
                    [&](int64_t number, const std::string& line, const files::LineFacts& facts) {
                        return checker.Line(number, line, facts);
                    });
    return checker.Finish(end);
}

std::string CheckText(const CheckReport& r) {
    std::string out;
    const std::string file = ControlsEscaped(r.file);
    for (const CheckFinding& f : r.findings) {
        out += file + ":" + std::to_string(f.line);
        if (f.column > 0) out += ":" + std::to_string(f.column);
        out += ": warning: " + f.text + "\n";
    }
    std::string reading =
        r.lineEnds + " line ends, " +
        (r.encoding == TextEncoding::Utf8 ? "UTF-8 converted to code page 437" : "code page 437");
    out += "summary: " + Plural(r.lines, "line", "lines") + " in the file (" + reading + "), " +
           std::to_string(r.linesToSend) + " to be sent, " + std::to_string(r.lines - r.linesToSend) +
           " skipped\n";
    if (!r.boards.empty()) {
        out += "summary: per board:";
        for (std::size_t k = 0; k < r.boards.size(); ++k)
            out += (k ? ", " : " ") + r.boards[k].id + " " + std::to_string(r.boards[k].lines);
        out += "\n";
    }
    char pause[32];
    std::snprintf(pause, sizeof pause, "%g s", static_cast<double>(r.broadcastPause));
    out += "summary: " + Plural(r.broadcastLines, "broadcast line", "broadcast lines") + " (id 00), adding " +
           SecondsText(static_cast<double>(r.broadcastLines) * r.broadcastPause) + " of pauses (" + pause +
           " each)\n";
    out += "summary: at " + std::to_string(r.speed) + " baud the transfer takes at least " +
           SecondsText(r.wireSeconds + r.pauseSeconds) + ": " + SecondsText(r.wireSeconds) +
           " on the wire, " + SecondsText(r.pauseSeconds) + " of pauses\n";
    const int64_t findings = static_cast<int64_t>(r.findings.size());
    out +=
        "summary: " + (findings == 0 ? std::string("no findings") : Plural(findings, "finding", "findings")) +
        "\n";
    return out;
}

}  // namespace qb

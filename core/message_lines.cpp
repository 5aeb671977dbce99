#include "core/message_lines.h"

#include "platform/common/cp437.h"
#include "platform/errors.h"

namespace qb {

FileLinesEnd ForEachLine(
    std::string_view path,
    const std::function<bool(int64_t, const std::string&, const files::LineFacts&)>& onLine) {
    files::InputFile file(path);
    FileLinesEnd end;
    end.length = file.Length();
    end.lineEnds = file.Reading();
    std::string line;
    bool lastEnded = true;  // the last line read ended at a line end, so a Ctrl-Z begins the next
    while (!file.AtEnd()) {
        if (!file.ReadLine(line)) break;  // the file became shorter: the piece is not a line
        ++end.lines;
        const files::LineFacts facts = file.LastLineFacts();
        lastEnded = facts.lineEnd;
        if (!onLine(end.lines, line, facts)) return end;
    }
    end.endedShort = file.EndedShort();
    // Reading stops at a Ctrl-Z, which stays unread: what follows it is left.
    const int64_t unread = end.length - (file.Position() - 1);
    if (!end.endedShort && unread > 1) {
        end.afterCtrlZ = unread - 1;
        end.ctrlZLine = lastEnded ? end.lines + 1 : end.lines;
    }
    return end;
}

const char* LineEndsName(files::LineEnds ends) { return ends == files::LineEnds::Lf ? "LF" : "CR LF"; }

bool LineForBoards(std::string& line, TextEncoding encoding, std::size_t maxLength, std::string& scratch) {
    if (encoding == TextEncoding::Utf8) {
        cp437::Utf8Problem problem;
        if (!cp437::Utf8ToCp437(line, scratch, problem, maxLength)) return false;
        line.swap(scratch);
    }
    if (line.size() > maxLength) line.resize(maxLength);
    return true;
}

std::optional<std::string> EncodingRefusal(std::string_view path, std::string_view shownName) {
    std::optional<std::string> refusal;
    ForEachLine(path, [&](int64_t number, const std::string& line, const files::LineFacts& facts) {
        cp437::Utf8Problem p;
        if (!cp437::FindUtf8Problem(line, 0, 1, p)) return true;
        // A character cut by the reader's own limit on a line was never whole.
        const bool cutShort = facts.length > static_cast<int64_t>(line.size()) && p.invalid &&
                              line.size() - p.offset < 4 &&
                              static_cast<unsigned char>(line[p.offset]) >= 0xC2;
        if (cutShort) return true;
        refusal = std::string(shownName) + ":" + std::to_string(number) + ":" + std::to_string(p.column) +
                  ": " + cp437::Describe(p);
        return false;
    });
    return refusal;
}

}  // namespace qb

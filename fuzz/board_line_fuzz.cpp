// The virtual boards' line parser (tools/board: BoardLine::Feed), which turns
// the bytes the program sends into lines at CR LF. Whatever the chunks the
// bytes come in, the boards hear the same lines and send the same answers;
// the lines counted and the clock kept are those of a plain split at CR LF
// (lines cut at kMaxLine); perfect boards answer each addressed line once
// and show its text.
//
// Input: byte 0 chooses the boards' behaviours, byte 1 where the chunks are
// cut; the rest is what the program sends.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/board/boards.h"
#include "tools/board/timebase.h"

namespace {

using qb::board::BoardId;
using qb::board::BoardLine;
using qb::board::Options;
using qb::fuzz::Show;

// Boards 01 and 02 with behaviours chosen by `how` (0: perfect boards, any id).
Options BoardsFor(uint8_t how) {
    Options o;
    if (how == 0) return o;
    qb::board::BoardOption one{{'0', '1'}, {}};
    qb::board::BoardOption two{{'0', '2'}, {}};
    one.behaviour.never = how & 1;
    one.behaviour.noCrLf = how & 2;
    one.behaviour.garbage = how & 4;
    two.behaviour.failCount = (how >> 3) & 3;
    two.behaviour.lateMs = (how >> 5) & 3;
    two.behaviour.chatterMs = (how >> 6) & 1;
    o.boards = {one, two};
    if (how & 0x80) o.only = {one.id, two.id};
    return o;
}

struct Heard {
    std::string answers;
    uint64_t lines = 0;
    uint64_t answerCount = 0;
    std::string clock;
    std::map<std::string, std::string> messages;  // id -> last message shown
};

// Feeds `bytes` in chunks that end where `cuts` says (a bit per byte, cycling).
Heard Feed(const Options& options, std::string_view bytes, uint8_t cuts) {
    BoardLine boards(options);
    Heard h;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool cut = cuts != 0 && ((cuts >> (i % 8)) & 1);
        if (cut || i + 1 == bytes.size()) {
            boards.Feed(bytes.substr(start, i + 1 - start), 0, h.answers);
            boards.RunDue(0, h.answers);
            start = i + 1;
        }
    }
    boards.RunDue(qb::board::kNever - 1, h.answers);
    h.lines = boards.lines();
    h.answerCount = boards.answers();
    h.clock = boards.lastClock();
    for (const qb::board::Board* b : boards.Sorted())
        if (b->received) h.messages[std::string(b->id.data(), 2)] = b->message;
    return h;
}

// The lines as a plain split at CR LF gives them; what follows the last CR LF is no line yet.
std::vector<std::string> SplitAtCrLf(std::string_view bytes) {
    std::vector<std::string> lines;
    for (std::size_t end; (end = bytes.find("\r\n")) != std::string_view::npos; bytes.remove_prefix(end + 2))
        lines.emplace_back(bytes.substr(0, std::min(end, BoardLine::kMaxLine)));
    return lines;
}

bool Addressed(const std::string& l) { return l.size() >= 6 && l.compare(0, 3, "<ID") == 0 && l[5] == '>'; }

bool ClockLine(const std::string& l) {
    if (l.size() != 16 || l.compare(0, 2, "<T") != 0 || l.back() != '>') return false;
    for (std::size_t i = 2; i + 1 < l.size(); ++i)
        if (l[i] < '0' || l[i] > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    const Options options = BoardsFor(data[0]);
    const Heard whole = Feed(options, bytes, 0);
    const Heard chunked = Feed(options, bytes, data[1]);
    const std::string about = Show(bytes.substr(0, 300)) + " (boards " + std::to_string(data[0]) + ", cuts " +
                              std::to_string(data[1]) + ")";
    FUZZ_CHECK(whole.answers == chunked.answers, about + ": answers " + Show(whole.answers) + " whole, " +
                                                     Show(chunked.answers) + " in chunks");
    FUZZ_CHECK(whole.lines == chunked.lines && whole.answerCount == chunked.answerCount, about);
    FUZZ_CHECK(whole.clock == chunked.clock && whole.messages == chunked.messages, about);

    uint64_t addressed = 0;
    std::string clock, answers;
    std::map<std::string, std::string> messages;
    for (const std::string& line : SplitAtCrLf(bytes)) {
        if (ClockLine(line)) clock = line.substr(2, 13);
        if (!Addressed(line)) continue;
        ++addressed;
        const std::string id = line.substr(3, 2);
        messages[id] = line.substr(6);
        if (id != "00") answers += "<ID" + id + ">\r\n";
    }
    FUZZ_CHECK(whole.lines == addressed, about + ": " + std::to_string(whole.lines) + " lines counted, " +
                                             std::to_string(addressed) + " addressed");
    FUZZ_CHECK(whole.clock == clock, about + ": clock " + Show(whole.clock) + " instead of " + Show(clock));
    if (data[0] == 0) {
        FUZZ_CHECK(whole.answers == answers,
                   about + ": answers " + Show(whole.answers) + " instead of " + Show(answers));
        FUZZ_CHECK(whole.messages == messages, about + ": the boards show other messages");
    }
    return 0;
}

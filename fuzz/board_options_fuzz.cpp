// The board tool's command line (board::ParseOptions, from test scripts and
// users): a wrong one is refused with a message of one line (the arguments
// it quotes aside); an accepted one
// holds only what the options allow (ids of two printing characters, 00
// never a board, numbers in their ranges, chatter only with late, behaviours
// only for listed boards), and written out again it reads back the same.
//
// Input: the arguments, each ended by a NUL byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/board/options.h"

namespace {

using qb::board::BoardId;
using qb::board::Options;
using qb::fuzz::ArgumentsOf;
using qb::fuzz::Joined;
using qb::fuzz::Show;

// Input left over after this many arguments is ignored, which bounds the work of one run.
constexpr std::size_t kMaxArguments = 64;

struct Parsed {
    bool ok = false;
    Options options;
    std::string error;
};

// Builds an argument vector as main would get it: a program name first, and a closing null pointer
// that the count leaves out. The pointers lead into the strings of `words`, so `words` must be
// complete before the first is taken.
Parsed Parse(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"quillbeam-board"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Parsed p;
    p.ok = qb::board::ParseOptions(static_cast<int>(words.size()), argv.data(), p.options, p.error);
    return p;
}

std::string Id(const BoardId& id) { return std::string(id.data(), 2); }

// The comma is refused because it separates the ids in --only. Bytes from 0x80 up fail whether
// char is signed (negative, so below the space) or unsigned (above '~').
bool GoodId(const BoardId& id) {
    for (char c : id)
        if (c <= ' ' || c > '~' || c == ',') return false;
    return id != BoardId{'0', '0'};
}

// Every setting as options, in a fixed order.
std::vector<std::string> Written(const Options& o) {
    // Settings left at "off" are not written, so reading the result back also tests the parser's
    // defaults.
    std::vector<std::string> args;
    if (!o.device.empty()) {
        // The speed is written only with a device; without one the checks below hold it at 9600,
        // so nothing is lost.
        args.push_back("--device=" + o.device);
        args.push_back("--baud=" + std::to_string(o.baud));
    }
    if (o.wireFromLine) args.push_back("--wire-speed=line");
    if (o.wireBaud > 0) args.push_back("--wire-speed=" + std::to_string(o.wireBaud));
    if (!o.recordPath.empty()) args.push_back("--record=" + o.recordPath);
    for (const auto& b : o.boards) {
        const auto& h = b.behaviour;
        // fail= is written even when 0, so that each later behaviour can simply start with a
        // comma: board 01 with two failures and 500 ms late gives "01:fail=2,late=500".
        std::string text = Id(b.id) + ":fail=" + std::to_string(h.failCount);
        if (h.never) text += ",never";
        if (h.lateMs > 0) text += ",late=" + std::to_string(h.lateMs);
        if (h.noCrLf) text += ",nocrlf";
        if (h.chatterMs > 0) text += ",chatter=" + std::to_string(h.chatterMs);
        if (h.garbage) text += ",garbage";
        args.push_back("--board=" + text);
    }
    if (!o.only.empty()) {
        std::string ids;
        for (const BoardId& id : o.only) ids += (ids.empty() ? "" : ",") + Id(id);
        args.push_back("--only=" + ids);
    }
    // One of the two is written in either case, so the result doesn't depend on which is the
    // default.
    args.push_back(o.listing ? "--listing" : "--quiet");
    // Here 0 is a real value and -1 means not set, unlike the delays above, where 0 means off.
    if (o.exitAfterMs >= 0) args.push_back("--exit-after=" + std::to_string(o.exitAfterMs));
    if (o.exitWhenIdleMs >= 0) args.push_back("--exit-when-idle=" + std::to_string(o.exitWhenIdleMs));
    return args;
}

// Both ends belong to the range.
bool In(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args = ArgumentsOf(data, size, kMaxArguments);
    const Parsed p = Parse(args);
    const std::string about = Joined(args);
    if (!p.ok) {
        // One line, unless it quotes an argument that holds a line feed.
        std::size_t feeds = 0;
        for (const std::string& a : args) feeds += a.find('\n') != std::string::npos;
        FUZZ_CHECK(!p.error.empty() && (feeds > 0 || p.error.find('\n') == std::string::npos),
                   about + ": " + Show(p.error));
        return 0;
    }
    const Options& o = p.options;
    if (o.help) return 0;
    FUZZ_CHECK(o.device.empty() ? o.baud == 9600 : qb::board::BaudToSpeed(o.baud) != 0, about);
    FUZZ_CHECK(In(o.wireBaud, 0, 4'000'000) && !(o.wireFromLine && o.wireBaud > 0), about);
    FUZZ_CHECK(o.exitAfterMs >= -1 && (o.exitWhenIdleMs == -1 || o.exitWhenIdleMs >= 1), about);
    for (const BoardId& id : o.only) FUZZ_CHECK(GoodId(id), about + ": --only " + Id(id));
    for (std::size_t i = 0; i < o.boards.size(); ++i) {
        const auto& b = o.boards[i];
        const auto& h = b.behaviour;
        const std::string board = about + ": board " + Show(Id(b.id));
        FUZZ_CHECK(GoodId(b.id), board);
        for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(o.boards[j].id != b.id, board + " twice");
        FUZZ_CHECK(In(h.failCount, 0, 1'000'000'000) && In(h.lateMs, 0, 3'600'000), board);
        FUZZ_CHECK(h.chatterMs == 0 || (In(h.chatterMs, 1, 3'600'000) && h.lateMs > 0), board);
        bool listed = o.only.empty();
        for (const BoardId& id : o.only) listed = listed || id == b.id;
        FUZZ_CHECK(listed, board + " is not one of --only");
    }

    const std::vector<std::string> written = Written(o);
    const Parsed back = Parse(written);
    FUZZ_CHECK(back.ok, about + " written as " + Joined(written) + ": " + back.error);
    FUZZ_CHECK(Written(back.options) == written,
               about + " written as " + Joined(written) + " reads back as " + Joined(Written(back.options)));
    return 0;
}

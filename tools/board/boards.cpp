/*
 * Plays the boards at the far end of the line. Feed cuts the incoming bytes into CR LF lines and
 * OnLine sorts them into clock lines, broadcasts and lines for one board. Take stores the message,
 * and the answer is either appended to the output at once or queued with a due time. The caller
 * supplies the time, asks NextDueNs how long it may wait and calls RunDue to collect what has
 * fallen due. Boards are referred to by index because boards_ can grow while lines arrive.
 */
#include "tools/board/boards.h"

#include <algorithm>
#include <cstring>

#include "tools/board/timebase.h"

namespace qb::board {
namespace {

constexpr std::string_view kGarbageBefore("#~\xff", 3);
// The explicit length is needed: the text starts with a NUL, which would otherwise end it at once.
constexpr std::string_view kGarbageAfter("\0~#", 3);

// Packs the id into 0 to 65535, the size of index_: "12" gives 0x31 * 256 + 0x32 = 12594. The
// casts keep bytes from 0x80 up from turning negative. Sorted orders by the same key.
size_t Key(BoardId id) {
    return size_t(static_cast<unsigned char>(id[0])) << 8 | static_cast<unsigned char>(id[1]);
}

bool IsClockLine(std::string_view line) {
    // Sixteen characters are "<T", 13 digits and ">"; OnLine keeps those 13 digits.
    if (line.size() != 16 || line.substr(0, 2) != "<T" || line.back() != '>') return false;
    return std::all_of(line.begin() + 2, line.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

BoardLine::BoardLine(const Options& options) : index_(65536, -1) {
    partial_.reserve(1100);
    broadcast_.id = {'0', '0'};
    broadcast_.broadcast = true;
    // An id listed twice, or in both lists, gets one entry, and the later behaviour wins. The
    // reference is good only until the next add, which may move the vector.
    auto add = [&](BoardId id) -> Board& {
        int32_t& slot = index_[Key(id)];
        if (slot < 0) {
            slot = int32_t(boards_.size());
            boards_.emplace_back();
            boards_.back().id = id;
        }
        return boards_[size_t(slot)];
    };
    onlyListed_ = !options.only.empty();
    for (const auto& id : options.only) add(id);
    for (const auto& b : options.boards) {
        Board& board = add(b.id);
        board.behaviour = b.behaviour;
        board.failLeft = b.behaviour.failCount;
    }
    // Built once: boards that Find adds later keep the default behaviour. Boards that never answer
    // are left out, since they queue nothing.
    for (size_t i = 0; i < boards_.size(); ++i) {
        if (boards_[i].behaviour.lateMs > 0 && !boards_[i].behaviour.never) lateBoards_.push_back(i);
    }
}

// Returns null for an unlisted id when the list is closed. The pointer holds only until another
// board is added.
Board* BoardLine::Find(BoardId id) {
    int32_t& slot = index_[Key(id)];
    if (slot >= 0) return &boards_[size_t(slot)];
    if (onlyListed_) return nullptr;
    // Without --only every id is a perfect board, created when first addressed.
    slot = int32_t(boards_.size());
    boards_.emplace_back();
    boards_.back().id = id;
    return &boards_.back();
}

void BoardLine::Feed(std::string_view bytes, int64_t nowNs, std::string& out) {
    size_t start = 0;
    while (start < bytes.size()) {
        const void* hit = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        if (!hit) break;
        const size_t nl = size_t(static_cast<const char*>(hit) - bytes.data());
        // A CR LF pair may be split between chunks: after "ab\r", a chunk starting with "\n" has
        // no byte before it, so lastWasCr_ decides.
        const bool afterCr = nl > 0 ? bytes[nl - 1] == '\r' : lastWasCr_;
        if (!afterCr) {
            // A lone LF is message data; keep looking for CR LF.
            const size_t keep = std::min(nl + 1 - start, kMaxLine - std::min(kMaxLine, partial_.size()));
            partial_.append(bytes.data() + start, keep);
            truncated_ = truncated_ || keep < nl + 1 - start;
            lastWasCr_ = false;
            start = nl + 1;
            continue;
        }
        if (partial_.empty() && !truncated_ && nl > start) {
            // The whole line is in this chunk: no copy.
            const std::string_view line = bytes.substr(start, std::min(nl - 1 - start, kMaxLine));
            OnLine(line, nowNs, out);
        } else {
            // Takes what still fits; the inner min keeps the unsigned subtraction from wrapping.
            // For "<ID12>a\r" followed by "\n", keep is 0, the stored CR is popped and OnLine gets
            // "<ID12>a".
            const size_t keep = std::min(nl - start, kMaxLine - std::min(kMaxLine, partial_.size()));
            partial_.append(bytes.data() + start, keep);
            truncated_ = truncated_ || keep < nl - start;
            // The CR is the last byte kept unless it was dropped with the tail.
            if (!truncated_ && !partial_.empty()) partial_.pop_back();
            OnLine(partial_, nowNs, out);
            partial_.clear();
            truncated_ = false;
        }
        lastWasCr_ = false;
        start = nl + 1;
    }
    if (start < bytes.size()) {
        const size_t rest = bytes.size() - start;
        const size_t keep = std::min(rest, kMaxLine - std::min(kMaxLine, partial_.size()));
        partial_.append(bytes.data() + start, keep);
        truncated_ = truncated_ || keep < rest;
        lastWasCr_ = bytes.back() == '\r';
    }
}

void BoardLine::OnLine(std::string_view line, int64_t nowNs, std::string& out) {
    if (IsClockLine(line)) {
        lastClock_.assign(line.substr(2, 13));
        return;
    }
    // The shortest valid line is six characters, "<ID12>", with an empty message. Other lines are
    // dropped without being counted.
    if (line.size() < 6 || line.substr(0, 3) != "<ID" || line[5] != '>') return;
    ++lines_;
    const BoardId id{line[3], line[4]};
    const std::string_view message = line.substr(6);
    if (id == BoardId{'0', '0'}) {
        ++broadcast_.lines;
        Take(broadcast_, message);
        return;
    }
    Board* board = Find(id);
    if (!board) return;
    ++board->lines;
    // A line ignored this way counts as received by the board, but its message is not taken and no
    // answer is queued.
    if (board->failLeft > 0) {
        --board->failLeft;
        return;
    }
    Take(*board, message);
    const Behaviour& b = board->behaviour;
    if (b.never) return;
    if (b.lateMs > 0) {
        // Chatter is timed from the first pending answer; lines that arrive while one is pending
        // do not restart it. The delay is fixed per board, so appending keeps dues in time order
        // as long as nowNs does not go back.
        if (board->dues.empty()) board->nextChatterNs = nowNs + b.chatterMs * kNsPerMs;
        board->dues.push_back(nowNs + b.lateMs * kNsPerMs);
        return;
    }
    Answer(*board, out);
}

void BoardLine::Take(Board& board, std::string_view message) {
    // A repeated message does not call onChange_ again. The received flag lets a first message
    // that is empty still count as a change.
    if (board.received && board.message == message) return;
    board.received = true;
    board.message.assign(message);
    if (onChange_) onChange_(board);
}

void BoardLine::Answer(Board& board, std::string& out) {
    const Behaviour& b = board.behaviour;
    if (b.garbage) out += kGarbageBefore;
    out += "<ID";
    out += board.id[0];
    out += board.id[1];
    out += '>';
    if (!b.noCrLf) out += "\r\n";
    if (b.garbage) out += kGarbageAfter;
    ++board.answers;
    ++answers_;
}

void BoardLine::RunDue(int64_t nowNs, std::string& out) {
    // Events of different boards go out in time order; chatter comes strictly
    // before the answer it waits for.
    while (true) {
        int64_t best = kNever;
        Board* which = nullptr;
        bool chatter = false;
        for (size_t i : lateBoards_) {
            Board& b = boards_[i];
            if (b.dues.empty()) continue;
            const int64_t due = b.dues.front();
            // With lateMs 100 and chatterMs 50, a line at 0 gives '*' at 50 and the answer at 100;
            // the chatter also due at 100 is not sent. Zero chatterMs must be skipped, as its time
            // would never advance.
            if (b.behaviour.chatterMs > 0 && b.nextChatterNs < due && b.nextChatterNs < best) {
                best = b.nextChatterNs;
                which = &b;
                chatter = true;
            }
            if (due < best) {
                best = due;
                which = &b;
                chatter = false;
            }
        }
        if (!which || best > nowNs) return;
        if (chatter) {
            out += '*';
            which->nextChatterNs += which->behaviour.chatterMs * kNsPerMs;
        } else {
            which->dues.pop_front();
            Answer(*which, out);
        }
    }
}

int64_t BoardLine::NextDueNs() const {
    int64_t best = kNever;
    for (size_t i : lateBoards_) {
        const Board& b = boards_[i];
        if (b.dues.empty()) continue;
        best = std::min(best, b.dues.front());
        if (b.behaviour.chatterMs > 0) best = std::min(best, b.nextChatterNs);
    }
    return best;
}

bool BoardLine::HasPending() const {
    return std::any_of(lateBoards_.begin(), lateBoards_.end(),
                       [&](size_t i) { return !boards_[i].dues.empty(); });
}

std::vector<const Board*> BoardLine::Sorted() const {
    std::vector<const Board*> all;
    all.reserve(boards_.size() + 1);
    if (broadcast_.received) all.push_back(&broadcast_);
    for (const auto& b : boards_) all.push_back(&b);
    // The broadcast entry stays outside the sort, since an id with bytes below '0' would otherwise
    // come before it.
    std::sort(all.begin() + (broadcast_.received ? 1 : 0), all.end(),
              [](const Board* a, const Board* b) { return Key(a->id) < Key(b->id); });
    return all;
}

}  // namespace qb::board

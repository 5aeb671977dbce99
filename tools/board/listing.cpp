#include "tools/board/listing.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/escape.h"
#include "tools/board/timebase.h"

namespace qb::board {
namespace {

constexpr int64_t kRedrawNs = 100 * kNsPerMs;   // at most ten redraws a second
constexpr size_t kMaxPending = 1 << 20;         // listing output waiting to be written
constexpr size_t kWriteChunk = 4096;            // fits the room poll() promises on a pipe

// A terminal line cut to the width so that nothing wraps and the live area
// keeps the number of lines it was drawn with.
std::string Fit(const std::string& text, size_t width) {
    if (text.size() <= width) return text;
    if (width <= 3) return text.substr(0, width);
    return text.substr(0, width - 3) + "...";
}

}  // namespace

Listing::Listing(int fd, bool enabled, bool live)
    : fd_(fd), enabled_(enabled), live_(enabled && live), dirty_(live_) {}

std::string Listing::Entry(const Board& board) {
    std::string line = "Board ";
    AppendEscaped(line, std::string_view(board.id.data(), 2), false);
    line += board.broadcast ? " (all): " : ": ";
    if (board.received) {
        AppendEscaped(line, board.message, false);
    } else {
        line += "(nothing received)";
    }
    return line;
}

void Listing::Append(const std::string& text) {
    if (fd_ < 0) return;
    if (pos_ == pending_.size()) {
        pending_.clear();
        pos_ = 0;
    }
    if (pending_.size() - pos_ + text.size() > kMaxPending) {
        ++dropped_;
        return;
    }
    if (dropped_ > 0) {
        pending_ += "(" + std::to_string(dropped_) + " listing lines dropped: standard error was blocked)\n";
        dropped_ = 0;
    }
    pending_ += text;
}

void Listing::Changed(const Board& board) {
    if (!enabled_) return;
    if (live_) {
        dirty_ = true;
        return;
    }
    Append(Entry(board) + "\n");
}

int64_t Listing::NextRedrawNs() const {
    if (!dirty_ || fd_ < 0 || held_) return kNever;
    return lastDrawNs_ == 0 ? 0 : lastDrawNs_ + kRedrawNs;
}

void Listing::EraseLiveArea() {
    if (drawnLines_ > 0) Append("\r\033[" + std::to_string(drawnLines_) + "F\033[J");
    drawnLines_ = 0;
}

void Listing::Redraw(int64_t nowNs, const BoardLine& boards, const std::string& header) {
    if (!live_ || fd_ < 0 || held_) return;
    // Skip a frame while the terminal still has the last one to take.
    if (WantsWrite()) {
        lastDrawNs_ = nowNs;
        return;
    }
    winsize ws{};
    size_t width = 80;
    size_t rows = 24;
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        width = ws.ws_col;
        rows = ws.ws_row > 0 ? ws.ws_row : rows;
    }
    width = width > 1 ? width - 1 : 1;
    const size_t maxLines = rows > 3 ? rows - 1 : 2;

    std::string frame;
    EraseLiveArea();
    std::vector<std::string> lines{header};
    const auto all = boards.Sorted();
    for (size_t i = 0; i < all.size(); ++i) {
        if (lines.size() + 1 == maxLines && i + 1 < all.size()) {
            lines.push_back("... and " + std::to_string(all.size() - i) + " more boards");
            break;
        }
        lines.push_back(Entry(*all[i]));
    }
    if (all.empty()) lines.push_back("(no board has received anything yet)");
    for (const auto& l : lines) {
        frame += Fit(l, width);
        frame += '\n';
    }
    Append(frame);
    drawnLines_ = int(lines.size());
    dirty_ = false;
    lastDrawNs_ = nowNs;
}

void Listing::Note(const std::string& text) {
    if (live_) {
        EraseLiveArea();
        dirty_ = true;
    }
    Append("quillbeam-board: " + text + "\n");
}

std::string Listing::Plain(const char* heading, const BoardLine& boards) const {
    std::string text = heading;
    const auto all = boards.Sorted();
    for (const Board* b : all) text += Entry(*b) + "\n";
    if (all.empty()) text += "(no board has received anything)\n";
    return text;
}

void Listing::FollowForeground() {
    const pid_t group = fd_ >= 0 ? tcgetpgrp(fd_) : -1;  // -1 as well when fd_ is no terminal
    const bool background = group > 0 && group != getpgrp();
    if (background == held_) return;
    held_ = background;
    if (held_) {
        // The program draws over the live area now: it is no longer ours to erase.
        drawnLines_ = 0;
    } else {
        dirty_ = live_;  // drawn afresh below whatever the terminal shows now
    }
}

void Listing::Show(const BoardLine& boards) {
    if (live_ && !held_) {
        EraseLiveArea();
        dirty_ = true;
    }
    Append(Plain("Listing:\n", boards));
    asked_ = true;
}

void Listing::Final(const BoardLine& boards) {
    held_ = false;  // the end: everything held back goes out now
    if (enabled_) {
        if (live_) EraseLiveArea();
        Append(Plain("Final listing:\n", boards));
    }
    const int64_t deadline = MonoNs() + 2000 * kNsPerMs;
    while (WantsWrite()) {
        const int64_t left = deadline - MonoNs();
        if (left <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, int(left / kNsPerMs) + 1) < 0 && errno != EINTR) break;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (p.revents & POLLOUT) Pump();
    }
}

void Listing::Pump() {
    if (pos_ == pending_.size()) asked_ = false;
    while (WantsWrite()) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) {
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
            return;
        }
        const size_t n = std::min(kWriteChunk, pending_.size() - pos_);
        const ssize_t w = ::write(fd_, pending_.data() + pos_, n);
        if (w > 0) {
            pos_ += size_t(w);
            if (pos_ == pending_.size()) asked_ = false;
            continue;
        }
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) return;
        break;
    }
    if (WantsWrite()) {
        // Nobody reads standard error any more: stop writing to it.
        fd_ = -1;
        pending_.clear();
        pos_ = 0;
    }
}

}  // namespace qb::board

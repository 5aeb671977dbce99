#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files/internal.h"

namespace qb::files::internal {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kCtrlZ = '\x1a';
// Order of the cached searches in next_.
constexpr char kSpecial[3] = {kCr, kNul, kCtrlZ};

std::size_t gBlockSize = kDefaultBlockSize;

}  // namespace

void SetBlockSize(std::size_t bytes) { gBlockSize = bytes == 0 ? kDefaultBlockSize : bytes; }
std::size_t BlockSize() { return gBlockSize; }

LineReader::LineReader(int fd, int64_t limit, std::size_t blockSize)
    : fd_(fd), unreadLimit_(limit), buf_(new char[blockSize]), cap_(blockSize) {}

LineReader::~LineReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineReader::Fill() {
    if (eof_) return false;
    if (unreadLimit_ <= 0) {
        eof_ = true;
        return false;
    }
    // The used-up block moves behind us: the position stays where it was.
    blockStart_ += static_cast<int64_t>(len_);
    len_ = 0;
    pos_ = 0;
    next_[0] = next_[1] = next_[2] = -1;
    std::size_t want = std::min<std::size_t>(cap_, static_cast<std::size_t>(unreadLimit_));
    ssize_t n;
    do {
        n = ::read(fd_, buf_.get(), want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw Error(kErrDeviceIOError, std::strerror(errno));
    if (n == 0) {  // the file shrank since it was opened
        eof_ = true;
        endedShort_ = true;
        return false;
    }
    len_ = static_cast<std::size_t>(n);
    unreadLimit_ -= n;
    return true;
}

std::size_t LineReader::Next(int which) {
    std::ptrdiff_t& cached = next_[which];
    if (cached < static_cast<std::ptrdiff_t>(pos_)) {
        const void* hit = std::memchr(buf_.get() + pos_, kSpecial[which], len_ - pos_);
        cached = hit ? static_cast<const char*>(hit) - buf_.get()
                     : static_cast<std::ptrdiff_t>(len_);
    }
    return static_cast<std::size_t>(cached);
}

void LineReader::SkipNulRun() {
    while (HaveByte()) {
        const char* p = buf_.get() + pos_;
        const char* end = buf_.get() + len_;
        while (p < end && *p == kNul) ++p;
        pos_ = static_cast<std::size_t>(p - buf_.get());
        if (p < end) return;
    }
}

bool LineReader::LfOnlyAtStart() {
    if (blockStart_ == 0 && len_ == 0 && !Fill()) return false;
    if (blockStart_ != 0) return false;  // the first block has gone
    return std::memchr(buf_.get(), kLf, len_) != nullptr && std::memchr(buf_.get(), kCr, len_) == nullptr;
}

bool LineReader::AtEnd() {
    SkipNuls();
    return !HaveByte() || buf_[pos_] == kCtrlZ;
}

bool LineReader::ReadLine(std::string& line) {
    line.clear();
    if (AtEnd()) return false;
    for (;;) {
        if (!HaveByte()) {
            // The last line needs no line end, unless the file was to go on.
            if (!endedShort_) break;
            line.clear();
            return false;
        }
        std::size_t stop = std::min({Next(0), Next(1), Next(2)});
        if (line.size() < kMaxLineLength) {
            std::size_t take = std::min(stop - pos_, kMaxLineLength - line.size());
            line.append(buf_.get() + pos_, take);
        }
        pos_ = stop;
        if (stop == len_) continue;
        char c = buf_[stop];
        if (c == kNul) {
            ++pos_;
            continue;
        }
        if (c == kCtrlZ) break;  // left unread: it ends the file
        // CR: an LF right after it (NULs between do not count) belongs to
        // the line end, even when it starts the next block.
        ++pos_;
        SkipNuls();
        if (HaveByte() && buf_[pos_] == kLf) ++pos_;
        break;
    }
    SkipNuls();
    return true;
}

std::size_t LineReader::SkipLinesNotStarting(const LineStart& start) {
    const std::size_t need = start.MinLength();
    const char first = start.prefix.empty() ? start.mark : start.prefix[0];
    std::size_t skipped = 0;
    while (!AtEnd()) {
        std::size_t cr = Next(0);
        if (cr == len_ || Next(2) < cr) break;  // the line goes on, or the file ends in it
        if (start.prefix.empty() || buf_[pos_] == first) {
            // Its first bytes decide, unless a NUL among them would be
            // dropped and change them: then ReadLine decides.
            if (Next(1) < std::min(cr, pos_ + need)) break;
            if (start.Matches(std::string_view(buf_.get() + pos_, cr - pos_))) break;  // one to read
        }
        // The same line end as ReadLine's: CR, then an LF after any NULs.
        pos_ = cr + 1;
        SkipNuls();
        if (HaveByte() && buf_[pos_] == kLf) ++pos_;
        SkipNuls();
        ++skipped;
    }
    return skipped;
}

}  // namespace qb::files::internal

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
// The cached searches in next_: the line end of the reading (CR, or LF for
// a file with LF line ends), NUL, Ctrl-Z.
constexpr char kSpecialCr[3] = {kCr, kNul, kCtrlZ};
constexpr char kSpecialLf[3] = {kLf, kNul, kCtrlZ};

// A block with an LF and no CR is a Linux text file.
LineEnds LineEndsOfBlock(const char* bytes, std::size_t n) {
    bool lf = std::memchr(bytes, kLf, n) != nullptr;
    return lf && std::memchr(bytes, kCr, n) == nullptr ? LineEnds::Lf : LineEnds::CrLf;
}

std::size_t gBlockSize = kDefaultBlockSize;

}  // namespace

void SetBlockSize(std::size_t bytes) { gBlockSize = bytes == 0 ? kDefaultBlockSize : bytes; }
std::size_t BlockSize() { return gBlockSize; }

LineReader::LineReader(int fd, int64_t limit, std::size_t blockSize)
    : fd_(fd), unreadLimit_(limit), buf_(new char[blockSize]), cap_(blockSize), special_(kSpecialCr) {}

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
    const bool first = blockStart_ == 0 && !decided_;
    unreadLimit_ -= n;
    if (first) DecideLineEnds(static_cast<int64_t>(len_) + unreadLimit_);
    return true;
}

void LineReader::DecideLineEnds(int64_t fileLength) {
    decided_ = true;
    const std::size_t window =
        static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(kLineEndWindow), fileLength));
    if (len_ >= window) {
        lineEnds_ = LineEndsOfBlock(buf_.get(), window);
    } else {
        // Blocks smaller than the window (tests only): the window is looked
        // at on its own, so the reading does not depend on the block size.
        std::unique_ptr<char[]> head(new char[window]);
        ssize_t n;
        do {
            n = ::pread(fd_, head.get(), window, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw Error(kErrDeviceIOError, std::strerror(errno));
        lineEnds_ = LineEndsOfBlock(head.get(), static_cast<std::size_t>(n));
    }
    if (lineEnds_ == LineEnds::Lf) special_ = kSpecialLf;
}

std::size_t LineReader::Next(int which) {
    std::ptrdiff_t& cached = next_[which];
    if (cached < static_cast<std::ptrdiff_t>(pos_)) {
        const void* hit = std::memchr(buf_.get() + pos_, special_[which], len_ - pos_);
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

LineEnds LineReader::Reading() {
    if (!decided_) HaveByte();
    return lineEnds_;
}

bool LineReader::AtEnd() {
    SkipNuls();
    return !HaveByte() || buf_[pos_] == kCtrlZ;
}

bool LineReader::ReadLine(std::string& line) {
    line.clear();
    lastLine_ = LineFacts{};
    if (AtEnd()) return false;
    bool crLast = false;  // the last byte of the line, NULs aside, is a CR
    // LF reading: a CR right before the LF (NULs between do not count), or
    // at the end of the file (cut inside its CR LF, or a Ctrl-Z), belongs to the line
    // end. It is in the line unless the line was cut before it.
    auto dropLineEndCr = [&] {
        if (lineEnds_ != LineEnds::Lf || !crLast) return;
        if (lastLine_.length <= static_cast<int64_t>(kMaxLineLength)) line.pop_back();
        --lastLine_.length;
    };
    for (;;) {
        if (!HaveByte()) {
            // The last line needs no line end, unless the file was to go on.
            if (!endedShort_) {
                dropLineEndCr();
                break;
            }
            line.clear();
            lastLine_ = LineFacts{};
            return false;
        }
        std::size_t stop = std::min({Next(0), Next(1), Next(2)});
        if (stop > pos_) {
            std::size_t n = stop - pos_;
            if (line.size() < kMaxLineLength)
                line.append(buf_.get() + pos_, std::min(n, kMaxLineLength - line.size()));
            lastLine_.length += static_cast<int64_t>(n);
            crLast = buf_[stop - 1] == kCr;
        }
        pos_ = stop;
        if (stop == len_) continue;
        char c = buf_[stop];
        if (c == kNul) {
            ++pos_;
            ++lastLine_.nulsDropped;
            continue;
        }
        if (c == kCtrlZ) {  // left unread: it ends the file
            dropLineEndCr();
            break;
        }
        ++pos_;
        lastLine_.lineEnd = true;
        if (lineEnds_ == LineEnds::Lf) {
            dropLineEndCr();
            break;
        }
        // CR: an LF right after it (NULs between do not count) belongs to
        // the line end, even when it starts the next block.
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
        std::size_t end = Next(0);  // CR, or LF in the LF reading
        if (end == len_ || Next(2) < end) break;  // the line goes on, or the file ends in it
        if (start.prefix.empty() || buf_[pos_] == first) {
            // Its first bytes decide, unless a NUL among them would be
            // dropped and change them: then ReadLine decides.
            if (Next(1) < std::min(end, pos_ + need)) break;
            std::size_t textEnd = end;
            if (lineEnds_ == LineEnds::Lf && textEnd > pos_ && buf_[textEnd - 1] == kCr) --textEnd;
            if (start.Matches(std::string_view(buf_.get() + pos_, textEnd - pos_))) break;  // one to read
        }
        // The same line end as ReadLine's: LF, or CR and then an LF after any NULs.
        pos_ = end + 1;
        if (lineEnds_ == LineEnds::CrLf) {
            SkipNuls();
            if (HaveByte() && buf_[pos_] == kLf) ++pos_;
        }
        SkipNuls();
        ++skipped;
    }
    return skipped;
}

}  // namespace qb::files::internal

// Internals of the file channels shared by their sources and their tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qb::files::internal {

constexpr std::size_t kDefaultBlockSize = 64 * 1024;
// The bytes at the start of a file that decide its line ends: the first block
// as the reader reads it by default.
constexpr std::size_t kLineEndWindow = kDefaultBlockSize;

// Size of the read() blocks of channels opened from now on; 0 restores the
// default. Tests use small blocks to put line ends across block boundaries.
void SetBlockSize(std::size_t bytes);
std::size_t BlockSize();

// Streams the lines of an open descriptor by the message-file rules (see
// platform/files.h). Memory: one block plus the caller's line.
//
// Invariants: buf_[pos_, len_) holds the unread bytes of the current block,
// whose first byte is at file offset blockStart_; at most `limit` bytes of the
// file are ever read, so the position never passes limit + 1.
class LineReader {
public:
    // Takes ownership of fd. `limit` is the file's length at open.
    LineReader(int fd, int64_t limit, std::size_t blockSize);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line into `line` (cleared first; at most kMaxLineLength bytes
    // kept). False, with `line` empty, when no line is left, and when the
    // line runs into an end the file reached before `limit` (EndedShort):
    // a line cut by a shrinking file is not handed out.
    bool ReadLine(std::string& line);
    bool AtEnd();
    // Consumes whole lines that do not begin as `start` says while each
    // one's line end lies in the current block and no Ctrl-Z comes first;
    // returns how many. Whatever it leaves is read by ReadLine by the usual
    // rules.
    std::size_t SkipLinesNotStarting(const LineStart& start);
    // The reading of the file's line ends, decided by its first kLineEndWindow
    // bytes (reads the first block if nothing was read yet).
    LineEnds Reading();
    // What the last ReadLine met in its line.
    const LineFacts& LastLine() const { return lastLine_; }
    // 1-based position of the next unread byte.
    int64_t Position() const { return blockStart_ + static_cast<int64_t>(pos_) + 1; }
    // The file gave out before `limit` bytes: it shrank since it was opened.
    bool EndedShort() const { return endedShort_; }

private:
    // Reads the next block once the current one is used up; false at the end.
    bool Fill();
    // True when an unread byte is available (reading a block if needed).
    bool HaveByte() { return pos_ < len_ || Fill(); }
    // Drops NUL bytes up to the next other byte or the end of the file.
    void SkipNuls() {
        if (pos_ < len_ && buf_[pos_] != '\0') return;  // the usual case
        SkipNulRun();
    }
    void SkipNulRun();
    // Offset in the block of the next `byte` at or after pos_, len_ if none.
    std::size_t Next(int which);
    // Picks the reading from the first block, right after it was read.
    void DecideLineEnds(int64_t fileLength);

    int fd_;
    int64_t unreadLimit_;      // bytes the file may still give
    std::unique_ptr<char[]> buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
    int64_t blockStart_ = 0;
    bool eof_ = false;
    bool endedShort_ = false;  // eof_ came before unreadLimit_ reached 0
    // Cached results of the memchr searches for the line end, NUL and Ctrl-Z
    // in the current block; a cached offset is valid while it is >= pos_.
    std::ptrdiff_t next_[3] = {-1, -1, -1};
    const char* special_;  // the three bytes searched for
    bool decided_ = false;
    LineEnds lineEnds_ = LineEnds::CrLf;
    LineFacts lastLine_;
};

// Which mount table entries count as drives (device, mount point and type
// as /proc/self/mounts gives them, the mount point already unescaped).
bool IsDriveMount(std::string_view device, std::string_view mountPoint,
                  std::string_view type);

// Drives() over the text of a mount table.
std::vector<std::string> DrivesFromMounts(std::string_view mountsText);

// Byte-wise equality and ordering of names without regard to ASCII case.
bool EqualsFolded(std::string_view a, std::string_view b);
bool NameLess(std::string_view a, std::string_view b);

}  // namespace qb::files::internal

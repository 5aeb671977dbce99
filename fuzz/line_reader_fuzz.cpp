// The message-file reader (platform/files: ReadLine, SkipLinesNotStarting,
// AtEnd, Position) over a file holding the fuzz input, read in blocks of a
// size the input chooses so that every byte lands on a block boundary
// somewhere. Each line and each position must be what a plain reading of
// the line rules (platform/files.h) gives, in the reading the first 64 KiB
// choose (CR, or LF line ends for a file with an LF and no CR there),
// whatever the block size; skimming passes only lines that cannot be sent;
// no line is longer than kMaxLineLength or holds its reading's line end, a
// NUL or a Ctrl-Z; positions never go back.
//
// Input: byte 0 picks the block size, byte 1 the order of reads and skims,
// byte 2 may stretch the text by a run of about kMaxLineLength bytes (so
// overlong lines come up at all) or of about the 64 KiB that choose the
// reading; the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files/internal.h"

namespace {

namespace files = qb::files;
using qb::fuzz::Show;

constexpr int kChannel = 1;

struct Line {
    std::string text;
    int64_t positionAfter;  // 1-based position of the next unread byte after it
};

struct Reading {
    bool lf = false;  // LF line ends
    std::vector<Line> lines;
    int64_t endPosition = 0;
};

// The LF reading: an LF ends a line; a CR right before it, before a Ctrl-Z
// or before the end of the file (NULs aside) belongs to the line end.
Reading ReadLfLines(const std::string& b, Reading r) {
    std::size_t i = 0;
    auto skipNuls = [&] {
        while (i < b.size() && b[i] == '\0') ++i;
    };
    for (;;) {
        skipNuls();
        if (i == b.size() || b[i] == '\x1a') break;
        std::string line;
        std::size_t seen = 0;  // bytes of the line, NULs aside
        bool crLast = false;
        while (i < b.size() && b[i] != '\x1a') {
            const char c = b[i++];
            if (c == '\0') continue;
            if (c == '\n') break;
            ++seen;
            crLast = c == '\r';
            if (line.size() < files::kMaxLineLength) line += c;
        }
        if (crLast && seen <= files::kMaxLineLength) line.pop_back();
        skipNuls();
        r.lines.push_back({line, static_cast<int64_t>(i) + 1});
    }
    r.endPosition = static_cast<int64_t>(i) + 1;
    return r;
}

// The line rules read byte by byte, the way they are written down.
Reading ReadByTheRules(const std::string& b) {
    Reading r;
    const std::string head = b.substr(0, files::internal::kLineEndWindow);
    r.lf = head.find('\n') != std::string::npos && head.find('\r') == std::string::npos;
    if (r.lf) return ReadLfLines(b, r);
    std::size_t i = 0;
    auto skipNuls = [&] {
        while (i < b.size() && b[i] == '\0') ++i;
    };
    for (;;) {
        skipNuls();
        if (i == b.size() || b[i] == '\x1a') break;
        std::string line;
        while (i < b.size()) {
            const char c = b[i];
            if (c == '\x1a') break;  // ends the file, left unread
            ++i;
            if (c == '\0') continue;
            if (c == '\r') {
                skipNuls();
                if (i < b.size() && b[i] == '\n') ++i;
                break;
            }
            if (line.size() < files::kMaxLineLength) line += c;
        }
        skipNuls();
        r.lines.push_back({line, static_cast<int64_t>(i) + 1});
    }
    r.endPosition = static_cast<int64_t>(i) + 1;
    return r;
}

// The lines a transfer sends, as the reader is told to look for them.
constexpr files::LineStart kBoardLine{"<ID", 5, '>'};

// The same rule written out on its own, as the oracle.
bool Sendable(const std::string& line) {
    return line.size() >= 6 && line.compare(0, 3, "<ID") == 0 && line[5] == '>';
}

// One memory file for every input, opened by its /proc name.
int MemoryFile() {
    static const int fd = memfd_create("message", MFD_CLOEXEC);
    return fd;
}

std::string Stretch(std::string text, uint8_t how) {
    if ((how & 0x80) == 0) return text;
    const std::size_t at = text.size() * (how & 0x1f) / 0x1f;
    // 0x20: a run about as long as the bytes that choose the reading, so
    // that the end of those bytes falls near the end of the run.
    const std::size_t length =
        ((how & 0x20) ? files::internal::kLineEndWindow : files::kMaxLineLength) - 3 + (how & 7);
    text.insert(at, length, (how & 0x40) ? '<' : 'x');
    return text;
}

void Check(const std::string& file, std::size_t blockSize, uint8_t plan) {
    const Reading want = ReadByTheRules(file);
    const std::string about = Show(file.size() > 200 ? file.substr(0, 200) + "..." : file) + " (" +
                              std::to_string(file.size()) + " bytes, blocks of " + std::to_string(blockSize) +
                              ", plan " + std::to_string(plan) + ")";
    files::internal::SetBlockSize(blockSize);
    files::OpenInput("/proc/self/fd/" + std::to_string(MemoryFile()), kChannel);
    FUZZ_CHECK(files::Length(kChannel) == static_cast<int64_t>(file.size()), about);

    int64_t last = 0;
    auto position = [&] {
        const int64_t p = files::Position(kChannel);
        FUZZ_CHECK(p >= last && p >= 1 && p <= static_cast<int64_t>(file.size()) + 1,
                   about + ": position " + std::to_string(p) + " after " + std::to_string(last));
        last = p;
        return p;
    };
    FUZZ_CHECK(position() == 1, about);
    FUZZ_CHECK((files::LineEndsOf(kChannel) == files::LineEnds::Lf) == want.lf, about + ": the reading");

    std::size_t next = 0;  // the next line of `want`
    std::string line;
    for (unsigned step = 0;; ++step) {
        const bool atEnd = files::AtEnd(kChannel);
        position();
        FUZZ_CHECK(atEnd == (next == want.lines.size()),
                   about + ": at the end " + std::to_string(atEnd) + " before line " + std::to_string(next));
        if (atEnd) break;
        if ((plan >> (step % 8)) & 1) {
            const int64_t skipped = files::SkipLinesNotStarting(kChannel, kBoardLine);
            FUZZ_CHECK(skipped >= 0 && next + static_cast<std::size_t>(skipped) <= want.lines.size(), about);
            for (int64_t k = 0; k < skipped; ++k, ++next)
                FUZZ_CHECK(!Sendable(want.lines[next].text),
                           about + ": skimmed sendable line " + std::to_string(next));
            if (skipped > 0) {
                FUZZ_CHECK(position() == want.lines[next - 1].positionAfter, about + ": after skimming");
                continue;
            }
        }
        files::ReadLine(kChannel, line);
        const std::string where = about + ": line " + std::to_string(next) + " " + Show(line.substr(0, 80));
        FUZZ_CHECK(line.size() <= files::kMaxLineLength, where);
        FUZZ_CHECK(line.find_first_of(std::string(want.lf ? "\n" : "\r", 1) + std::string("\0\x1a", 2)) ==
                       std::string::npos,
                   where);
        FUZZ_CHECK(line == want.lines[next].text,
                   where + " instead of " + Show(want.lines[next].text.substr(0, 80)));
        FUZZ_CHECK(position() == want.lines[next].positionAfter, where);
        ++next;
    }
    FUZZ_CHECK(position() == want.endPosition, about + ": end position");
    int raised = 0;
    try {
        files::ReadLine(kChannel, line);
    } catch (const qb::Error& e) {
        raised = e.number();
    }
    FUZZ_CHECK(raised == qb::kErrInputPastEndOfFile, about + ": a read past the end");
    FUZZ_CHECK(position() == want.endPosition && files::AtEnd(kChannel),
               about + ": after a read past the end");
    files::Close(kChannel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::size_t kBlockSizes[8] = {0, 1, 2, 3, 5, 7, 64, 4096};  // 0: the default
    if (size < 3) return -1;  // not kept in the corpus
    const std::string file = Stretch(std::string(reinterpret_cast<const char*>(data) + 3, size - 3), data[2]);
    const int fd = MemoryFile();
    FUZZ_CHECK(fd >= 0 && ftruncate(fd, 0) == 0, std::string("memory file"));
    FUZZ_CHECK(pwrite(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()),
               std::string("memory file"));
    std::size_t blockSize = kBlockSizes[data[0] & 7];
    // A long file read a byte at a time would slow the run down for nothing new.
    if (file.size() > 8192 && blockSize != 0 && blockSize < 64) blockSize = 64;
    try {
        Check(file, blockSize, data[1]);
    } catch (const qb::Error& e) {
        FUZZ_CHECK(false, std::string("raised ") + e.what() + " " + e.detail());
    }
    files::internal::SetBlockSize(0);
    return 0;
}

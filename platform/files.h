// File channels: message files read line by line under numbered channels.
//
// Line rules of a message file:
//   - CR ends a line; an LF right after it belongs to the line end;
//   - a lone LF stays in the line as a character;
//   - NUL bytes are dropped;
//   - Ctrl-Z (0x1A) ends the file: nothing after it is read;
//   - the last line needs no line end.
// A file whose first 64 KiB (the whole file when shorter) hold an LF and no
// CR was written on Linux: it is read with LF line ends throughout instead.
// An LF ends a line there and a CR right before it (or right before the end
// of the file or a Ctrl-Z) belongs to the line end; any other CR stays in the line; NUL and
// Ctrl-Z as above. Every other file
// keeps the rules above byte for byte. The choice costs no read beyond the
// first block.
// Reading is streamed in large blocks; memory stays constant for any file size
// and line length (a line is kept up to kMaxLineLength bytes, the rest of an
// overlong line is consumed and dropped).
//
// Errors (qb::Error): 53 file not found, 76 path not found, 64 malformed
// name (empty, holding a NUL byte, too long), 70 no permission, 75 the name is
// a directory or something else that is not a regular file, 55 channel
// already in use, 52 channel not open or channel number out of range,
// 62 read past the end of the file, 57 the file could not be read.
//
// Channels are numbered 1 to kMaxChannel; they are separate from the serial
// service's channels. One thread uses them (no locking).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace qb::files {

namespace internal {
class LineReader;
}

constexpr std::size_t kMaxLineLength = 32767;
constexpr int kMaxChannel = 255;

// "Path/File access error": a directory, device or pipe named as the file.
using ::qb::kErrPathFileAccess;

// Open `path` for input on `channel`. A path that does not exist as typed is
// resolved component by component without regard to letter case (an exact
// match wins), so "MSGS/HELLO.MSG" finds msgs/Hello.msg.
void OpenInput(std::string_view path, int channel);

// The next line, without its line end. Raises 62 when no line is left (the
// first read of an empty file included), a line cut by a shrinking file
// included (see EndedShort).
std::string ReadLine(int channel);

// The same into `line`, whose capacity is reused: a loop over a large file
// makes no allocation per line. Where the file has ended short, the line
// that ran into that end is only a piece of what the file held: it returns
// false with `line` empty instead, as it does for every read after such an
// end. Raises 62 when the file is whole and no line is left.
bool ReadLine(int channel, std::string& line);

// Length of the file in bytes, taken when it was opened.
int64_t Length(int channel);

// 1-based position of the next unread byte (N + 1 after the last byte of an
// N-byte file). Reading never goes past a Ctrl-Z: after the line it ends,
// the position is that of the Ctrl-Z itself. NUL bytes after a line end are
// skipped with it, so trailing NULs do not hold the position back.
int64_t Position(int channel);

// True when no further line can be read (ReadLine would raise 62, or give
// false where the file ended short).
bool AtEnd(int channel);

// True once reading has found the file shorter than its length at open (it
// was cut while being read): the reader stops there. Position() - 1 is then
// the number of bytes the file gave.
bool EndedShort(int channel);

// How a line a reader is looking for begins: `prefix`, and the byte `mark`
// at offset `markAt` (the line is at least markAt + 1 bytes long).
struct LineStart {
    std::string_view prefix;
    std::size_t markAt = 0;
    char mark = 0;

    constexpr std::size_t MinLength() const { return prefix.size() > markAt ? prefix.size() : markAt + 1; }
    constexpr bool Matches(std::string_view line) const {
        return line.size() >= MinLength() && line.substr(0, prefix.size()) == prefix && line[markAt] == mark;
    }
};

// Skims past the lines ahead that do not begin as `start` says, as far as
// the block in memory reaches; returns how many it consumed (0: read the
// next line with ReadLine). A transfer uses it to read through long
// stretches of text for no board at the speed of a memory scan.
int64_t SkipLinesNotStarting(int channel, const LineStart& start);

// How a file's lines end: the rules of the message files (CR, or CR LF), or
// LF line ends throughout for a file written on Linux.
enum class LineEnds { CrLf, Lf };

// The reading of this file, from its first block (read now when nothing
// has been read yet).
LineEnds LineEndsOf(int channel);

// What the last ReadLine met in the line it gave: its length in the file
// before any cut (NULs and the line end not counted), the NUL bytes dropped
// from it, and whether a line end ended it (not the end of the file or a
// Ctrl-Z).
struct LineFacts {
    int64_t length = 0;
    int64_t nulsDropped = 0;
    bool lineEnd = false;
};
LineFacts LastLineFacts(int channel);

// An open message file, read line by line by the rules above; closed when
// the object goes. The channels below are numbered slots of these objects.
class InputFile {
public:
    // Opens `path` for input, resolved as OpenInput resolves it. Raises 53,
    // 76, 64, 70 or 75 as OpenInput does (55 and 52 are the channels').
    explicit InputFile(std::string_view path);
    ~InputFile();
    InputFile(InputFile&&) noexcept;
    InputFile& operator=(InputFile&&) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // As the channel functions of the same names below.
    bool ReadLine(std::string& line);
    int64_t Length() const { return length_; }
    int64_t Position() const;
    bool AtEnd();
    bool EndedShort() const;
    int64_t SkipLinesNotStarting(const LineStart& start);
    LineEnds Reading();
    LineFacts LastLineFacts() const;

private:
    std::unique_ptr<internal::LineReader> reader_;
    int64_t length_ = 0;
};

// Close one channel / every file channel; a channel not open is ignored.
void Close(int channel);
void CloseAll();

bool IsOpen(int channel);

// The path as it will be opened: case-insensitive resolution applied where the
// exact path does not exist. Raises 53, 76, 64 like OpenInput.
std::string ResolvePath(std::string_view path);

// --- Directory listings for the file chooser -------------------------------

// Names are sorted without regard to letter case (ASCII), ties broken by byte
// order, so "a.msg" < "B.MSG" < "c.msg". An empty `dir` is the current
// directory.

// Mount points of real file systems from /proc/self/mounts, sorted ("/"
// first, always present); every entry is an existing directory. Kernel and
// runtime file systems (proc, sysfs, cgroup, devpts, anything under /proc,
// /sys, /dev and /run except /run/media) are left out.
std::vector<std::string> Drives();

// Subdirectory names of `dir`, symbolic links to directories included, names
// beginning with "." left out, sorted. Raises 76 when `dir` cannot be listed.
std::vector<std::string> ListDirectories(std::string_view dir);

// Regular files of `dir` (symbolic links followed; names beginning with "."
// left out) whose names match `pattern`, sorted. Raises 76.
std::vector<std::string> ListFiles(std::string_view dir, std::string_view pattern);

// Pattern match used by ListFiles: "*" any run of characters, "?" exactly
// one, letter case (ASCII) ignored. As on the PC, a pattern ending in ".*"
// also matches a name without a dot ("*.*" matches every name), and one
// ending in "." matches a name without a dot by its stem ("*." matches
// "README"). An empty pattern matches every name.
bool MatchesPattern(std::string_view name, std::string_view pattern);


// --- Files written whole ----------------------------------------------------

// Proves that ReplaceFile may replace `path`: what stands there is a regular
// file other than `keep` (the message file; "" for none), or nothing, and a
// file can be created in its folder (the current directory for a bare name),
// which a hidden scratch file made there and removed again shows. Raises 75
// for a symbolic link, a folder, a FIFO or a device at `path` (a rename would
// put a file in its place) and for `keep` itself, 76 when the folder does not
// exist or is not a folder, 70 when it cannot be written; the detail names
// the path as given and the reason. `what` names the file in the detail
// ("metrics file").
void CheckReplaceable(const std::string& path, const char* what, const std::string& keep = "");

// Replaces the file at `path` with `content` so that a reader sees either the
// old file or the new one whole, never a part: a scratch file in the same
// folder is written, flushed to the disk and renamed over `path`, and the
// folder is flushed too. The new file is readable by everyone (0644), as a
// collector running as another user needs. Raises 75, 76 or 70 as
// CheckReplaceable does (something else may have taken the path since), 57
// when writing fails (a full disk), with the reason in the detail; the
// scratch file is removed then.
void ReplaceFile(const std::string& path, std::string_view content, const char* what);

}  // namespace qb::files

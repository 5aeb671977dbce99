// File channels: message files read line by line under numbered channels.
//
// Line rules of a message file:
//   - CR ends a line; an LF right after it belongs to the line end;
//   - a lone LF stays in the line as a character;
//   - NUL bytes are dropped;
//   - Ctrl-Z (0x1A) ends the file: nothing after it is read;
//   - the last line needs no line end.
// Reading is streamed in large blocks; memory stays constant for any file size
// and line length (a line is kept up to kMaxLineLength bytes, the rest of an
// overlong line is consumed and dropped).
//
// Errors (qb::Error): 53 file not found, 76 path not found, 64 malformed
// name, 70 no permission, 55 channel already in use, 52 channel not open,
// 62 read past the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::files {

constexpr std::size_t kMaxLineLength = 32767;

// Open `path` for input on `channel`. A path that does not exist as typed is
// resolved component by component without regard to letter case (an exact
// match wins), so "MSGS/HELLO.MSG" finds msgs/Hello.msg.
void OpenInput(std::string_view path, int channel);

// The next line, without its line end.
std::string ReadLine(int channel);

// Length of the file in bytes, taken when it was opened.
int64_t Length(int channel);

// 1-based position of the next unread byte (N + 1 after the last byte of an
// N-byte file).
int64_t Position(int channel);

// True when no further line can be read.
bool AtEnd(int channel);

// Close one channel / every file channel; a channel not open is ignored.
void Close(int channel);
void CloseAll();

bool IsOpen(int channel);

// The path as it will be opened: case-insensitive resolution applied where the
// exact path does not exist. Raises 53, 76, 64 like OpenInput.
std::string ResolvePath(std::string_view path);

// --- Directory listings for the file chooser -------------------------------

// Mount points of real file systems, sorted ("/" first).
std::vector<std::string> Drives();

// Subdirectory names of `dir` (not dot entries), sorted by name. Raises 76
// when `dir` cannot be listed.
std::vector<std::string> ListDirectories(std::string_view dir);

// Regular, non-dot files of `dir` whose names match `pattern` ("*.MSG";
// "*" and "?" wildcards; letter case ignored), sorted by name. Raises 76.
std::vector<std::string> ListFiles(std::string_view dir, std::string_view pattern);

// Pattern match used by ListFiles.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace qb::files

// Every line of a message file as a transfer reads it, for the readers that
// look at a whole file before anything is sent: the check of --check and the
// encoding check of --encoding=utf-8.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/transfer_types.h"
#include "platform/files.h"

namespace qb {

// How a file's reading ended.
struct FileLinesEnd {
    files::LineEnds lineEnds = files::LineEnds::CrLf;
    int64_t lines = 0;             // lines read
    int64_t length = 0;            // the file's length at open
    int64_t afterCtrlZ = 0;        // bytes a Ctrl-Z left unread (0: none, or it was the last byte)
    int64_t ctrlZLine = 0;         // the line that Ctrl-Z stands in, when afterCtrlZ > 0
    bool endedShort = false;       // the file became shorter while it was read
};

// Calls `onLine(number, line, facts)` for each line (numbered from 1, cut at
// nothing but the reader's own limit) until it returns false or the file
// ends. Opens `path` and closes it again, whatever happens.
// Raises the file service's errors (53, 76, 75, 57, ...); an empty file is
// no error here: it has no lines.
FileLinesEnd ForEachLine(
    std::string_view path,
    const std::function<bool(int64_t, const std::string&, const files::LineFacts&)>& onLine);

// "CR LF" or "LF", as the reports name a reading.
const char* LineEndsName(files::LineEnds ends);

// The line made ready for the boards in place: UTF-8 text converted to code
// page 437 where the encoding asks for it, then cut to `maxLength`
// characters. False, with the line left as it was, where it cannot be
// converted. `scratch` keeps its capacity between calls.
bool LineForBoards(std::string& line, TextEncoding encoding, std::size_t maxLength, std::string& scratch);

// --encoding=utf-8: the first place of the file that is not UTF-8 or holds a
// character code page 437 cannot show, as the refusal a person reads:
// "signs.msg:3:12: \"€\" (U+20AC) has no code page 437 form" (`shownName`
// being the file name as typed). None when the whole file converts.
std::optional<std::string> EncodingRefusal(std::string_view path, std::string_view shownName);

}  // namespace qb

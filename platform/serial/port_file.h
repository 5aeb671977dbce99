// The text of a ports file (platform/serial.h: LoadPortFiles), read apart
// from the file so that any text can be checked the same way.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qb::serial {

// The entries ("COM1" -> device) of a ports file whose text is `text`; `name`
// names the file in errors. A malformed line raises 64 with
// "NAME:LINE: what is wrong" as its detail (lines counted from 1, a line
// being what ends at LF or at the end of the text).
std::map<std::string, std::string> ParsePortFile(std::string_view text, const std::string& name);

}  // namespace qb::serial

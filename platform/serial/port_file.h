// The text of a ports file (platform/serial.h: ReadPortFiles), read apart
// from the file so that any text can be checked the same way.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/serial.h"

namespace qb::serial {

// The entries ("COM1" -> device) of a ports file whose text is `text`; `name`
// names the file in errors. A malformed line raises 64 with
// "NAME:LINE: what is wrong" as its detail (lines counted from 1, a line
// being what ends at LF or at the end of the text).
std::map<std::string, std::string> ParsePortFile(std::string_view text, const std::string& name);

// The limits of a ports file, which names two ports: a file or a line longer
// than these is refused (64, naming the file) rather than read on.
constexpr std::size_t kMaxPortFileBytes = 64 * 1024;
constexpr std::size_t kMaxPortFileLine = 4 * 1024;

// Takes a ports file one line at a time, as it is read.
class PortFileParser {
public:
    explicit PortFileParser(std::string name) : name_(std::move(name)) {}
    // One line without its LF (a CR before it is dropped here).
    void Line(std::string_view raw);
    // "COM1" -> device, each network address parsed as the line was read.
    std::map<std::string, Device>& devices() { return devices_; }

private:
    std::string name_;
    int number_ = 0;
    std::map<std::string, int> seenOnLine_;
    std::map<std::string, Device> devices_;
};

}  // namespace qb::serial

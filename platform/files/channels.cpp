// File channels: the table of open message files under their numbers.
#include <array>
#include <memory>
#include <new>

#include "platform/errors.h"
#include "platform/files.h"

namespace qb::files {
namespace {

struct Channel {
    InputFile file;
    std::string line;  // reused by the ReadLine that returns a copy

    explicit Channel(InputFile opened) : file(std::move(opened)) {}
};

std::array<std::unique_ptr<Channel>, kMaxChannel + 1> gChannels;

bool ValidNumber(int channel) { return channel >= 1 && channel <= kMaxChannel; }

Channel& Get(int channel) {
    if (!ValidNumber(channel) || !gChannels[channel]) throw Error(kErrBadFileNameOrNumber);
    return *gChannels[channel];
}

}  // namespace

void OpenInput(std::string_view path, int channel) {
    if (!ValidNumber(channel)) throw Error(kErrBadFileNameOrNumber);
    if (gChannels[channel]) throw Error(kErrFileAlreadyOpen);
    InputFile file(path);
    try {
        gChannels[channel] = std::make_unique<Channel>(std::move(file));
    } catch (const std::bad_alloc&) {
        throw Error(kErrOutOfMemory);
    }
}

bool ReadLine(int channel, std::string& line) { return Get(channel).file.ReadLine(line); }

std::string ReadLine(int channel) {
    Channel& c = Get(channel);
    if (!c.file.ReadLine(c.line)) throw Error(kErrInputPastEndOfFile);
    return c.line;
}

int64_t Length(int channel) { return Get(channel).file.Length(); }

int64_t Position(int channel) { return Get(channel).file.Position(); }

bool AtEnd(int channel) { return Get(channel).file.AtEnd(); }

bool EndedShort(int channel) { return Get(channel).file.EndedShort(); }

int64_t SkipLinesNotStarting(int channel, const LineStart& start) {
    return Get(channel).file.SkipLinesNotStarting(start);
}

LineEnds LineEndsOf(int channel) { return Get(channel).file.Reading(); }

LineFacts LastLineFacts(int channel) { return Get(channel).file.LastLineFacts(); }

void Close(int channel) {
    if (ValidNumber(channel)) gChannels[channel].reset();
}

void CloseAll() {
    for (auto& c : gChannels) c.reset();
}

bool IsOpen(int channel) { return ValidNumber(channel) && gChannels[channel] != nullptr; }

}  // namespace qb::files

// File channels: the table of open message files and their opening.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files/internal.h"

namespace qb::files {
namespace {

struct Channel {
    internal::LineReader reader;
    int64_t length;
    std::string line;  // reused by the ReadLine that returns a copy

    Channel(int fd, int64_t len, std::size_t blockSize) : reader(fd, len, blockSize), length(len) {}
};

std::array<std::unique_ptr<Channel>, kMaxChannel + 1> gChannels;

bool ValidNumber(int channel) { return channel >= 1 && channel <= kMaxChannel; }

Channel& Get(int channel) {
    if (!ValidNumber(channel) || !gChannels[channel]) throw Error(kErrBadFileNameOrNumber);
    return *gChannels[channel];
}

// The error number for a failed open(2) or fstat(2).
int OpenErrorNumber(int err) {
    switch (err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES:
    case EPERM: return kErrPermissionDenied;
    case ENAMETOOLONG: return kErrBadFileName;
    case ENOMEM: return kErrOutOfMemory;
    case EIO: return kErrDeviceIOError;
    default: return kErrPathFileAccess;
    }
}

// Closes the descriptor unless it has been handed on.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace

void OpenInput(std::string_view path, int channel) {
    if (!ValidNumber(channel)) throw Error(kErrBadFileNameOrNumber);
    if (gChannels[channel]) throw Error(kErrFileAlreadyOpen);
    std::string resolved = ResolvePath(path);

    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    FdGuard fd{::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (fd.fd < 0) {
        int err = errno;
        throw Error(OpenErrorNumber(err), resolved + ": " + SystemText(err));
    }
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        int err = errno;
        throw Error(OpenErrorNumber(err), resolved + ": " + SystemText(err));
    }
    // Only regular files: a directory cannot be read as lines, and a device
    // or pipe has no length and may never end.
    if (!S_ISREG(st.st_mode)) {
        throw Error(kErrPathFileAccess,
                    resolved + (S_ISDIR(st.st_mode) ? ": is a directory" : ": not a regular file"));
    }
    int flags = ::fcntl(fd.fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK);
    ::posix_fadvise(fd.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    try {
        gChannels[channel] = std::make_unique<Channel>(fd.fd, static_cast<int64_t>(st.st_size),
                                                       internal::BlockSize());
    } catch (const std::bad_alloc&) {
        throw Error(kErrOutOfMemory);
    }
    fd.release();  // the reader owns it now
}

bool ReadLine(int channel, std::string& line) {
    internal::LineReader& reader = Get(channel).reader;
    if (reader.ReadLine(line)) return true;
    if (reader.EndedShort()) return false;
    throw Error(kErrInputPastEndOfFile);
}

std::string ReadLine(int channel) {
    Channel& c = Get(channel);
    if (!c.reader.ReadLine(c.line)) throw Error(kErrInputPastEndOfFile);
    return c.line;
}

int64_t Length(int channel) { return Get(channel).length; }

int64_t Position(int channel) { return Get(channel).reader.Position(); }

bool AtEnd(int channel) { return Get(channel).reader.AtEnd(); }

bool EndedShort(int channel) { return Get(channel).reader.EndedShort(); }

int64_t SkipLinesNotStarting(int channel, const LineStart& start) {
    return static_cast<int64_t>(Get(channel).reader.SkipLinesNotStarting(start));
}

LineEnds LineEndsOf(int channel) { return Get(channel).reader.Reading(); }

LineFacts LastLineFacts(int channel) { return Get(channel).reader.LastLine(); }

void Close(int channel) {
    if (ValidNumber(channel)) gChannels[channel].reset();
}

void CloseAll() {
    for (auto& c : gChannels) c.reset();
}

bool IsOpen(int channel) { return ValidNumber(channel) && gChannels[channel] != nullptr; }

}  // namespace qb::files

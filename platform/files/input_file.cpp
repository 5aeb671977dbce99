// An open message file: opening it, and its reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files/internal.h"

namespace qb::files {
namespace {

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

InputFile::InputFile(std::string_view path) {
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
        reader_ = std::make_unique<internal::LineReader>(fd.fd, static_cast<int64_t>(st.st_size),
                                                         internal::BlockSize());
    } catch (const std::bad_alloc&) {
        throw Error(kErrOutOfMemory);
    }
    fd.release();  // the reader owns it now
    length_ = static_cast<int64_t>(st.st_size);
}

InputFile::~InputFile() = default;
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;

bool InputFile::ReadLine(std::string& line) {
    if (reader_->ReadLine(line)) return true;
    if (reader_->EndedShort()) return false;
    throw Error(kErrInputPastEndOfFile);
}

int64_t InputFile::Position() const { return reader_->Position(); }

bool InputFile::AtEnd() { return reader_->AtEnd(); }

bool InputFile::EndedShort() const { return reader_->EndedShort(); }

int64_t InputFile::SkipLinesNotStarting(const LineStart& start) {
    return static_cast<int64_t>(reader_->SkipLinesNotStarting(start));
}

LineEnds InputFile::Reading() { return reader_->Reading(); }

LineFacts InputFile::LastLineFacts() const { return reader_->LastLine(); }

}  // namespace qb::files

// Files written whole: a scratch file beside the target, renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"

namespace qb::files {
namespace {

// The folder part of a path as the user gave it ("." for a bare name), and
// the name after it.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A missing folder, or a file where a folder should be, is a path that is
// not found; refused access and read-only file systems are permissions.
[[noreturn]] void RaiseFolderError(int err, const std::string& path, const char* what) {
    const std::string named = std::string(what) + " " + path + ": ";
    if (err == ENOENT)
        throw Error(kErrPathNotFound, named + "the folder " + FolderOf(path) + " does not exist");
    if (err == ENOTDIR) throw Error(kErrPathNotFound, named + FolderOf(path) + " is not a folder");
    if (err == EACCES || err == EPERM || err == EROFS)
        throw Error(kErrPermissionDenied, named + "the folder " + FolderOf(path) + " cannot be written (" +
                                              std::strerror(err) + ")");
    throw Error(kErrDeviceIOError, named + std::strerror(err));
}

// A hidden scratch file in the target's folder, open for writing; its name
// in `scratch`. A collector that reads *.prom (or any pattern of the
// target's) passes over it.
int CreateScratch(const std::string& path, const char* what, std::string& scratch) {
    // An empty name, or one that ends in "/", cannot be a file.
    if (NameOf(path).empty())
        throw Error(kErrBadFileName, std::string(what) + " " + path + ": names a folder, not a file");
    const std::string folder = FolderOf(path);
    const std::string prefix = path.find('/') == std::string::npos ? "" : folder == "/" ? "/" : folder + "/";
    scratch = prefix + "." + NameOf(path) + ".XXXXXX";
    const int fd = mkostemp(scratch.data(), O_CLOEXEC);
    if (fd < 0) RaiseFolderError(errno, path, what);
    return fd;
}

// A rename puts the new file in place of whatever has the name: only a
// regular file (or nothing) may be replaced, never a link, a folder, a FIFO
// or a device node.
void CheckOccupant(const std::string& path, const char* what) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    const char* kind = S_ISLNK(st.st_mode)    ? "is a symbolic link"
                       : S_ISDIR(st.st_mode)  ? "is a folder, not a file"
                       : S_ISFIFO(st.st_mode) ? "is a FIFO, not a regular file"
                                              : "is not a regular file";
    throw Error(kErrPathFileAccess, std::string(what) + " " + path + ": " + kind);
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

void CheckReplaceable(const std::string& path, const char* what, const std::string& keep) {
    std::string scratch;
    const int fd = CreateScratch(path, what, scratch);
    ::close(fd);
    ::unlink(scratch.c_str());
    CheckOccupant(path, what);
    struct stat st {}, kept {};
    if (!keep.empty() && ::stat(path.c_str(), &st) == 0 && ::stat(keep.c_str(), &kept) == 0 &&
        st.st_dev == kept.st_dev && st.st_ino == kept.st_ino)
        throw Error(kErrPathFileAccess, std::string(what) + " " + path + ": is the message file " + keep);
}

void ReplaceFile(const std::string& path, std::string_view content, const char* what) {
    CheckOccupant(path, what);
    std::string scratch;
    const int fd = CreateScratch(path, what, scratch);
    // 1. The whole content, on the disk, readable by everyone.
    bool ok = WriteAll(fd, content) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // 2. Renamed over the old file in one step.
    if (ok && ::rename(scratch.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(scratch.c_str());
        throw Error(kErrDeviceIOError, std::string(what) + " " + path + ": " + std::strerror(err));
    }
    // 3. The rename itself on the disk: the folder's entry.
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace qb::files

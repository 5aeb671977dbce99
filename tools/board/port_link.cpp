#include "tools/board/port_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace qb::board {
namespace {

// Where the link at `path` points; empty when it is no link.
std::string LinkTarget(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// What stands at `path`, for the refusal; empty when nothing does or when it
// is a link the tool may replace.
std::string Occupant(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
    if (S_ISLNK(st.st_mode)) {
        const std::string target = LinkTarget(path);
        struct stat to {};
        const bool dangling = ::stat(path.c_str(), &to) != 0 && errno == ENOENT;
        // The tool's links point to /dev/pts/N; a pty that has gone is the
        // trace of a run that could not clean up.
        if (dangling && std::string_view(target).substr(0, 9) == "/dev/pts/") return "";
        return dangling ? "a link to " + target + ", which does not exist but is no pseudo-terminal"
                        : "a link to " + target + ", which exists";
    }
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISREG(st.st_mode)) return "a file";
    if (S_ISCHR(st.st_mode)) return "a device";
    return "something that is not a link";
}

}  // namespace

bool PortLink::Make(const std::string& path, const std::string& target, std::string& error) {
    const std::string why = Occupant(path);
    if (!why.empty()) {
        error = "--link " + path + ": it exists (" + why +
                "); only a dangling link to a pseudo-terminal is replaced";
        return false;
    }
    // A new link next to the old one, renamed over it in one step: nobody
    // sees the path missing or pointing elsewhere half-way.
    const std::string fresh = path + ".new-" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0) {
        error = "--link " + path + ": cannot make the link: " + std::strerror(errno);
        return false;
    }
    // Between the check and here something may have taken the path; a
    // rename would overwrite it, so look once more.
    if (!Occupant(path).empty() || ::rename(fresh.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(fresh.c_str());
        error = "--link " + path + ": cannot make the link: " +
                (Occupant(path).empty() ? std::strerror(err) : "it exists (" + Occupant(path) + ")");
        return false;
    }
    path_ = path;
    target_ = target;
    return true;
}

void PortLink::Remove() {
    if (path_.empty()) return;
    if (LinkTarget(path_) == target_) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace qb::board

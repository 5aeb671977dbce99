// Resolution of typed file names without regard to letter case.
//
// Names typed on the command line arrive upper-cased, while the files on disk
// are usually lower case. A path that does not exist as typed is therefore
// walked one component at a time: a component that exists as typed is taken
// as it is; otherwise the directory is searched for names equal to it when
// ASCII letter case is ignored, and the first of them by byte order is taken
// (for a directory component only directories count).
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files/internal.h"

namespace qb::files {
namespace {

std::string Join(const std::string& prefix, std::string_view name) {
    if (prefix.empty()) return std::string(name);
    std::string out = prefix;
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

// The case-insensitive match for `name` in directory `dir` ("" is the current
// directory), or nothing.
std::optional<std::string> FindFolded(const std::string& dir, std::string_view name,
                                      bool wantDirectory) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (!internal::EqualsFolded(entry, name)) continue;
        if (best && !(entry < *best)) continue;
        if (wantDirectory) {
            struct stat st {};
            if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
        }
        best = std::string(entry);
    }
    ::closedir(d);
    return best;
}

}  // namespace

std::string ResolvePath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos || path.size() >= PATH_MAX) {
        throw Error(kErrBadFileName);
    }
    std::string typed(path);
    struct stat st {};
    if (::stat(typed.c_str(), &st) == 0) return typed;
    int err = errno;
    if (err == ENAMETOOLONG) throw Error(kErrBadFileName, typed);
    // Anything but "does not exist" (no permission, a loop) is left for the
    // open to report.
    if (err != ENOENT && err != ENOTDIR) return typed;

    // Split into components; empty ones (repeated slashes) are dropped.
    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < path.size();) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    std::string out = path.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        bool last = i + 1 == parts.size();
        std::string exact = Join(out, part);
        if (part == "." || part == ".." || ::lstat(exact.c_str(), &st) == 0) {
            out = std::move(exact);  // an exact match wins
            continue;
        }
        err = errno;
        if (err == ENAMETOOLONG) throw Error(kErrBadFileName, typed);
        if (err == ENOENT) {
            if (auto found = FindFolded(out, part, !last)) {
                out = Join(out, *found);
                continue;
            }
            if (last) throw Error(kErrFileNotFound, typed + ": no such file");
            throw Error(kErrPathNotFound, typed + ": no such folder " + Join(out, part));
        }
        if (err == ENOTDIR) throw Error(kErrPathNotFound, typed + ": " + out + " is not a folder");
        // Cannot look further (no permission): keep the rest as typed.
        for (; i < parts.size(); ++i) out = Join(out, parts[i]);
        break;
    }
    if (path.back() == '/' && !out.empty() && out.back() != '/') out += '/';
    return out;
}

}  // namespace qb::files

// Drive, directory and file lists for the file chooser.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/common/ascii.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files/internal.h"

namespace qb::files {
namespace internal {
namespace {

constexpr char Fold(char c) { return ascii::Upper(c); }

bool IsUnder(std::string_view path, std::string_view dir) {
    // The slash test stops at component borders: "/run/media" is under "/run", "/running" is not.
    // `dir` must come without a trailing slash.
    return path == dir ||
           (path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/');
}

// File systems of the kernel and of the system's runtime, never drives.
constexpr std::string_view kPseudoTypes[] = {
    "autofs",   "binfmt_misc", "bpf",        "cgroup",     "cgroup2",  "configfs",
    "debugfs",  "devpts",      "devtmpfs",   "efivarfs",   "fusectl",  "fuse.gvfsd-fuse",
    "fuse.lxcfs", "fuse.portal", "hugetlbfs", "mqueue",    "nfsd",     "nsfs",
    "overlay",  "proc",        "pstore",     "ramfs",      "rootfs",   "rpc_pipefs",
    "securityfs", "selinuxfs", "squashfs",   "sysfs",      "tracefs",
};

// "\040" and the like: /proc/self/mounts escapes blanks, tabs, newlines and
// backslashes in mount points as octal.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte (\377 is 255). A backslash
        // without three such digits after it is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            // For "\040": 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MatchGlob(std::string_view name, std::string_view pattern) {
    // Iterative match that backtracks only to the last "*": linear in
    // practice, never exponential.
    std::size_t n = 0, p = 0;
    // starP is the last "*" seen; starN is where in the name the text after that star is currently
    // tried.
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Let the star take one more character and try again. "*b" on "abcb" first matches the
            // b at 1, fails at c, and comes back here until the star covers "abc".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so whatever is left of the pattern had to be stars: "a*" matches "a",
    // "a?" does not.
    return p == pattern.size();
}

template <typename Keep>
std::vector<std::string> List(std::string_view dir, Keep keep) {
    std::string path = dir.empty() ? std::string(".") : std::string(dir);
    DIR* d = ::opendir(path.c_str());
    if (!d) {
        // Saved at once, because later library calls may overwrite errno.
        int err = errno;
        if (err == ENOMEM) throw Error(kErrOutOfMemory);
        throw Error(kErrPathNotFound, path + ": " + std::strerror(err));
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        // Drops "." and ".." together with hidden names.
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        // Follows symbolic links: a link counts as what it points to.
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
        if (keep(e->d_name, st)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    // readdir gives no useful order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    return names;
}

}  // namespace

bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

bool NameLess(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 128 up sort after ASCII even where char is signed.
        auto x = static_cast<unsigned char>(Fold(a[i]));
        auto y = static_cast<unsigned char>(Fold(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Names equal but for case fall back to byte order ("README" before "readme"), so distinct
    // names never tie.
    return a < b;
}

bool IsDriveMount(std::string_view device, std::string_view mountPoint, std::string_view type) {
    // Tested before the type, since the root itself may be of a listed type such as overlay.
    if (mountPoint == "/") return true;
    if (mountPoint.empty() || mountPoint.front() != '/') return false;
    if (std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) != std::end(kPseudoTypes)) {
        return false;
    }
    if (IsUnder(mountPoint, "/proc") || IsUnder(mountPoint, "/sys") || IsUnder(mountPoint, "/dev")) {
        return false;
    }
    // /run holds runtime state; only removable media mounted by the desktop
    // under /run/media are drives, and only from a device.
    if (IsUnder(mountPoint, "/run")) {
        // "/run/media" has 10 characters, so the length test leaves out the directory itself.
        return IsUnder(mountPoint, "/run/media") && mountPoint.size() > 10 &&
               device.substr(0, 5) == "/dev/";
    }
    return true;
}

std::vector<std::string> DrivesFromMounts(std::string_view mountsText) {
    std::vector<std::string> drives{"/"};
    std::istringstream lines{std::string(mountsText)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        // Splitting at blanks works only on the escaped text, so Unescape has to come afterwards.
        if (!(fields >> device >> mountPoint >> type)) continue;
        std::string point = Unescape(mountPoint);
        if (point == "/" || !IsDriveMount(device, point, type)) continue;
        if (std::find(drives.begin(), drives.end(), point) != drives.end()) continue;
        // Drops mount points that are plain files or cannot be examined.
        if (!IsDirectory(point)) continue;
        drives.push_back(std::move(point));
    }
    // Starts at the second entry to keep "/" first; the rest are in byte order, case included.
    std::sort(drives.begin() + 1, drives.end());
    return drives;
}

}  // namespace internal

std::vector<std::string> Drives() {
    std::ifstream in("/proc/self/mounts");
    std::stringstream text;
    // If the table cannot be opened the text stays empty and the result is just "/".
    if (in) text << in.rdbuf();
    return internal::DrivesFromMounts(text.str());
}

std::vector<std::string> ListDirectories(std::string_view dir) {
    return internal::List(dir, [](const char*, const struct stat& st) { return S_ISDIR(st.st_mode); });
}

std::vector<std::string> ListFiles(std::string_view dir, std::string_view pattern) {
    return internal::List(dir, [pattern](const char* name, const struct stat& st) {
        return S_ISREG(st.st_mode) && MatchesPattern(name, pattern);
    });
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    if (pattern.empty()) return true;
    if (internal::MatchGlob(name, pattern)) return true;
    if (name.find('.') != std::string_view::npos) return false;
    // A name without a dot has an empty extension, which ".*" and a
    // trailing "." both accept.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        // "*.*" finds no dot in "makefile", but the shortened "*" matches it; "make.*" becomes
        // "make" and still fails.
        return internal::MatchGlob(name, pattern.substr(0, pattern.size() - 2));
    }
    // "*." thus accepts "readme" but not "a.txt". back() is valid because an empty pattern
    // returned earlier.
    if (pattern.back() == '.') return internal::MatchGlob(name, pattern.substr(0, pattern.size() - 1));
    return false;
}

}  // namespace qb::files

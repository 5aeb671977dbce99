// Which device a port name stands for: the run's override, the environment,
// the ports files, the PC's own ports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/serial.h"
#include "platform/serial/port_file.h"
#include "platform/serial/text.h"

namespace qb::serial {
namespace {

using text::Trim;
using text::Upper;

struct Names {
    std::mutex mutex;
    std::string override;
    std::map<std::string, std::string> fromFiles;  // "COM1" -> device
};

Names& names() {
    static Names n;
    return n;
}

// "#" starts a comment at the start of a line or after a blank; inside a
// word it belongs to the word (a device name may hold one).
std::string_view WithoutComment(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    }
    return line;
}

// One file's entries into `into`; entries already there (from an earlier
// file) stay. A file that does not exist is skipped.
void ReadPortFile(const std::string& path, std::map<std::string, std::string>& into) {
    auto fail = [&](int number, const char* why) { throw Error(number, path + ": " + why); };
    auto failErrno = [&](int err) {
        fail(err == EACCES || err == EPERM ? kErrPermissionDenied : kErrDeviceIOError, std::strerror(err));
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        failErrno(errno);
    }
    struct stat st {};
    int statErr = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (statErr != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (statErr != 0) failErrno(statErr);
        // A directory cannot be read as lines; a device or a pipe may never end.
        fail(kErrDeviceIOError, S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
    }
    std::string text;
    int err = 0;
    char block[4096];
    while (err == 0) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n > 0) text.append(block, static_cast<std::size_t>(n));
        else if (n == 0) break;
        else if (errno != EINTR) err = errno;
    }
    ::close(fd);
    if (err != 0) failErrno(err);
    std::map<std::string, std::string> entries = ParsePortFile(text, path);
    into.insert(entries.begin(), entries.end());
}

}  // namespace

std::map<std::string, std::string> ParsePortFile(std::string_view text, const std::string& name) {
    std::map<std::string, int> seenOnLine;
    std::map<std::string, std::string> entries;
    for (int number = 1; !text.empty(); ++number) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        auto bad = [&](const std::string& why) {
            throw Error(kErrBadFileName, name + ":" + std::to_string(number) + ": " + why);
        };
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);  // a file written with CR LF ends
        std::string_view line = Trim(WithoutComment(raw));
        if (line.empty()) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) bad("expected PORT = DEVICE, such as COM1 = /dev/ttyUSB0");
        std::string port = Upper(Trim(line.substr(0, eq)));
        std::string device(Trim(line.substr(eq + 1)));
        if (port != "COM1" && port != "COM2") bad("unknown port \"" + port + "\" (COM1 or COM2)");
        if (device.empty()) bad("no device after \"=\"");
        if (device.find_first_of(" \t") != std::string::npos) bad("the device holds a blank");
        // A NUL would cut the path the channel opens short, other control bytes
        // (a CR of a CR CR LF end) make a name that no one meant.
        for (char c : device) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7f) bad("the device holds a control character");
        }
        NetworkAddress address;
        bool network = false;
        std::string addressProblem;
        try {
            network = ParseNetworkAddress(device, address);
        } catch (const Error& e) {
            addressProblem = e.detail();
        }
        if (!addressProblem.empty()) bad(addressProblem);
        if (!network && device.front() != '/') bad("a device path begins with \"/\"");
        auto [it, fresh] = seenOnLine.emplace(port, number);
        if (!fresh) bad(port + " is named twice (first on line " + std::to_string(it->second) + ")");
        entries[port] = device;
    }
    return entries;
}

std::string DevicePathFor(std::string_view portName) {
    std::string name = Upper(Trim(portName));
    const char* fallback = nullptr;
    if (name == "COM1") fallback = "/dev/ttyS0";
    else if (name == "COM2") fallback = "/dev/ttyS1";
    else throw Error(kErrBadFileName, "unknown port \"" + std::string(portName) + "\"");
    Names& n = names();
    std::lock_guard lock(n.mutex);
    if (!n.override.empty()) return n.override;
    std::string var = "QUILLBEAM_" + name;
    const char* env = std::getenv(var.c_str());
    if (env != nullptr && *env != '\0') return env;
    auto it = n.fromFiles.find(name);
    return it != n.fromFiles.end() ? it->second : std::string(fallback);
}

void SetDeviceOverride(std::string device) {
    Names& n = names();
    std::lock_guard lock(n.mutex);
    n.override = std::move(device);
}

std::vector<std::string> PortFilePaths() {
    std::vector<std::string> paths;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say:
    // it would name another file in every folder the program is started from.
    if (xdg != nullptr && *xdg == '/') paths.push_back(std::string(xdg) + "/quillbeam/ports");
    else if (home != nullptr && *home != '\0') paths.push_back(std::string(home) + "/.config/quillbeam/ports");
    paths.push_back("/etc/quillbeam/ports");
    return paths;
}

void LoadPortFiles(const std::vector<std::string>& paths) {
    std::map<std::string, std::string> loaded;
    for (const std::string& path : paths) ReadPortFile(path, loaded);
    Names& n = names();
    std::lock_guard lock(n.mutex);
    n.fromFiles = std::move(loaded);
}

}  // namespace qb::serial

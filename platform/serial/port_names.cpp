// Which device a port name stands for: the run's --device, the environment,
// the ports files, the PC's own ports; found once, into a DeviceTable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/ports_and_speeds.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "platform/serial/port_file.h"
#include "platform/serial/text.h"

namespace qb::serial {
namespace {

using text::Trim;
using text::Upper;

// A ports file that exists and could not be read (permission, I/O, not a
// regular file), as opposed to one that was read and is malformed.
struct Unreadable {
    int number;
    std::string detail;
};

// "#" starts a comment at the start of a line or after a blank; inside a
// word it belongs to the word (a device name may hold one).
std::string_view WithoutComment(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    }
    return line;
}

// One file's entries into `into`, read line by line; entries already there
// (from an earlier file) stay. A file that does not exist is skipped; one
// that cannot be read raises Unreadable; a malformed or oversized one 64.
void ReadPortFile(const std::string& path, std::map<std::string, Device>& into) {
    auto unreadable = [&](int err, const std::string& why) {
        throw Unreadable{err == EACCES || err == EPERM ? kErrPermissionDenied : kErrDeviceIOError, path + ": " + why};
    };
    auto tooLarge = [&](const std::string& why) { throw Error(kErrBadFileName, path + ": " + why); };
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        unreadable(errno, std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) unreadable(errno, std::strerror(errno));
    // A directory cannot be read as lines; a device or a pipe may never end.
    if (!S_ISREG(st.st_mode)) unreadable(0, S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
    const std::string limit = "larger than " + std::to_string(kMaxPortFileBytes / 1024) + " KB";
    if (static_cast<std::size_t>(st.st_size) > kMaxPortFileBytes) tooLarge(limit);
    PortFileParser parser(path);
    std::string line;
    std::size_t total = 0;
    int number = 1;
    char block[4096];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) unreadable(errno, std::strerror(errno));
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        if (total > kMaxPortFileBytes) tooLarge(limit);  // it grew since it was looked at
        std::string_view got(block, static_cast<std::size_t>(n));
        for (std::size_t end; (end = got.find('\n')) != std::string_view::npos; got.remove_prefix(end + 1)) {
            line.append(got.substr(0, end));
            if (line.size() > kMaxPortFileLine)
                tooLarge("line " + std::to_string(number) + " is longer than " + std::to_string(kMaxPortFileLine) + " bytes");
            parser.Line(line);
            line.clear();
            ++number;
        }
        line.append(got);
        if (line.size() > kMaxPortFileLine)
            tooLarge("line " + std::to_string(number) + " is longer than " + std::to_string(kMaxPortFileLine) + " bytes");
    }
    if (!line.empty()) parser.Line(line);
    for (auto& [port, device] : parser.devices()) into.emplace(port, std::move(device));
}

}  // namespace

void PortFileParser::Line(std::string_view raw) {
    const int number = ++number_;
    auto bad = [&](const std::string& why) {
        throw Error(kErrBadFileName, name_ + ":" + std::to_string(number) + ": " + why);
    };
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);  // a file written with CR LF ends
    std::string_view line = Trim(WithoutComment(raw));
    if (line.empty()) return;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) bad("expected PORT = DEVICE, such as COM1 = /dev/ttyUSB0");
    std::string port = Upper(Trim(line.substr(0, eq)));
    std::string device(Trim(line.substr(eq + 1)));
    if (ports::NameIndex(port) < 0)
        bad("unknown port \"" + port + "\" (" + ports::InWords(ports::kNames, " or ") + ")");
    if (device.empty()) bad("no device after \"=\"");
    if (device.find_first_of(" \t") != std::string::npos) bad("the device holds a blank");
    // A NUL would cut the path the channel opens short, other control bytes
    // (a CR of a CR CR LF end) make a name that no one meant.
    for (char c : device) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) bad("the device holds a control character");
    }
    Device named;
    std::string addressProblem;
    try {
        named = NamedDevice(device);
    } catch (const Error& e) {
        addressProblem = e.detail();
    }
    if (!addressProblem.empty()) bad(addressProblem);
    if (!named.address && device.front() != '/') bad("a device path begins with \"/\"");
    auto [it, fresh] = seenOnLine_.emplace(port, number);
    if (!fresh) bad(port + " is named twice (first on line " + std::to_string(it->second) + ")");
    devices_[port] = std::move(named);
}

std::map<std::string, std::string> ParsePortFile(std::string_view text, const std::string& name) {
    PortFileParser parser(name);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        parser.Line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    std::map<std::string, std::string> entries;
    for (const auto& [port, device] : parser.devices()) entries.emplace(port, device.name);
    return entries;
}

Device NamedDevice(std::string text) {
    Device device;
    NetworkAddress address;
    if (ParseNetworkAddress(text, address)) device.address = std::move(address);
    device.name = std::move(text);
    return device;
}

DeviceTable::DeviceTable() {
    // COM1 is the first serial device, COM2 the second.
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].device.name = "/dev/ttyS" + std::to_string(i);
}

const Device& DeviceTable::For(std::string_view portName) const {
    const int index = ports::NameIndex(Upper(Trim(portName)));
    if (index < 0) throw Error(kErrBadFileName, "unknown port \"" + std::string(portName) + "\"");
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.problemNumber != 0) throw Error(entry.problemNumber, entry.problem);
    return entry.device;
}

std::string DeviceTable::NameFor(std::string_view portName) const {
    const int index = ports::NameIndex(Upper(Trim(portName)));
    return index < 0 ? std::string() : entries_[static_cast<std::size_t>(index)].device.name;
}

DeviceTable ResolveDevices(const PortFiles& files, const std::optional<Device>& everyPort) {
    DeviceTable table;
    for (std::size_t i = 0; i < table.entries_.size(); ++i) {
        DeviceTable::Entry& entry = table.entries_[i];
        const std::string_view port = ports::kNames[i];
        if (everyPort) {
            entry.device = *everyPort;
            continue;
        }
        const std::string var = "QUILLBEAM_" + std::string(port);
        const char* env = std::getenv(var.c_str());
        if (env != nullptr && *env != '\0') {
            // The environment's, even where the files could not be read.
            entry.device.name = env;
            try {
                entry.device = NamedDevice(env);
            } catch (const Error& e) {
                entry.problemNumber = e.number();
                entry.problem = e.detail();
            }
        } else if (files.problemNumber != 0) {
            // Only now does a ports file that could not be read matter.
            entry.device = Device{};
            entry.problemNumber = files.problemNumber;
            entry.problem = files.problem;
        } else if (auto it = files.devices.find(std::string(port)); it != files.devices.end()) {
            entry.device = it->second;
        }
    }
    return table;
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

PortFiles ReadPortFiles(const std::vector<std::string>& paths) {
    PortFiles files;
    Unreadable first{0, ""};
    for (const std::string& path : paths) {
        try {
            ReadPortFile(path, files.devices);
        } catch (const Unreadable& u) {
            // An earlier file's entries would have come first: none is trusted.
            if (first.number == 0) first = u;
        }
    }
    files.problemNumber = first.number;
    files.problem = first.detail;
    if (files.problemNumber != 0) files.devices.clear();
    return files;
}

}  // namespace qb::serial

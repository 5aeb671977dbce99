// The base I/O address of a port as its driver reports it, read from sysfs so
// that the device is not opened (an open and close would pulse DTR on some
// ports before the real open).
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/serial.h"

namespace qb::serial {

uint16_t ComBaseAddress(std::string_view portName) {
    std::string path;
    try {
        path = DevicePathFor(portName);
    } catch (...) {
        return 0;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return 0;
    std::string name(resolved);
    name.erase(0, name.find_last_of('/') + 1);
    std::ifstream file("/sys/class/tty/" + name + "/port");
    std::string text;
    if (!(file >> text)) return 0;
    unsigned long value = std::strtoul(text.c_str(), nullptr, 0);
    return value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}

}  // namespace qb::serial

// The base I/O address of a port as its driver reports it.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/serial.h"

namespace qb::serial {

uint16_t ComBaseAddress(std::string_view portName) {
    std::string path = DevicePathFor(portName);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    serial_struct info{};
    uint16_t base = 0;
    if (::ioctl(fd, TIOCGSERIAL, &info) == 0) base = static_cast<uint16_t>(info.port);
    ::close(fd);
    return base;
}

}  // namespace qb::serial

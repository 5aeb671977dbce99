#include "text/plain_lines.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdint>
#include <ctime>

#include "platform/common/escape.h"

namespace qb::text {

std::string Data(std::string_view bytes) {
    std::string out;
    AppendEscaped(out, bytes, false);
    return out;
}

LineStart LineStartFor(int fd, const char* journalStream) {
    if (journalStream == nullptr) return LineStart::Stamp;
    uintmax_t device = 0, inode = 0;
    char rest = 0;
    if (std::sscanf(journalStream, "%ju:%ju%c", &device, &inode, &rest) != 2) return LineStart::Stamp;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return LineStart::Stamp;
    // Standard error may have been sent elsewhere since systemd set it up.
    const bool same =
        static_cast<uintmax_t>(st.st_dev) == device && static_cast<uintmax_t>(st.st_ino) == inode;
    return same ? LineStart::Priority : LineStart::Stamp;
}

void WriteLine(std::FILE* out, LineStart start, Priority priority, std::string_view text) {
    std::string line;
    if (start == LineStart::Priority) {
        line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    } else {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
        line = stamp;
    }
    // The program's words keep their backslashes (the sed advice); only
    // bytes that are not printable are escaped here.
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) line += c;
        else AppendEscaped(line, std::string_view(&c, 1), false);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

}  // namespace qb::text

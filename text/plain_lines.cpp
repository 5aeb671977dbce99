#include "text/plain_lines.h"

#include <ctime>

#include "platform/common/escape.h"

namespace qb::text {

std::string Data(std::string_view bytes) {
    std::string out;
    AppendEscaped(out, bytes, false);
    return out;
}

void WriteLine(std::FILE* out, std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &local);
    std::string line = stamp;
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

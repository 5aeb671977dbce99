#include "text/plain_lines.h"

#include <ctime>

#include "platform/common/escape.h"

namespace qb::text {

void WriteLine(std::FILE* out, std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &local);
    std::string line = stamp;
    AppendEscaped(line, text, false);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

}  // namespace qb::text

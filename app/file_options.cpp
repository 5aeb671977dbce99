#include "app/file_options.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace qb {

void AddFileOptions(longopt::Table& table, FileOptions& o) {
    table.push_back({{"--check"}, longopt::Takes::Nothing, [&o](std::string_view) {
                         o.check = true;
                         return std::string();
                     }});
    const std::string encodingTakes = "--encoding takes utf-8 or cp437";
    table.push_back({{"--encoding"}, longopt::Takes::Joined, [&o, encodingTakes](std::string_view value) {
                         if (value == "utf-8" || value == "UTF-8" || value == "utf8")
                             o.encoding = TextEncoding::Utf8;
                         else if (value == "cp437")
                             o.encoding = TextEncoding::Cp437;
                         else
                             return encodingTakes;
                         return std::string();
                     }, encodingTakes});
}

void PrintFileOptions() {
    std::fputs(
        "  --check              read the file as a transfer would and say what it\n"
        "                       finds, with the lines per board and the least time\n"
        "                       the transfer needs; opens no port, sends nothing\n"
        "                       (status 0: nothing found, 1: findings)\n"
        "  --encoding=utf-8     the file is UTF-8: each line is converted to code\n"
        "                       page 437 before it is sent, and a file that cannot\n"
        "                       be is refused before anything is sent (status 255);\n"
        "                       cp437, the default, sends the bytes as they are\n",
        stdout);
    std::fflush(stdout);
}

}  // namespace qb

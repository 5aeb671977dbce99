#include "app/file_options.h"

#include <cstdio>

#include "platform/common/long_option.h"

namespace qb {

OptionTaken ParseFileOption(std::string_view arg, FileOptions& o, std::string& error) {
    if (arg == "--check") {
        o.check = true;
        return OptionTaken::Yes;
    }
    const longopt::Argument split = longopt::Split(arg);
    if (split.name != "--encoding") return OptionTaken::No;  // another option's name
    const std::string_view value = split.value;
    if (split.hasValue && (value == "utf-8" || value == "UTF-8" || value == "utf8")) {
        o.encoding = TextEncoding::Utf8;
        return OptionTaken::Yes;
    }
    if (split.hasValue && value == "cp437") {
        o.encoding = TextEncoding::Cp437;
        return OptionTaken::Yes;
    }
    error = "--encoding takes utf-8 or cp437";
    return OptionTaken::Bad;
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

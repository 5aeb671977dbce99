// quillbeam-board: virtual LED display boards on a pseudo-terminal or a
// serial device. See HelpText() in options.cpp for the command line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/common/escape.h"
#include "tools/board/options.h"
#include "tools/board/session.h"

int main(int argc, char** argv) {
    // A missing standard descriptor would be reused by the pty, and the PORT
    // line would go into the line itself.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) return 1;
    }
    qb::board::Options options;
    std::string error;
    if (!qb::board::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quillbeam-board: %s\nTry 'quillbeam-board --help' for more information.\n",
                     qb::ControlsEscaped(error).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(qb::board::HelpText(), stdout);
        return 0;
    }
    qb::board::Session session(options);
    return session.Run();
}

#include "platform/forms/terminal_terminfo.h"

// Alone in this file: term.h defines a macro for every capability name.
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

namespace qb::forms::terminfo {

bool Known(const char* name, int fd) {
    TERMINAL* current = cur_term;
    int status = 0;
    bool known = setupterm(name, fd, &status) == OK;
    if (known) del_curterm(cur_term);
    set_curterm(current);
    return known;
}

}  // namespace qb::forms::terminfo

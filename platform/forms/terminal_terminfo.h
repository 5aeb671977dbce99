// Terminal descriptions, looked up apart from the curses screen.
#pragma once

namespace qb::forms::terminfo {

// Whether the terminal database describes terminal type `name`. Asked
// before a screen is made: the library leaks a screen it fails to make.
bool Known(const char* name, int fd);

}  // namespace qb::forms::terminfo

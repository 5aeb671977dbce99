// How both programs read one argument as a long option: "--name=value"
// splits at its first "=", anything else is a name alone. The loop over argv
// is long_option_parser.h; the programs keep their own tables of names and
// their own words for errors.
#pragma once

#include <string_view>

namespace qb::longopt {

struct Argument {
    std::string_view name;   // "--trace" of "--trace=FILE"; the whole argument otherwise
    std::string_view value;  // what follows the first "=" ("" when none, or when it is empty)
    bool hasValue = false;   // an "=" was there, even with nothing after it
};

constexpr Argument Split(std::string_view arg) {
    Argument a{arg, {}, false};
    if (arg.substr(0, 2) != "--") return a;
    const std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos) return a;
    return Argument{arg.substr(0, eq), arg.substr(eq + 1), true};
}

}  // namespace qb::longopt

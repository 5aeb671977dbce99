// One loop over argv for both programs' long options. Each program describes
// its options as a table (names, how a value is given, a handler) and its
// grammar (what an option looks like, whether "--" ends them, what ends
// them, its words for the errors the loop finds); the loop does the rest in
// argv's order, with no reordering and no abbreviations.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/long_option.h"

namespace qb::longopt {

// How an option takes its value.
enum class Takes {
    Nothing,      // "--name" alone; "--name=value" is refused
    Joined,       // "--name=value" only; the next argument is never its value
    JoinedOrNext, // "--name=value", or "--name value" with the next argument
};

// Takes the option's value ("" for an option that takes nothing). Returns
// "" when it is taken, or the whole error text when it is not.
using Handler = std::function<std::string(std::string_view value)>;

struct Option {
    std::vector<std::string_view> names;  // every spelling, such as "--help" and "-h"
    Takes takes = Takes::Nothing;
    Handler handle;
    // The error when no value is given at all; empty: the grammar's words.
    std::string missing = {};
};

using Table = std::vector<Option>;

// A program's rules around its table.
struct Grammar {
    // An argument that begins with this and is longer than it is an option:
    // one of the table's or an unknown one. Anything else that is not a name
    // of the table is an operand.
    std::string_view prefix = "--";
    // A lone "--" ends the options and is no operand itself.
    bool doubleDashEnds = true;
    // The first operand ends the options and is left to the caller; false:
    // an operand is refused.
    bool operandEnds = true;
    // The words for what the loop finds itself. `arg` is the argument as
    // given, `name` its part before the first "=". Left empty, plain words
    // are used ("unknown option --x", "--x takes no value", "--x needs a
    // value", "unexpected argument x"). Plain functions: words hold no state,
    // and a grammar stays a constant.
    std::string (*unknown)(std::string_view arg, std::string_view name) = nullptr;
    std::string (*unwantedValue)(std::string_view arg, std::string_view name) = nullptr;
    std::string (*missingValue)(std::string_view name) = nullptr;
    std::string (*unwantedOperand)(std::string_view arg) = nullptr;  // when !operandEnds
};

struct Parsed {
    int next = 1;       // argv index of the first argument after the options,
                        // or of the argument refused
    std::string error;  // empty when the command line was taken
    bool Ok() const { return error.empty(); }
};

// Reads argv[1..argc) against the table, calling each option's handler in
// the order given, and stops at the first error (the handlers before it have
// run). `next` is argc when every argument was an option.
Parsed Parse(int argc, const char* const* argv, const Table& table, const Grammar& grammar);

}  // namespace qb::longopt

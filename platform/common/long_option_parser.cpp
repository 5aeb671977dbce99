#include "platform/common/long_option_parser.h"

namespace qb::longopt {
namespace {

std::string PlainUnknown(std::string_view arg, std::string_view) {
    return "unknown option " + std::string(arg);
}
std::string PlainUnwantedValue(std::string_view, std::string_view name) {
    return std::string(name) + " takes no value";
}
std::string PlainMissingValue(std::string_view name) { return std::string(name) + " needs a value"; }
std::string PlainUnwantedOperand(std::string_view arg) {
    return "unexpected argument " + std::string(arg);
}

const Option* Find(const Table& table, std::string_view name) {
    for (const Option& option : table) {
        for (std::string_view spelling : option.names) {
            if (spelling == name) return &option;
        }
    }
    return nullptr;
}

bool LooksLikeAnOption(std::string_view arg, std::string_view prefix) {
    return arg.size() > prefix.size() && arg.substr(0, prefix.size()) == prefix;
}

}  // namespace

Parsed Parse(int argc, const char* const* argv, const Table& table, const Grammar& grammar) {
    const auto unknown = grammar.unknown ? grammar.unknown : PlainUnknown;
    const auto unwantedValue = grammar.unwantedValue ? grammar.unwantedValue : PlainUnwantedValue;
    const auto missingValue = grammar.missingValue ? grammar.missingValue : PlainMissingValue;
    const auto unwantedOperand = grammar.unwantedOperand ? grammar.unwantedOperand : PlainUnwantedOperand;

    Parsed parsed;
    for (int i = 1; i < argc; ++i) {
        parsed.next = i;
        const std::string_view arg = argv[i];
        if (grammar.doubleDashEnds && arg == "--") {
            parsed.next = i + 1;
            return parsed;
        }
        const Argument split = Split(arg);
        const Option* option = Find(table, split.name);
        if (!option) {
            if (LooksLikeAnOption(arg, grammar.prefix)) parsed.error = unknown(arg, split.name);
            else if (!grammar.operandEnds) parsed.error = unwantedOperand(arg);
            return parsed;  // an operand ends the options
        }
        std::string_view value = split.value;
        if (option->takes == Takes::Nothing && split.hasValue) {
            parsed.error = unwantedValue(arg, split.name);
            return parsed;
        }
        if (option->takes != Takes::Nothing && !split.hasValue) {
            if (option->takes == Takes::JoinedOrNext && i + 1 < argc) {
                value = argv[++i];
            } else {
                parsed.error = option->missing.empty() ? missingValue(split.name) : option->missing;
                return parsed;
            }
        }
        if (option->handle) {
            parsed.error = option->handle(value);
            if (!parsed.Ok()) return parsed;
        }
    }
    parsed.next = argc;
    return parsed;
}

}  // namespace qb::longopt

// What the fuzz targets share: a check that stops the run on a broken
// invariant (libFuzzer then saves the input that broke it), a printable form
// of bytes for its message, and ASCII case changes for case-blind parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/ascii.h"
#include "platform/common/escape.h"

namespace qb::fuzz {

// Bytes as a C string, for messages.
inline std::string Show(std::string_view bytes) {
    std::string out = "\"";
    AppendEscaped(out, bytes, true);
    return out + "\"";
}

// `text` with A-Z turned into a-z, or (upper) a-z into A-Z; other bytes kept.
inline std::string WithCase(std::string_view text, bool upper) {
    return upper ? ascii::Upper(text) : ascii::Lower(text);
}

// A command line from fuzz input: its arguments separated by NUL bytes, at
// most `most` of them.
inline std::vector<std::string> ArgumentsOf(const uint8_t* data, size_t size, std::size_t most) {
    std::vector<std::string> args;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && args.size() < most) {
        const std::size_t end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return args;
}

// The arguments as the checks' messages show them.
inline std::string Joined(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += (out.empty() ? "" : " ") + Show(a);
    return out;
}

[[noreturn]] inline void Broken(const char* file, int line, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %s\n", file, line, what, detail.c_str());
    std::abort();
}

}  // namespace qb::fuzz

// Checks `condition`; on failure prints it with `detail` (a std::string) and aborts.
#define FUZZ_CHECK(condition, detail)                                                   \
    do {                                                                                \
        if (!(condition)) ::qb::fuzz::Broken(__FILE__, __LINE__, #condition, (detail)); \
    } while (0)

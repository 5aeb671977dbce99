// What the fuzz targets share: a check that stops the run on a broken
// invariant (libFuzzer then saves the input that broke it), a printable form
// of bytes for its message, and ASCII case changes for case-blind parsers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

// The long options: the leading arguments that begin with "--", up to a lone
// "--"; everything after them is the command tail.
#pragma once

#include <string>

#include "app/file_options.h"
#include "text/text_view.h"

namespace qb {

struct LongOptions {
    bool help = false;
    bool version = false;
    bool plain = false;
    bool json = false;
    std::string trace;   // --trace=FILE
    std::string device;  // --device=PATH|URL
    std::string metrics; // --metrics=FILE
    text::TextOptions text;
    FileOptions file;    // --check, --encoding
    int firstTailArgument = 1;  // argv index where the command tail begins
};

// Reads the long options of argv; false with `error` (one plain sentence)
// for an unknown option or a bad value. `options.json` is set as soon as
// --json is seen, so an error after it can still be reported as JSON (and
// `options.metrics` as soon as --metrics is).
bool ParseLongOptions(int argc, const char* const* argv, LongOptions& options, std::string& error);

// The long options' part of --help.
void PrintLongOptions();

}  // namespace qb

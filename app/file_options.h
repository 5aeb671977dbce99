// The long options about the message file: --check and --encoding.
#pragma once

#include <string>
#include <string_view>

#include "core/transfer_types.h"

namespace qb {

struct FileOptions {
    bool check = false;  // --check: read the file as a transfer would, send nothing
    TextEncoding encoding = TextEncoding::Cp437;
};

// How an argument went: not one of these options, taken, or one of them
// with a bad value (`error` says what it takes).
enum class OptionTaken { No, Yes, Bad };
OptionTaken ParseFileOption(std::string_view arg, FileOptions& options, std::string& error);

// Their lines of --help.
void PrintFileOptions();

}  // namespace qb

// The long options about the message file: --check and --encoding.
#pragma once

#include "core/transfer_types.h"
#include "platform/common/long_option_parser.h"

namespace qb {

struct FileOptions {
    bool check = false;  // --check: read the file as a transfer would, send nothing
    TextEncoding encoding = TextEncoding::Cp437;
};

// Adds their entries to the long options' table; they write into `options`,
// which must outlive the table.
void AddFileOptions(longopt::Table& table, FileOptions& options);

// Their lines of --help.
void PrintFileOptions();

}  // namespace qb

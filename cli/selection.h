// The selection of a run, as the host program takes it: entries on the
// command line ("CONSECUTIVE[:SOURCE[:KIND]]") and lines of a selection file
// (consecutive, source and kind separated by tabs or blanks; "#" starts a
// comment).
#pragma once
#include <string>
#include <vector>

#include "host/globals.h"

namespace cli {

// Bounds of a selection file: its size and the length of one line.
constexpr size_t kMaxSelectionBytes = 16u * 1024 * 1024;
constexpr size_t kMaxSelectionLine = 4096;

// Parses one entry; false with *error when it is malformed.
bool parse_entry(const std::string& entry, host::QGCIG_t* out, std::string* error);
// Reads a selection file; false with *error naming the file and line.
bool read_selection(const std::string& path, std::vector<host::QGCIG_t>* out, std::string* error);

}  // namespace cli

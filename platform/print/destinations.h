// The print system's destinations (CUPS, asked through libcups; the
// CUPS_SERVER setting and the user's default apply as they do for lp).
#pragma once
#include <string>

#include "platform/report/page.h"

namespace print {

// The name of the print system's default destination; an error when there
// is none or the print system cannot be asked.
report::Status default_destination(std::string* name);

// Finds the destination `name` (CUPS names ignore capitals) and gives its
// name as the print system writes it; an error naming it when there is no
// such destination.
report::Status find_destination(const std::string& name, std::string* found);

// The destination named, or the default one when `name` is empty.
report::Status resolve_destination(const std::string& name, std::string* found);

}  // namespace print

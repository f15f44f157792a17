/*
 * Looks up CUPS destinations by name, or the default one, for callers that need the exact
 * spelling. The empty-or-named choice is made in resolve_destination, and each path that queries
 * CUPS ends in lookup, which asks anew on every call. On any error *found keeps its old value.
 */
#include "platform/print/destinations.h"

#include <cups/cups.h>

namespace print {

namespace {

// Asks for one destination (nullptr: the default) on a fresh connection to
// the server the environment names now.
report::Status lookup(const char* name, std::string* found) {
  cupsSetServer(nullptr);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr);
  if (!dest) {
    const ipp_status_t code = cupsLastError();
    std::string why = cupsLastErrorString() ? cupsLastErrorString() : "";
    // Only a real failure adds CUPS's own words in parentheses; a plain "not found", or an error
    // without text, gives the bare message.
    const bool absent = code == IPP_STATUS_OK || code == IPP_STATUS_ERROR_NOT_FOUND || why.empty();
    std::string message = name ? "printer \"" + std::string(name) + "\" is not a destination of the print system"
                               : "the print system has no default destination";
    if (!absent) message += " (" + why + ")";
    return report::Status::Error(message);
  }
  *found = dest->name;
  cupsFreeDests(1, dest);
  return report::Status::OK();
}

}  // namespace

report::Status default_destination(std::string* name) { return lookup(nullptr, name); }

report::Status find_destination(const std::string& name, std::string* found) {
  if (name.empty()) return report::Status::Error("no printer named");
  return lookup(name.c_str(), found);
}

report::Status resolve_destination(const std::string& name, std::string* found) {
  return name.empty() ? default_destination(found) : find_destination(name, found);
}

}  // namespace print

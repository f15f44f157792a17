// Recipient texts as the supplier records hold them: one or more addresses
// separated by ";" or ",". Only addresses of a plausible form go further, so
// nothing in such a text can add a header or a recipient of its own.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// local@domain, ASCII only: a dot-atom local part of at most 64 characters,
// a domain of two or more labels of letters, digits and hyphens, 254
// characters at most. No blanks, controls, quotes or angle brackets.
bool plausible_address(std::string_view address);

struct AddressList {
  std::vector<std::string> valid;    // in the order given, each once
  std::vector<std::string> invalid;  // the refused pieces as given (Windows-1252)
};

// Splits at ";" and ","; blanks and tabs around a piece are dropped and empty
// pieces ignored; a piece with anything else around or inside it is invalid.
AddressList parse_addresses(std::string_view text);

// A Windows-1252 text as UTF-8 fit for one report line: control characters
// are shown as \r, \n, \t or \xNN, so a text cannot break the line.
std::string printable(std::string_view cp1252);

}  // namespace mail

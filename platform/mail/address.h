// Recipient texts as the supplier records hold them: one or more addresses
// separated by ";" or ",", each a bare address or a display name with the
// address in angle brackets ("Tesorería <pagos@empresa.example>"), and a
// domain that may be written in its own letters ("cartera@compañía.example.co").
// Each piece is read by GMime's address parser and its domain turned into
// its IDNA form (libidn2): what goes further is a plain ASCII address that a
// server without SMTPUTF8 takes. A piece with a control character in it is
// refused whole, so nothing in such a text can add a header or a recipient of
// its own.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// One recipient or sender: the address as it goes on the wire and in the
// envelope, and the display name for the header.
struct Mailbox {
  Mailbox() = default;
  // A bare address, no display name.
  Mailbox(std::string addr) : address(std::move(addr)) {}  // NOLINT: a plain address is a mailbox
  Mailbox(const char* addr) : address(addr) {}             // NOLINT
  std::string name;     // display name, UTF-8, without control characters; may be empty
  std::string address;  // local@domain, ASCII, the domain in its IDNA form
  bool operator==(const Mailbox& o) const { return name == o.name && address == o.address; }
};

// local@domain, ASCII only: a dot-atom local part of at most 64 characters,
// a domain of two or more labels of letters, digits and hyphens, 254
// characters at most. No blanks, controls, quotes or angle brackets.
bool plausible_address(std::string_view address);

struct AddressList {
  std::vector<Mailbox> valid;        // in the order given, each address once
  std::vector<std::string> invalid;  // the refused pieces as given
};

// Splits at ";" and "," outside quotes, comments and angle brackets; blanks
// and tabs around a piece are dropped and empty pieces ignored. A piece is
// valid when it is exactly one mailbox whose address, once its domain is in
// IDNA form, is plausible. `text` is Windows-1252 (a supplier's record).
AddressList parse_addresses(std::string_view text);
// The same for a text in UTF-8 (a header field read back from a message).
AddressList parse_addresses_utf8(std::string_view text);

// Exactly one mailbox (a sender): true with *out, false when the text holds
// none, more than one, or one that parse_addresses refuses. Windows-1252.
bool parse_mailbox(std::string_view text, Mailbox* out);

// A domain in its IDNA form: one in its own letters (UTF-8) becomes
// "xn--..." labels, an ASCII one stays as written; false when IDNA cannot
// write it.
bool idna_domain(std::string_view utf8_domain, std::string* ascii);

// A Windows-1252 text as UTF-8 fit for one report line: control characters
// are shown as \r, \n, \t or \xNN, so a text cannot break the line.
std::string printable(std::string_view cp1252);

}  // namespace mail

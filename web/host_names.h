// The names the clerk's screen answers to. A browser names the server it
// means in each request's Host header, as the address bar shows it; a page
// of another site whose name a name server has turned to this machine's
// address (DNS rebinding) still carries that site's name there, and is
// refused before it can read or change anything.
#pragma once
#include <string>
#include <vector>

namespace web {

class HostNames {
 public:
  // The names of a server listening on `listen_host`:
  //   - an address of this machine only (127.x.x.x, ::1, localhost): those
  //     loopback names;
  //   - any other address or name: that one;
  //   - every address (0.0.0.0, ::): the loopback names and each address
  //     this machine has at the time of the request;
  // and, in each case, the names given (checked with bad_host_name). A
  // server beyond this machine's own address behind a certificate
  // (`certified`) given no names answers to every name: a browser refuses it any name its certificate does not
  // hold, so a rebound name never reaches it, and the office's names for it
  // stay the certificate's business.
  HostNames(const std::string& listen_host, const std::vector<std::string>& names, bool certified = false);

  // Whether a request naming `host` (its Host header: a name or address,
  // with or without ":PORT"; any port) is meant for this server.
  bool accepts(const std::string& host) const;

 private:
  bool loopback_ = false, everywhere_ = false, any_ = false;
  std::vector<std::string> names_;  // lower case; addresses as written
};

// Why `name` cannot be a name of the server ("" when it can): a host name
// (letters, digits, hyphens and dots) or an IPv4 or IPv6 address.
std::string bad_host_name(const std::string& name);

// True for an address of this machine only (127.0.0.0/8, ::1, localhost).
bool is_loopback(const std::string& host);

// The name or address a Host header gives, without its port, in lower case
// and IPv6 addresses without their brackets; false when it is no Host.
bool host_of(const std::string& header, std::string* host);

}  // namespace web

// The names the clerk's screen answers to. A browser names the server it
// means in each request's Host header, as the address bar shows it; a page
// of another site whose name a name server has turned to this machine's
// address (DNS rebinding) still carries that site's name there, and is
// refused before it can read or change anything.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace web {

class HostNames {
 public:
  // Reads this machine's addresses, as text ("192.0.2.10", "fe80::1");
  // false when they cannot be read.
  using AddressReader = std::function<bool(std::vector<std::string>*)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long the machine's addresses, once read, are taken as they are: an
  // office machine's addresses may change while the server runs, but not
  // from one request to the next.
  static constexpr std::chrono::seconds kAddressesKept{5};

  // The names of a server listening on `listen_host`:
  //   - an address of this machine only (127.x.x.x, ::1, localhost): those
  //     loopback names;
  //   - any other address or name: that one;
  //   - every address (0.0.0.0, ::): the loopback names and each address
  //     this machine has, read at the start and again, when a request names
  //     an address, once what was read is kAddressesKept old (a failed read
  //     keeps what the last one found);
  // and, in each case, the names given (checked with bad_host_name). A
  // server beyond this machine's own address behind a certificate
  // (`certified`) given no names answers to every name: a browser refuses it any name its certificate does not
  // hold, so a rebound name never reaches it, and the office's names for it
  // stay the certificate's business.
  // `read_addresses` and `now` stand in for the machine's interfaces and its
  // clock (tests); none given, the real ones.
  HostNames(const std::string& listen_host, const std::vector<std::string>& names, bool certified = false,
            AddressReader read_addresses = {}, Clock now = {});
  ~HostNames();

  // Whether a request naming `host` (its Host header: a name or address,
  // with or without ":PORT"; any port) is meant for this server. Safe to
  // call from several threads at once.
  bool accepts(const std::string& host) const;

 private:
  class MachineAddresses;
  bool loopback_ = false, everywhere_ = false, any_ = false;
  std::vector<std::string> names_;             // lower case; addresses as written
  std::unique_ptr<MachineAddresses> machine_;  // on every address only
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

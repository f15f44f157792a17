/*
 * Decides whether the Host header of a request names this server. The HostNames constructor turns
 * the listen address, the extra names and the certified flag into a few flags and a list of
 * lower-case names. For each request accepts() takes the host out of the header with host_of and
 * tries those rules in turn, coming last to the machine's own interface addresses. Those addresses
 * are the state that changes after construction, and they are guarded by their own lock.
 */
#include "web/host_names.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

namespace web {

namespace {

// An address in network byte order, where IPv4 fills just the first 4 bytes. The zero defaults
// matter: is_everywhere and is_loopback build the addresses they compare with from them.
struct Address {
  int family = 0;
  unsigned char bytes[16] = {};
};

// Takes a bare address: brackets or a port make inet_pton refuse it, so callers strip them first.
bool address_of(const std::string& text, Address* a) {
  if (::inet_pton(AF_INET, text.c_str(), a->bytes) == 1) {
    a->family = AF_INET;
    return true;
  }
  if (::inet_pton(AF_INET6, text.c_str(), a->bytes) == 1) {
    a->family = AF_INET6;
    return true;
  }
  return false;
}

bool same_address(const Address& a, const Address& b) {
  return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.family == AF_INET ? 4 : 16) == 0;
}

// Two names of a host: addresses compared as addresses (::1 is
// 0:0:0:0:0:0:0:1), names as written, both already in lower case.
bool same_host(const std::string& a, const std::string& b) {
  Address x, y;
  const bool ax = address_of(a, &x), by = address_of(b, &y);
  if (ax || by) return ax && by && same_address(x, y);
  return a == b;
}

bool is_everywhere(const std::string& host) {
  Address a, any;
  if (!address_of(host, &a)) return false;
  any.family = a.family;
  return same_address(a, any);
}

// The addresses of this machine's network interfaces now.
bool interface_addresses(std::vector<std::string>* out) {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return false;
  out->clear();
  for (const ifaddrs* i = all; i; i = i->ifa_next) {
    // An interface can be listed without an address.
    if (!i->ifa_addr) continue;
    const int family = i->ifa_addr->sa_family;
    // Entries of other families, such as link-layer ones, leave this null and are skipped below.
    const void* bytes =
        family == AF_INET    ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr)
        : family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr)
                             : nullptr;
    char text[INET6_ADDRSTRLEN];
    if (bytes && ::inet_ntop(family, bytes, text, sizeof text)) out->push_back(text);
  }
  ::freeifaddrs(all);
  return true;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string unbracketed(const std::string& name) {
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') return name.substr(1, name.size() - 2);
  return name;
}

}  // namespace

bool is_loopback(const std::string& host) {
  if (lower(host) == "localhost") return true;
  Address a;
  if (!address_of(host, &a)) return false;
  if (a.family == AF_INET) return a.bytes[0] == 127;
  Address one;
  one.family = AF_INET6;
  one.bytes[15] = 1;
  return same_address(a, one);
}

// Splits off the port and lowers the host: "[::1]:8080" gives "::1" and "Example.org:80" gives
// "example.org". An IPv6 address needs its brackets, since a bare "::1" is cut at its first colon
// and leaves an empty name. *host is written only on success.
bool host_of(const std::string& header, std::string* host) {
  std::string name, port;
  if (!header.empty() && header.front() == '[') {
    const size_t close = header.find(']');
    if (close == std::string::npos) return false;
    name = header.substr(1, close - 1);
    Address a;
    if (!address_of(name, &a) || a.family != AF_INET6) return false;
    const std::string rest = header.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    port = rest.empty() ? "" : rest.substr(1);
  } else {
    const size_t colon = header.find(':');
    name = header.substr(0, colon);
    if (colon != std::string::npos) port = header.substr(colon + 1);
    if (name.empty()) return false;
    for (char c : name)
      if (!name_char(c)) return false;
  }
  if (port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  *host = lower(name);
  return true;
}

// Returns an empty string for a good name, else the message to show. Brackets pass around an
// address only: for "[shop]" the stripped name differs from what was given, so it is refused.
std::string bad_host_name(const std::string& given) {
  const std::string name = unbracketed(given);
  Address a;
  if (address_of(name, &a)) return "";
  bool good = !name.empty() && name.size() <= 253 && name == given;
  size_t start = 0;
  // One label per turn. An empty label fails, so "a..b" and a trailing dot are both refused.
  while (good) {
    const size_t dot = name.find('.', start);
    const std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    good = !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-';
    for (char c : label) good = good && name_char(c) && c != '.';
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return good ? "" : "\"" + given + "\" is not a host name or address";
}

// This machine's addresses as last read, read again on demand once they are
// kAddressesKept old; one lock, as requests come on several threads.
class HostNames::MachineAddresses {
 public:
  MachineAddresses(AddressReader read, Clock now) : read_(std::move(read)), now_(std::move(now)) {
    std::lock_guard<std::mutex> lock(mu_);
    refresh();
  }

  bool has(const Address& a) {
    std::lock_guard<std::mutex> lock(mu_);
    if (now_() - read_at_ >= kAddressesKept) refresh();
    for (const Address& mine : addresses_)
      if (same_address(a, mine)) return true;
    return false;
  }

 private:
  // Call with mu_ held; it must not lock again, as std::mutex is not recursive. The time is noted
  // before reading, so a failed read keeps the old addresses and is not retried until
  // kAddressesKept has passed.
  void refresh() {
    read_at_ = now_();
    std::vector<std::string> texts;
    if (!read_(&texts)) return;
    addresses_.clear();
    for (const std::string& t : texts) {
      Address a;
      if (address_of(t, &a)) addresses_.push_back(a);
    }
  }

  AddressReader read_;
  Clock now_;
  std::mutex mu_;
  std::chrono::steady_clock::time_point read_at_;
  std::vector<Address> addresses_;
};

HostNames::HostNames(const std::string& listen_host, const std::vector<std::string>& names, bool certified,
                     AddressReader read_addresses, Clock now) {
  loopback_ = is_loopback(listen_host);
  // With a certificate and no names given, any well-formed host is accepted unless the server
  // listens on loopback.
  any_ = certified && names.empty() && !loopback_;
  everywhere_ = is_everywhere(listen_host);
  if (!loopback_ && !everywhere_) names_.push_back(lower(unbracketed(listen_host)));
  for (const auto& n : names) names_.push_back(lower(unbracketed(n)));
  if (everywhere_ && !any_)
    machine_ = std::make_unique<MachineAddresses>(read_addresses ? std::move(read_addresses) : interface_addresses,
                                                  now ? std::move(now) : std::chrono::steady_clock::now);
}

// Defined here, where MachineAddresses is complete, as the deletion through machine_ requires.
HostNames::~HostNames() = default;

bool HostNames::accepts(const std::string& header) const {
  std::string host;
  // Comes before any_, so a malformed header is refused even when every host is welcome.
  if (!host_of(header, &host)) return false;
  if (any_) return true;
  for (const auto& n : names_)
    if (same_host(n, host)) return true;
  if ((loopback_ || everywhere_) && is_loopback(host)) return true;
  Address a;
  // A host that is a name stops at address_of, without taking the lock or reading the interfaces.
  return machine_ && address_of(host, &a) && machine_->has(a);
}

}  // namespace web

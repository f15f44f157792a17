#include "web/host_names.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

TEST(HostNames, AServerAnswersOnlyToItsOwnNames) {
  const web::HostNames loopback("127.0.0.1", {}), named("::1", {"Cheques.Example"}),
      office("192.0.2.10", {"cheques.example"}), everywhere("0.0.0.0", {"cheques.example"});
  struct Case {
    const char* host;
    bool loopback, named, office, everywhere;
  };
  const Case cases[] = {
      {"127.0.0.1:8070", true, true, false, true},
      {"127.0.0.1", true, true, false, true},
      {"127.200.0.9:1", true, true, false, true},
      {"localhost:8070", true, true, false, true},
      {"LOCALHOST", true, true, false, true},
      {"localhost:", true, true, false, true},
      {"[::1]:8070", true, true, false, true},
      {"[0:0:0:0:0:0:0:1]", true, true, false, true},
      {"cheques.example:8070", false, true, true, true},
      {"CHEQUES.example", false, true, true, true},
      {"192.0.2.10:8070", false, false, true, false},
      // A name a name server may turn to any address, this machine's too.
      {"cheques.example.attacker.test", false, false, false, false},
      {"localhost.attacker.test", false, false, false, false},
      {"127.0.0.1.attacker.test", false, false, false, false},
      {"attacker.test:8070", false, false, false, false},
      {"[::2]", false, false, false, false},
      // No Host, or none that can be read.
      {"", false, false, false, false},
      {"127.0.0.1:80:80", false, false, false, false},
      {"127.0.0.1:http", false, false, false, false},
      {"::1", false, false, false, false},
      {"[::1", false, false, false, false},
      {"[localhost]", false, false, false, false},
      {"local host", false, false, false, false},
      {"localhost/x", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loopback.accepts(c.host), c.loopback) << c.host;
    EXPECT_EQ(named.accepts(c.host), c.named) << c.host;
    EXPECT_EQ(office.accepts(c.host), c.office) << c.host;
    EXPECT_EQ(everywhere.accepts(c.host), c.everywhere) << c.host;
  }
}

// On every address, each address of this machine is its own name.
TEST(HostNames, OnEveryAddressTheMachinesAddressesAreAnswered) {
  ifaddrs* all = nullptr;
  ASSERT_EQ(::getifaddrs(&all), 0);
  std::string mine;
  for (const ifaddrs* i = all; i && mine.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) mine = text;
  }
  ::freeifaddrs(all);
  if (mine.empty()) GTEST_SKIP() << "this machine has no address beyond its own loopback";
  EXPECT_TRUE(web::HostNames("0.0.0.0", {}).accepts(mine + ":8070")) << mine;
  EXPECT_TRUE(web::HostNames("::", {}).accepts(mine)) << mine;
  EXPECT_FALSE(web::HostNames("127.0.0.1", {}).accepts(mine)) << mine;
  EXPECT_FALSE(web::HostNames("0.0.0.0", {}).accepts("198.51.100.77"));
}

// On every address the machine's addresses are read at the start, and again
// only when a request names an address once what was read is a few seconds
// old: an address the machine gains is answered from then on, one it loses
// is no longer.
TEST(HostNames, TheMachinesAddressesAreReadAgainOnlyOnceTheyAreOld) {
  using std::chrono::seconds;
  std::chrono::steady_clock::time_point now{};
  int reads = 0;
  bool readable = true;
  std::vector<std::string> mine = {"192.0.2.10", "fe80::1"};
  const web::HostNames names(
      "0.0.0.0", {"cheques.example"}, false,
      [&](std::vector<std::string>* out) {
        ++reads;
        if (readable) *out = mine;
        return readable;
      },
      [&] { return now; });
  EXPECT_EQ(reads, 1) << "read at the start";
  EXPECT_TRUE(names.accepts("192.0.2.10:8070"));
  EXPECT_TRUE(names.accepts("[fe80::1]"));
  EXPECT_FALSE(names.accepts("192.0.2.11"));
  // Names and loopback addresses need no read.
  EXPECT_TRUE(names.accepts("cheques.example"));
  EXPECT_TRUE(names.accepts("127.0.0.1"));
  EXPECT_FALSE(names.accepts("attacker.test"));
  EXPECT_EQ(reads, 1);

  mine = {"192.0.2.11"};  // the machine's address changes
  now += web::HostNames::kAddressesKept - seconds(1);
  EXPECT_TRUE(names.accepts("192.0.2.10"));
  EXPECT_FALSE(names.accepts("192.0.2.11"));
  EXPECT_EQ(reads, 1);
  now += seconds(1);
  EXPECT_TRUE(names.accepts("192.0.2.11"));
  EXPECT_FALSE(names.accepts("192.0.2.10"));
  EXPECT_EQ(reads, 2);

  // A read that fails keeps what the last one found, until the next is due.
  readable = false;
  now += web::HostNames::kAddressesKept;
  EXPECT_TRUE(names.accepts("192.0.2.11"));
  EXPECT_TRUE(names.accepts("192.0.2.11"));
  EXPECT_EQ(reads, 3);

  // A server on one address never reads them.
  int other_reads = 0;
  const web::HostNames office(
      "192.0.2.10", {}, false, [&](std::vector<std::string>*) { return ++other_reads, true; }, [&] { return now; });
  EXPECT_FALSE(office.accepts("192.0.2.11"));
  EXPECT_EQ(other_reads, 0);
}

// Behind a certificate the browser holds the name to it: without names
// given every readable Host is answered; names given still narrow it.
TEST(HostNames, BehindACertificateEveryNameIsAnsweredUnlessNamesAreGiven) {
  const web::HostNames open("0.0.0.0", {}, true), office("192.0.2.10", {}, true),
      narrowed("0.0.0.0", {"cheques.example"}, true);
  for (const char* host : {"cheques.example:8443", "pagos.oficina.example", "192.0.2.10", "localhost"}) {
    EXPECT_TRUE(open.accepts(host)) << host;
    EXPECT_TRUE(office.accepts(host)) << host;
  }
  for (const char* host : {"", "local host", "[::1"}) EXPECT_FALSE(open.accepts(host)) << host;
  EXPECT_TRUE(narrowed.accepts("cheques.example"));
  EXPECT_TRUE(narrowed.accepts("localhost"));
  EXPECT_FALSE(narrowed.accepts("pagos.oficina.example"));
  // On this machine's own address a certificate changes nothing.
  const web::HostNames local("127.0.0.1", {}, true);
  EXPECT_TRUE(local.accepts("localhost:8443"));
  EXPECT_FALSE(local.accepts("attacker.test"));
}

TEST(HostNames, OnlyHostNamesAndAddressesCanBeGiven) {
  for (const char* good : {"cheques", "cheques.example", "caja-1.oficina.example", "192.0.2.10", "::1", "[fd00::2]"})
    EXPECT_EQ(web::bad_host_name(good), "") << good;
  for (const char* bad : {"", "*", "*.example", "cheques.example.", ".example", "-caja.example", "caja-.example",
                          "caja_1.example", "caja.example:8070", "[cheques]", "http://cheques.example"})
    EXPECT_NE(web::bad_host_name(bad), "") << bad;
}

}  // namespace

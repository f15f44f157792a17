#include "web/host_names.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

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

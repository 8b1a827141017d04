/*
 * Runs RouteOfDomain over the shared test tables and checks both the code and the target it
 * writes. One table covers the rules singly; the other tests alter the downlinks to set rules
 * against each other or to damage the count. The fixture builds new tables for each test, so such
 * changes do not carry over.
 */
#include "gateway/message/domain_route.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/message/address_conversion.h"
#include "gateway/message/test_tables.h"

namespace zk {
namespace {

class RouteTest : public ::testing::Test {
 protected:
  std::unique_ptr<GatewayConfig> config_ = zk::testing::MakeTestConfig();
  std::unique_ptr<DownlinkTable> downlinks_ = zk::testing::MakeTestDownlinks();
};

// `row` only labels a failure; the other fields are the input and the two expected results.
struct RouteCase {
  const char* row;
  std::string domain;
  int code;
  const char* target;
};

TEST_F(RouteTest, Table) {
  // A string rather than a view, so that it can be joined to the literal in the table.
  const std::string marker(kUnknownSiteMarker);
  // The marker row would otherwise count as a named FTN system, so it also proves that the marker
  // is tested before "fido%". The rows with a name inside a longer domain guard the rule that only
  // the end counts.
  const RouteCase cases[] = {
      {"empty", "", kNoRouteDestination, "uuhost"},
      {"unknown-site marker", "fido%2:250/99" + marker, kNoRouteDestination, "uuhost"},
      {"sender without a domain", "?", kHostDestination, "uuhost"},
      {"named FTN system", "fido%2:250/99", kFidoDestination, "2:250/99"},
      {"named FTN system, any case", "FIDO%2:250/99.1", kFidoDestination, "2:250/99.1"},
      {"gateway primary domain", "gateway.com", kLocalDestination, "2:250/1"},
      {"gateway second domain", "zk.example", kLocalDestination, "2:250/1"},
      {"gateway UUCP name, upper case", "MYSITE", kLocalDestination, "2:250/1"},
      {"downlink domain", "example.org", 1, "2:250/10"},
      {"downlink domain, upper case", "EXAMPLE.ORG", 1, "2:250/10"},
      {"downlink second domain", "example.net", 1, "2:250/10"},
      {"downlink UUCP name", "exsite", 1, "2:250/10"},
      {"downlink 4", "twin.org", 4, "2:250/10"},
      {"UUCP downlink", "gate", 3, "gate"},
      {"subdomain refused", "mail.example.org", kNoRouteDestination, "uuhost"},
      {"subdomain allowed", "mail.sub.net", 2, "2:250/20"},
      {"deep subdomain allowed", "a.b.sub.net", 2, "2:250/20"},
      {"name only inside the domain", "mail.example.org.evil.net", kHostDestination, "uuhost"},
      {"name inside, not after a dot", "www.gatekeeper.org", kHostDestination, "uuhost"},
      {"no dot before the name", "evilexample.org", kHostDestination, "uuhost"},
      {"own subdomain refused", "mail.gateway.com", kNoRouteDestination, "uuhost"},
      {"own name inside only", "gateway.com.evil.net", kHostDestination, "uuhost"},
      {"stored names compared as stored", "mixed.org", kHostDestination, "uuhost"},
      {"elsewhere", "unknown.com", kHostDestination, "uuhost"},
  };
  for (const auto& c : cases) {
    // A value no rule yields, so a path that forgot to write the target would show up.
    std::string target = "unset";
    EXPECT_EQ(RouteOfDomain(*config_, *downlinks_, c.domain, &target), c.code) << c.row;
    EXPECT_EQ(target, c.target) << c.row;
  }
}

// Downlink 6 claims the gateway's own domain and must lose. Downlink 7 makes sub.net a subdomain
// of "net", but sub.net is also an exact name of downlink 2, which must win although 7 comes later
// and allows no subdomains.
TEST_F(RouteTest, OwnNamesComeBeforeDownlinksAndExactNamesBeforeSubdomains) {
  (*downlinks_)[6].identity.domains[0] = "gateway.com";
  (*downlinks_)[6].identity.link_address = "2:250/60";
  (*downlinks_)[7].identity.domains[0] = "net";  // sub.net is its subdomain
  (*downlinks_)[7].identity.link_address = "2:250/70";
  // Entries past the count are not searched, so it has to reach the two filled in above.
  downlinks_->count = 7;
  std::string target;
  EXPECT_EQ(RouteOfDomain(*config_, *downlinks_, "gateway.com", &target), kLocalDestination);
  EXPECT_EQ(RouteOfDomain(*config_, *downlinks_, "sub.net", &target), 2);
  EXPECT_EQ(target, "2:250/20");
}

TEST_F(RouteTest, LastMatchingSubdomainDecides) {
  // Downlink 7 serves "net" without subdomains: it comes after downlink 2,
  // which allows them, so mail.sub.net is refused.
  (*downlinks_)[7].identity.domains[0] = "net";
  (*downlinks_)[7].identity.link_address = "2:250/70";
  downlinks_->count = 7;
  std::string target;
  // Downlink 2 matches first and sets its own address as target; the refusal by 7 must replace
  // both the code and that address.
  EXPECT_EQ(RouteOfDomain(*config_, *downlinks_, "mail.sub.net", &target), kNoRouteDestination);
  EXPECT_EQ(target, "uuhost");
  // Allowed in turn: the later downlink takes it.
  (*downlinks_)[7].flags = kAllowSubdomains;
  EXPECT_EQ(RouteOfDomain(*config_, *downlinks_, "mail.sub.net", &target), 7);
  EXPECT_EQ(target, "2:250/70");
}

TEST_F(RouteTest, DamagedCountStaysInsideTheTable) {
  // Far more than the table holds: a search for a name nobody has runs through all entries and
  // must stop at the last.
  downlinks_->count = 5000;
  std::string target;
  EXPECT_EQ(RouteOfDomain(*config_, *downlinks_, "unknown.com", &target), kHostDestination);
  // A negative count is taken as 0, so even example.org, which downlink 1 owns in the intact
  // table, goes to the host.
  downlinks_->count = -3;
  EXPECT_EQ(RouteOfDomain(*config_, *downlinks_, "example.org", &target), kHostDestination);
}

}  // namespace
}  // namespace zk

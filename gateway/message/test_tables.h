// The configuration and downlinks that the address, route and kludge tests
// of this directory share (test code only).
#ifndef ZK_GATEWAY_MESSAGE_TEST_TABLES_H_
#define ZK_GATEWAY_MESSAGE_TEST_TABLES_H_

#include <memory>

#include "common/config.h"
#include "common/downlinks.h"

namespace zk::testing {

// The gateway: UUCP name mysite, domains gateway.com and zk.example, site
// addresses 2:250/1 and 2:250/2, gateway address 2:250/1, host uuhost,
// its own mail in the netmail store at 2:250/1.
inline std::unique_ptr<GatewayConfig> MakeTestConfig() {
  auto c = std::make_unique<GatewayConfig>();
  c->identity.link_format = kFormatNetmail;
  c->identity.link_address = "2:250/1";
  c->identity.uucp_name = "mysite";
  c->identity.domains = {"gateway.com", "zk.example", "", "", ""};
  c->gateway_address = "2:250/1";
  c->uucp_host_name = "uuhost";
  c->uucp_site_name = "mysite";
  c->site_addresses[0] = "2:250/1";
  c->site_addresses[1] = "2:250/2";
  return c;
}

// Downlinks:
//  1 exsite, FTN 2:250/10, example.org and example.net, no subdomains;
//  2 subsite, FTN 2:250/20, sub.net, subdomains allowed;
//  3 gate, UUCP link "gate" (its link address), no domains, no subdomains;
//  4 twin, FTN 2:250/10 again (same address as 1), domain twin.org;
//  5 Upper, FTN 3:1/1, domain Mixed.Org as stored (never matches a
//    lower-cased domain).
inline std::unique_ptr<DownlinkTable> MakeTestDownlinks() {
  auto t = std::make_unique<DownlinkTable>();
  auto set = [&](int n, uint8_t format, const char* address, const char* uucp,
                 std::array<std::string, 5> domains, uint8_t flags) {
    DownlinkRecord& r = (*t)[n];
    r.identity.link_format = format;
    r.identity.link_address = address;
    r.identity.uucp_name = uucp;
    r.identity.domains = domains;
    r.flags = flags;
  };
  set(1, kFormatNetmail, "2:250/10", "exsite", {"example.org", "example.net", "", "", ""}, 0);
  set(2, kFormatNetmail, "2:250/20", "subsite", {"sub.net", "", "", "", ""}, kAllowSubdomains);
  set(3, kFormatUucp, "gate", "gate", {"", "", "", "", ""}, 0);
  set(4, kFormatNetmail, "2:250/10", "twin", {"twin.org", "", "", "", ""}, 0);
  set(5, kFormatNetmail, "3:1/1", "Upper", {"Mixed.Org", "", "", "", ""}, 0);
  t->count = 5;
  return t;
}

}  // namespace zk::testing

#endif  // ZK_GATEWAY_MESSAGE_TEST_TABLES_H_

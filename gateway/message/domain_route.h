// Where mail for an Internet domain goes: the host, a downlink, the
// gateway itself, a named FTN system, or nowhere.  The destination codes
// are the link codes of the traffic counters (common/traffic.h).
#ifndef ZK_GATEWAY_MESSAGE_DOMAIN_ROUTE_H_
#define ZK_GATEWAY_MESSAGE_DOMAIN_ROUTE_H_

#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"
#include "common/traffic.h"

namespace zk {

// The destination code of `domain` (compared in lower case against the
// names as stored) and, in *target, the site to deliver to.  *target
// starts as UucpHostName; the first rule that applies decides:
//  1. empty, or carrying the unknown-site marker: kNoRouteDestination;
//  2. "?" (a sender without a domain): kHostDestination;
//  3. "fido%" + FTN address: kFidoDestination, target the address;
//  4. one of the gateway's six names (UUCP name, five domains):
//     kLocalDestination, target its LinkAddress;
//  5. one of the six names of downlink i (the last such i): i, target its
//     LinkAddress;
//  6. a subdomain of a downlink's name, that is a domain ending in "." +
//     the name: i when that downlink allows subdomains, else
//     kNoRouteDestination (the last matching downlink and name decides; a
//     refusal puts the target back to UucpHostName);
//  7. a subdomain of one of the gateway's own names: kNoRouteDestination;
//  8. anything else: kHostDestination, target UucpHostName.
// Only a domain that ends with the name counts as its subdomain, so that
// mail.example.org.evil.net is not mail for example.org and
// mail.gateway.com is not refused for the name "gate".
int RouteOfDomain(const GatewayConfig& config, const DownlinkTable& downlinks,
                  std::string_view domain, std::string* target);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_DOMAIN_ROUTE_H_

// The UUCP systems the gateway exchanges jobs with: the upstream host
// (UucpHostName), the gateway's own link when its format is Uucp, and
// every downlink whose format is Uucp (its LinkAddress is its UUCP name).
// These are the spools the toss reads and the bridge fills and empties.
#ifndef ZK_BRIDGE_BRIDGE_SITES_H_
#define ZK_BRIDGE_BRIDGE_SITES_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/downlinks.h"

namespace zk {

// A name a UUCP transport may use: 1 to 64 characters of letters, digits,
// "-", "_" and ".", not starting with "-" or ".".  Site names come from
// the transport's environment and the data files and end up on command
// lines, so nothing else is accepted.
bool IsUucpName(std::string_view name);

// The sites in the order the toss visits them (host, own link,
// downlinks), each once, with their names as the data files spell them.
// Names that are empty or not UUCP names are left out.
std::vector<std::string> BridgeSites(const GatewayConfig& config, const DownlinkTable& downlinks);

// The site of the list equal to `name` ignoring letter case, as the data
// files spell it; empty when the gateway does not know it.
std::string FindBridgeSite(const GatewayConfig& config, const DownlinkTable& downlinks,
                           std::string_view name);

}  // namespace zk

#endif  // ZK_BRIDGE_BRIDGE_SITES_H_

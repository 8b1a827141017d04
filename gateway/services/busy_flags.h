// Busy flags: an empty file in SemaphorePath, named after an FTN system,
// whose existence tells the mailer and other gateways that the system's
// outbound mail is being handled.  The names are the ones FrontDoor and
// InterMail use, so each side keeps out of the other's way.
#ifndef ZK_GATEWAY_SERVICES_BUSY_FLAGS_H_
#define ZK_GATEWAY_SERVICES_BUSY_FLAGS_H_

#include <string>

#include "common/config.h"
#include "common/downlinks.h"

namespace zk {

// The flag's file name for downlink j, or empty when there is none: only a
// Netmail downlink has one, and only with MailerType 1, 2 or 3.
//  FrontDoor: the eight hex digits of the CRC-32 of the LinkAddress text
//    + ".`FF".
//  InterMail: the CRC-32 of zone, net, node and point, each two bytes low
//    byte first; "X" + its first seven hex digits + "." + the eighth
//    + "FF".
//  Binkley outbound: binkd's nnnnNNNN.bsy beside the system's flow files
//    in the outbound (binkley_outbound.h), a path, not a name in
//    SemaphorePath.
// REQUIRES: 0 <= j <= kMaxDownlinks.
std::string BusyFlagName(const GatewayConfig& config, const DownlinkTable& downlinks, int j);

// Creates the flag as a new file; false when it exists already (the
// mailer or another gateway is busy with the system) or cannot be made.
// binkd's flag holds the process id of its owner, as binkd writes it.
// Without a flag for the downlink: true.
bool SetBusyFlag(const GatewayConfig& config, const DownlinkTable& downlinks, int j);
// Deletes the flag; true when one was deleted.
bool ClearBusyFlag(const GatewayConfig& config, const DownlinkTable& downlinks, int j);

}  // namespace zk

#endif  // ZK_GATEWAY_SERVICES_BUSY_FLAGS_H_

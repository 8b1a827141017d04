// The BinkleyTerm-style outbound that binkd reads (MailerType 3).  Files
// for a system are announced in its flow file instead of a file-attach
// message, and a system is busy while its ".bsy" flag exists:
//
//   OUT/nnnnNNNN.flo        zone of the gateway's own address
//   OUT.zzz/nnnnNNNN.flo    any other zone (zzz: zone, three hex digits)
//   .../nnnnNNNN.pnt/0000pppp.flo   a point
//
// OUT is ArcmailOutbound without its trailing "/"; nnnn the net, NNNN the
// node, pppp the point, in lower-case hex, as binkd names them.  The
// extension gives the flavour: ".clo" crash, ".hlo" hold, ".dlo" direct,
// ".flo" normal.  Each line of a flow file names one file by its full
// path, "#" before it to truncate the file after sending, "^" to delete
// it.  The ".bsy" flag beside the flow file (nnnnNNNN.bsy) is created
// exclusively by whoever works on the system's outbound, binkd or the
// gateway, and removed when done.
#ifndef ZK_GATEWAY_SERVICES_BINKLEY_OUTBOUND_H_
#define ZK_GATEWAY_SERVICES_BINKLEY_OUTBOUND_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"

namespace zk {

// The directory (ending in "/") and the base name of `address`'s files
// in the outbound; false when the address cannot be read.
bool BinkleyPlace(const GatewayConfig& config, std::string_view address, std::string* dir,
                  std::string* base);

// The flow file extension and line prefix for a file sent with the
// message attributes `attributes` (crash, hold, FLAGS DIR; FLAGS TFS and
// KFS for truncate and delete after sending).
std::string FlowExtension(uint32_t attributes);
std::string FlowPrefix(uint32_t attributes);

// The ".bsy" flag of the address; empty when it cannot be read.
std::string BinkleyBusyFlag(const GatewayConfig& config, std::string_view address);

// Lists `file` in the address's flow file (created, with its directory,
// when missing), unless it is listed there already.  REQUIRES: the
// caller holds the system's ".bsy" flag.  False when it cannot be written.
bool AddToFlowFile(const GatewayConfig& config, std::string_view address, uint32_t attributes,
                   std::string_view file);

}  // namespace zk

#endif  // ZK_GATEWAY_SERVICES_BINKLEY_OUTBOUND_H_

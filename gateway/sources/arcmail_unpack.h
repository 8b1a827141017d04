// ARCmail bundles in ArcmailInbound, unpacked for the packet scan: each in
// a directory of its own with the archiver its first bytes name, its
// packets moved up into the inbound under names that replace nothing, the
// bundle deleted only when every packet of it is there.
#ifndef ZK_GATEWAY_SOURCES_ARCMAIL_UNPACK_H_
#define ZK_GATEWAY_SOURCES_ARCMAIL_UNPACK_H_

#include <string>

#include "gateway/sources/packet_scan.h"

namespace zk {

// Unpacks every bundle of `inbound` (ArcmailInbound with its "/"):
//  - names of the form 1A2B3C4D.MO0 (8 hexadecimal digits, a weekday
//    code, one letter or digit; no "PK" form), regular files only;
//  - the archiver DetectArchiver names (ARC to EXT) with its
//    UnpackCommand, run in a directory of the bundle's own below the
//    inbound; success is its exit code 0 (for ZIP also 1, warnings);
//  - every regular file the archiver wrote there, in folders too, whose
//    name holds ".PKT" (also the names archivers give a second member of
//    the same name: X.PKT~1, X.000.PKT) is moved up as a *.PKT packet
//    under a name that is not taken;
//  - the bundle is deleted when all of that worked, else kept with a "!"
//    line, and what its archiver left is thrown away.
// Ends at an abort; the current directory is the same afterwards.
void UnpackArcmailBundles(PacketScanContext& context, const std::string& inbound);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_ARCMAIL_UNPACK_H_

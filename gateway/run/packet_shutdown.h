// The packet and bundle work of the shutdown: every output the writers
// left open is closed, and the finished packets of this and earlier runs
// become ".PKT" files or ARCmail bundles in the outbound directory with
// file-attach messages for the downlinks.
//
// Nothing is lost on any path.  A packet keeps its work name ".ZK$" until
// it is handed over; on its way into a bundle it is renamed to ".PKT" in
// WorkDir and deleted only after the archiver reported success and the
// bundle exists.  A run that dies while bundling leaves ".PKT" files in
// WorkDir, which the next shutdown renames back and bundles again (their
// names are unchanged, so an archiver that already took some of them
// replaces them in the bundle instead of adding copies).
#ifndef ZK_GATEWAY_RUN_PACKET_SHUTDOWN_H_
#define ZK_GATEWAY_RUN_PACKET_SHUTDOWN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/run/gateway_run.h"

namespace zk {

// At most this many finished packets are handed over in one run.
inline constexpr int kMaxPendingPackets = 2500;

// A finished packet and the downlink (0 = the gateway's own site) its
// header addresses.
struct PendingPacket {
  uint32_t number = 0;
  int downlink = 0;
};

// Closes every open slot (-1 to 100, so that nothing stays open even past
// the number of downlinks): a packet gets
// its two terminating zero bytes, a UUCP news batch is closed and finished
// by CloseNewsBatch with the destination's compression; another state is
// reported as "[Shut] PLEASE REPORT St=Bad Val=" + state.  Every slot is
// closed afterwards.
void CloseDestinationOutputs(GatewayRun& run);

// Downlink entry 0, the gateway's own site: SysopName of the
// configuration, the first site address, Netmail, uncompressed packets.
void FillOwnSiteEntry(GatewayRun& run);

// The WorkDir + "*.ZK$" packets (up to 2500, in name order) whose header's
// destination (zone, net, node, point at offsets 48, 22, 2, 52) equals the
// LinkAddress of a downlink 0..N exactly (the first such downlink).
// Unreadable or short files and packets for no known downlink stay.  A
// collected packet that a killed run left unfinished is ended after its
// last whole message (FinishCutPacket), logged at "!".
std::vector<PendingPacket> CollectFinishedPackets(GatewayRun& run);

// For each downlink 0..N whose busy flag can be set: uncompressed links
// get their packets moved to the outbound directory as ".PKT" with an
// attach message (none for entry 0); links with an archiver get them
// packed into the cached bundle or a new one (NewBundleName), with an
// attach message for a new bundle; an archiver failure puts every packet
// back to ".ZK$".  The busy flag is cleared afterwards.
void HandOverPackets(GatewayRun& run, std::vector<PendingPacket>& pending);

// Steps 7 to 10 of the shutdown in their order: RestoreLoosePackets,
// FillOwnSiteEntry, CollectFinishedPackets, HandOverPackets.  Nothing
// happens when the configuration was not loaded.  Never throws: a failure
// is logged and leaves the packets in WorkDir.
void BundleFinishedPackets(GatewayRun& run);

// The counters of the JAM writer's base cache.
struct JamCacheCounters {
  int32_t hits = 0;
  int32_t misses = 0;
};

// "[Shut] JamCache Status; Hits=h, Misses=m (p% successful)" at "^" when
// the cache was used at all.
void LogJamCacheStatus(GatewayRun& run, const JamCacheCounters& counters);

// Empty bundles of earlier days are removed from the outbound directory
// (only when the configuration was loaded).
void RemoveOldZeroByteAttaches(GatewayRun& run);

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_PACKET_SHUTDOWN_H_

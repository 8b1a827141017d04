// Names and moves of the packets the gateway writes.  An open or finished
// packet waits in WorkDir as eight upper-case hex digits + ".ZK$" until the
// shutdown gives it the extension ".PKT", either in the outbound directory
// (uncompressed links) or in WorkDir on its way into an ARCmail bundle.
//
// Packet numbers never repeat.  A number is taken from the local clock in
// seconds, but never at or below the highest number handed out before; the
// highest is kept in WorkDir + "PACKETNO.ZK" (eight hex digits and CR LF),
// and a number whose name is still in use (any extension in WorkDir, ".PKT"
// in ArcmailOutbound) is skipped.  So a packet added to a bundle that the
// mailer has not sent yet can never replace one added by an earlier run,
// whatever the calendar or how close together two runs are.  (Names built
// from the day of the month and the time of day recurred: a month later, or
// within one second across two runs.)
#ifndef ZK_GATEWAY_WRITERS_PACKET_FILES_H_
#define ZK_GATEWAY_WRITERS_PACKET_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"

namespace zk {

inline constexpr std::string_view kWorkPacketExtension = "ZK$";
inline constexpr std::string_view kFinishedPacketExtension = "PKT";
inline constexpr std::string_view kPacketNumberFile = "PACKETNO.ZK";
// Tries for a free packet name or a free move target.
inline constexpr int kPacketNameTries = 2001;

// WorkDir or the outbound directory with a trailing '/' ("" stays "").
std::string WorkDirOf(const GatewayConfig& config);
std::string OutboundDirOf(const GatewayConfig& config);

// Eight upper-case hex digits + "." + extension.
std::string PacketFileName(uint32_t number, std::string_view extension);

// The next packet number by the rule above, already recorded in
// PACKETNO.ZK.  The caller creates WorkDir + PacketFileName(n, "ZK$") as a
// new file and asks again when that fails.
uint32_t NewPacketNumber(const GatewayConfig& config);

// Raises the highest number handed out to `number` (a move that had to
// choose a higher number than the packet had).
void NotePacketNumber(const GatewayConfig& config, uint32_t number);

// Moves WorkDir + `name` to `directory` + PacketFileName(n, extension),
// where n is the value of the name's leading hex digits (0 becomes
// 0xF0000000).  An existing target is never replaced: the move is tried
// again with n raised by 0, 1, 2, ... (the k-th retry adds k - 1), at most
// 2001 tries.  Across file systems the packet is copied, then deleted.
// True with *number set to the final n on success.
bool MovePacket(const GatewayConfig& config, std::string_view name, std::string_view extension,
                std::string_view directory, uint32_t* number);

// Every WorkDir + "*.PKT" goes back to the extension "ZK$" within WorkDir
// (MovePacket), so that packets of an interrupted or failed bundling are
// taken up again.  Returns the number of packets restored.
int RestoreLoosePackets(const GatewayConfig& config);

// A packet that a killed run left open has no end, and its last packed
// message may be cut off (the source of that message kept it, so it comes
// again).  The packet is walked message by message; when it does not end
// with the two zero bytes after a whole message, it is cut after its last
// whole message and the end is written, so a tosser takes every message
// that was complete instead of refusing the packet.
enum class PacketCheck { kWhole, kMended, kUnusable };
PacketCheck FinishCutPacket(const std::string& path);

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_PACKET_FILES_H_

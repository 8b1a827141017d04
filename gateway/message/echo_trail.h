// The trail an echomail message carries through the FTN network: the
// SEEN-BY lines (every system that has it or is being sent it) and the
// PATH kludges (every system it passed through), both as 2D net/node
// lists with the net carried over between entries.  Read from a message
// as it came, kept with it while it is routed, and written again, with
// the gateway's own entries, into the packets for the downlinks, as FTN
// tossers do, so that the message is never sent to a system that has it.
#ifndef ZK_GATEWAY_MESSAGE_ECHO_TRAIL_H_
#define ZK_GATEWAY_MESSAGE_ECHO_TRAIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// net << 16 | node.
using NetNode = uint32_t;

struct EchoTrail {
  bool present = false;  // read from an FTN message
  std::vector<NetNode> seen_by;
  std::vector<NetNode> path;
  // Systems this copy is being sent to besides its own destination (all
  // the FTN downlinks of the group in this run).
  std::vector<NetNode> targets;
};

// The net/node of an FTN address text ("2:250/1.5" gives 250/1); false
// when it is not one.
bool NetNodeOf(std::string_view address, NetNode* net_node);

// The SEEN-BY lines and 0x01 "PATH:" kludges of a text as it came (lines
// ended by CR, LF or NUL); tokens that are not numbers end their line.
EchoTrail ReadEchoTrail(std::string_view text);

bool TrailHolds(const std::vector<NetNode>& list, NetNode net_node);

// "SEEN-BY: 250/1 2 251/5" lines (sorted, each entry once, lines of at
// most 79 characters), each ended by CR.
std::string FormatSeenBy(std::vector<NetNode> entries);
// 0x01 "PATH: ..." lines in the order given, each ended by CR.
std::string FormatPath(const std::vector<NetNode>& entries);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_ECHO_TRAIL_H_

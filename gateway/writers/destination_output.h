// The open outputs of the run, one slot per destination: the writers open
// them, the run keeps them, the shutdown closes them.
#ifndef ZK_GATEWAY_WRITERS_DESTINATION_OUTPUT_H_
#define ZK_GATEWAY_WRITERS_DESTINATION_OUTPUT_H_

#include <cstdint>
#include <string>

#include "common/files.h"

namespace zk {

// States of a DestinationOutput slot.
enum class OutputState { kClosed, kPacket, kNewsBatch };
inline constexpr OutputState kOutputClosed = OutputState::kClosed;
inline constexpr OutputState kOutputPacket = OutputState::kPacket;
inline constexpr OutputState kOutputNewsBatch = OutputState::kNewsBatch;

// One destination's open output.  Slot -1 is the UUCP host's news batch,
// slot 0 the packet of global news for the gateway's own site, slot i
// downlink i.  Opened by the writers, closed only by the shutdown.
struct DestinationOutput {
  std::string name;   // job name of a news batch, or the cached bundle name
  int32_t value = 0;  // owned by the writers (running packet size)
  OutputState state = kOutputClosed;
  File file;
};

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_DESTINATION_OUTPUT_H_

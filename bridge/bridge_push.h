// `zkuucp push`: every complete outbound job of the host and of each UUCP
// downlink goes to its transport (uux, or the local MTA and news server,
// ZKUUCP.CFG), oldest first.
//
// A job is handed over at least once, never lost:
//  - a job still being written (one of its files open for writing by the
//    gateway, or a news batch whose command file is still ".CND") is left
//    alone;
//  - the command file is renamed to ".CLM" (claimed) before the
//    transport runs; on exit code 0 the claim, then the execute file, then
//    the data file are removed; on any other result the claim becomes
//    ".CMD" again and the job waits for the next push;
//  - a push that dies while a transport runs leaves the ".CLM"; the next
//    push puts it back and hands the job over again.  A transport that had
//    already taken it then carries it twice: news servers drop the
//    duplicate articles by Message-ID, a mail may arrive twice.
#ifndef ZK_BRIDGE_BRIDGE_PUSH_H_
#define ZK_BRIDGE_BRIDGE_PUSH_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_settings.h"
#include "bridge/outbound_jobs.h"
#include "common/config.h"
#include "common/downlinks.h"

namespace zk {

struct PushContext {
  const GatewayConfig* config = nullptr;
  const DownlinkTable* downlinks = nullptr;
  const BridgeSettings* settings = nullptr;
  std::function<void(char level, std::string_view text)> log;
};

struct PushTotals {
  int handed_over = 0;
  int failed = 0;   // the transport refused: the job stays
  int skipped = 0;  // being written, or not a job to hand over
};

// The command line that hands `job` of `site` to `transport`; `sender` is
// the mail's envelope sender (sendmail only).  Empty when the job cannot go
// that way safely (a recipient uux would read as syntax, no usable sender).
std::vector<std::string> TransportCommand(const OutboundJob& job, const std::string& site,
                                          const SiteTransport& transport, const std::string& sender,
                                          std::string* reason);

// Hands over the jobs of every site.  Temporary files that a killed
// `zkuucp rmail`/`rnews` left in a site's spool more than a day ago go.
// REQUIRES: the caller holds LOCK.ZK.
PushTotals PushJobs(PushContext& context);

}  // namespace zk

#endif  // ZK_BRIDGE_BRIDGE_PUSH_H_

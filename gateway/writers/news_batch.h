// rnews batches: every article the run sends to a UUCP system goes into
// one news job per destination, opened with its first article and closed
// by the shutdown.  The data file is a sequence of
//
//   "#! rnews " decimal byte count LF, then exactly that many bytes of
//   article (header lines, empty line, body, LF)
//
// and at close it may be compressed: with ModifiedCompress the
// compressor's output alone, otherwise "#! gunbatch" LF (GZIP), "#!
// cunbatch" LF (COMPRESS) or "#! xunbatch" LF (any other) and the output.
#ifndef ZK_GATEWAY_WRITERS_NEWS_BATCH_H_
#define ZK_GATEWAY_WRITERS_NEWS_BATCH_H_

#include <functional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"
#include "gateway/message/gateway_message.h"
#include "gateway/writers/destination_output.h"

namespace zk {

// What the batch writer needs of the run (GatewayRun: config, downlinks,
// output(slot), log.Write, status.ShowProgressLine, and RunArchiver with
// the run's screen and log).
struct NewsBatchContext {
  GatewayConfig* config = nullptr;
  const DownlinkTable* downlinks = nullptr;
  std::function<DestinationOutput&(int slot)> output;
  std::function<void(char level, std::string_view text)> log;
  std::function<void(std::string_view text)> show_progress;
  std::function<int(const std::string& command_line, const ArchiverEntry& entry)> run_archiver;
};

// The UUCP name of destination d (0 the host, 1..N a downlink): the spool
// directory of its batches is SiteSpoolDir of it.
// REQUIRES: 0 <= d <= downlinks.count.
std::string NewsSiteName(const GatewayConfig& config, const DownlinkTable& downlinks, int d);

// Appends the article to the batch of destination d (0 the host, slot -1;
// 1..N downlink d, slot d), opening it on first use: a news job whose
// command file keeps the extension ".CND", its name in the slot, slot
// state kOutputNewsBatch, the data file open in the slot.  A cut article
// is written once, at its last part, copied whole from its source region;
// so is an article in one part that has its source region and a header
// as the source stored it (an article from a UUCP site: it goes on byte
// for byte, header lines longer than the buffer keeps included).  An
// article copied so that does not end in LF gets one.  The count line
// always states exactly the bytes that follow it; a count line the
// header already begins with is replaced.  False when d is not a
// destination, its slot holds a packet, or no job could be made.
bool AddArticleToNewsBatch(NewsBatchContext& context, GatewayMessage& message, int destination);

// Releases a closed batch to the transport.  `job_name` is the slot's
// name (base + "." + destination), `compressor` the destination's
// compression code (0 none, 9 GZIP, 10 COMPRESS, or another archiver).  A
// batch of at least MinCompressKb kilobytes is compressed in its spool
// directory with the entry's PackCommand + " " + base + ".DAT"; the
// compressed file may be named base + ".DAZ" (DOS style) or base +
// ".DAT.gz" / ".DAT.Z" (gzip, compress).  Then the data file is flushed
// to the disk and ".CND" becomes ".CMD".
// A compressor that fails or output that cannot be joined leaves the
// batch uncompressed, which is released as such, with a log line at "!";
// only a batch whose data is gone is removed.  A destination beyond the
// downlinks is left alone.
void CloseNewsBatch(NewsBatchContext& context, std::string_view job_name, int compressor);

// Releases the batches a killed run left open (their command file still
// named ".CND") in the spool directories of the host and the downlinks:
// the inputs of their articles record them as delivered, so held back
// they would be lost.  Each is cut back to its last whole article and
// released uncompressed; one without a whole article is removed.  Call
// once this run's own batches are released.
void ReleaseOrphanedNewsBatches(NewsBatchContext& context);

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_NEWS_BATCH_H_

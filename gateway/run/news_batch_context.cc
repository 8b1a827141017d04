/*
 * Fills a batch context with the run's table pointers and with callbacks into its slots, log,
 * status screen and archiver runs.
 */
#include "gateway/run/news_batch_context.h"

namespace zk {

NewsBatchContext MakeNewsBatchContext(GatewayRun& run, ProgramScreen screen) {
  NewsBatchContext context;
  context.config = run.config.get();
  context.downlinks = run.downlinks.get();
  context.output = [&run](int slot) -> DestinationOutput& { return run.output(slot); };
  context.log = [&run](char level, std::string_view text) { run.log.Write(level, text); };
  context.show_progress = [&run](std::string_view text) { run.status.ShowProgressLine(text); };
  // The screen is captured by copy, since the parameter ends with this call.
  context.run_archiver = [&run, screen](const std::string& line, const ArchiverEntry& entry) {
    return RunArchiver(line, entry, screen, run.log);
  };
  return context;
}

}  // namespace zk

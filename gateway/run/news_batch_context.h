// The rnews batch writer's view of a gateway run: the run's tables, output
// slots, log and status screen, and its archivers run with the run's
// screen.
#ifndef ZK_GATEWAY_RUN_NEWS_BATCH_CONTEXT_H_
#define ZK_GATEWAY_RUN_NEWS_BATCH_CONTEXT_H_

#include "gateway/run/gateway_run.h"
#include "gateway/services/external_programs.h"
#include "gateway/writers/news_batch.h"

namespace zk {

// REQUIRES: run.config and run.downlinks are allocated; run outlives the
// context.
NewsBatchContext MakeNewsBatchContext(GatewayRun& run, ProgramScreen screen);

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_NEWS_BATCH_CONTEXT_H_

// The FTN writer's test tables inside a GatewayRun, for the tests of the
// shutdown (test code only).
#ifndef ZK_GATEWAY_RUN_FTN_RUN_TEST_SETUP_H_
#define ZK_GATEWAY_RUN_FTN_RUN_TEST_SETUP_H_

#include <utility>

#include "gateway/run/gateway_run.h"
#include "gateway/run/run_contexts.h"
#include "gateway/writers/ftn_test_setup.h"

namespace zk::testing {

// The same tables in a GatewayRun (loaded, unattended), for the shutdown:
// the members config, downlinks and message of the base then live in
// `run`, and `context` is the run's.
class FtnRunSetup : public FtnTestSetup {
 public:
  FtnRunSetup() : run(nullptr, nullptr) {
    run.config = std::move(config);
    run.downlinks = std::move(downlinks);
    run.message = std::move(message);
    run.config_loaded_marker = 0;
    run.downlinks_loaded_marker = 0;
    context = FtnWriterContextOf(run);
  }

  GatewayRun run;
};

}  // namespace zk::testing

#endif  // ZK_GATEWAY_RUN_FTN_RUN_TEST_SETUP_H_

// The end of every gateway run once LOCK.ZK is owned: records a run-time
// error, writes back what the run changed, logs the end of the run and
// removes the lock.  The driver calls it exactly once, whatever ended the
// run.
#ifndef ZK_GATEWAY_RUN_SHUTDOWN_H_
#define ZK_GATEWAY_RUN_SHUTDOWN_H_

#include <string>

#include "gateway/run/gateway_run.h"

namespace zk {

inline constexpr char kErrorsLogName[] = "ERRORS.LOG";

// " Runtime error N @ location", the line form of a run-time error.
std::string RuntimeErrorText(int code, const std::string& location);

struct ShutdownResult {
  // A data file that could not be written ("Cannot write DOWNLINK.ZK");
  // the driver prints it and ends with the fatal exit code.
  std::string fatal_message;
  // The run-time error the shutdown itself met and recorded (a log that
  // could no longer be written); the driver ends with the fatal exit code.
  std::string runtime_error;
};

// `runtime_error` is the RuntimeErrorText of the error that ended the run,
// or empty.  Never throws: a failure of one step does not stop the others,
// so the lock is removed on every path.
ShutdownResult ShutdownHandler(GatewayRun& run, const std::string& runtime_error);

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_SHUTDOWN_H_

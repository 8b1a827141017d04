// The gateway program: start-up, the phases and the one shutdown path.
#ifndef ZK_GATEWAY_RUN_RUN_DRIVER_H_
#define ZK_GATEWAY_RUN_RUN_DRIVER_H_

#include <string>
#include <vector>

namespace zk {

inline constexpr char kLogOpenError[] = "Cannot open the log file.";
inline constexpr char kLockHeldMessage[] = "The gateway is currently running.";

// Runs the gateway with the command-line arguments (without the program
// name) and returns the process exit code: 0 a completed or aborted run,
// 1 a fatal error or run-time error, 2 a usage error, 3 the lock is held.
int RunGateway(const std::vector<std::string>& args);

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_RUN_DRIVER_H_

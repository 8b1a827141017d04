// zkutil's command line: traffic resets and reports, maintenance.
#ifndef ZK_UTIL_UTILITY_H_
#define ZK_UTIL_UTILITY_H_

#include <string>
#include <vector>

namespace zk {

// The usage text, line by line.
const std::vector<std::string>& UtilityUsageLines();

// Runs zkutil with its arguments (without the program name) in the
// directory of the program file and returns the exit code.
int RunUtility(const std::vector<std::string>& args);

}  // namespace zk

#endif  // ZK_UTIL_UTILITY_H_

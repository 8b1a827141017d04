// Running a transport program (uux, sendmail, rnews) with an argument
// vector: no command processor, no wildcard expansion and no redirection
// syntax, so nothing in an address or a site name can become command
// syntax.  The program word is looked up along PATH.
#ifndef ZK_BRIDGE_CHILD_PROCESS_H_
#define ZK_BRIDGE_CHILD_PROCESS_H_

#include <string>
#include <vector>

namespace zk {

// Exit code when the program could not be started.
inline constexpr int kChildNotStarted = 0x200;
// Added to the signal number of a program killed by a signal.
inline constexpr int kChildKilled = 0x300;

// Runs argv[0] with argv, standard input from `stdin_fd` (which the child
// reads from its current position), standard output and error to
// /dev/null unless `output_fd` is not negative, and waits for it.
// Returns its exit code, kChildNotStarted, or kChildKilled + signal.
int RunChild(const std::vector<std::string>& argv, int stdin_fd, int output_fd = -1);

}  // namespace zk

#endif  // ZK_BRIDGE_CHILD_PROCESS_H_

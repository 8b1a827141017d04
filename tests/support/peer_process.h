// Child processes for the tests that run real transport programs (Taylor
// UUCP, binkd, exim, INN's rnews): every wait has a time limit, and every
// process a test starts is ended by its own id when the test is done.
#ifndef ZK_TESTS_SUPPORT_PEER_PROCESS_H_
#define ZK_TESTS_SUPPORT_PEER_PROCESS_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace zk::testing {

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct PeerCommand {
  std::vector<std::string> argv;  // argv[0] searched along PATH
  EnvList env;                    // set on top of the test's environment
  std::string input;              // standard input
  std::string cwd;
  int timeout_seconds = 60;
};

inline PeerCommand Command(std::vector<std::string> argv, EnvList env = {}, std::string input = "",
                           std::string cwd = "") {
  PeerCommand command;
  command.argv = std::move(argv);
  command.env = std::move(env);
  command.input = std::move(input);
  command.cwd = std::move(cwd);
  return command;
}

// Runs the program to its end; one that outlives its time is killed (with
// everything it started) and gives exit code -1 and "timed out" in the
// output.
CommandResult RunProcess(const PeerCommand& command);

// A program that runs beside the test (a daemon, a listener).  Its output
// goes to `output_path`.  It runs in a process group of its own, which
// Stop (and the destructor) ends by its id: SIGTERM, then SIGKILL.
class BackgroundProcess {
 public:
  BackgroundProcess(const PeerCommand& command, const std::string& output_path);
  ~BackgroundProcess() { Stop(); }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  int pid() const { return pid_; }
  // Waits until it has ended by itself; false after `timeout_seconds`.
  bool WaitExit(int timeout_seconds, int* exit_code = nullptr);
  void Stop();

 private:
  int pid_ = -1;
};

// Polls `ready` every 50 ms; false when it is still false after
// `timeout_seconds`.
bool WaitUntil(const std::function<bool()>& ready, int timeout_seconds);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// True when something accepts TCP connections on 127.0.0.1:port.
bool PortAccepts(int port);

// The program's full path along PATH (and /usr/sbin, /usr/lib/uucp), or
// empty.
std::string FindProgram(const std::string& name);

// True when the tests run as root (needed to give files to the uucp user).
bool RunningAsRoot();

}  // namespace zk::testing

#endif  // ZK_TESTS_SUPPORT_PEER_PROCESS_H_

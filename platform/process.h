// Child processes: start a program with its standard streams redirected
// to files, wait for it, and tell how it ended.  The only code that forks,
// executes and waits.
#ifndef ZK_PLATFORM_PROCESS_H_
#define ZK_PLATFORM_PROCESS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zk::platform {

// One standard stream of the child.  Unset: the child shares the parent's.
// Standard input is opened for reading; output and error are created when
// missing and truncated unless `append`.
struct StreamRedirect {
  bool set = false;
  bool append = false;
  std::string path;
};

struct ChildCommand {
  // argv[0] is the program file, used as it stands (no PATH search).
  std::vector<std::string> argv;
  // Run instead when the kernel does not know the program file's format
  // (a script without an interpreter line); empty: no such fallback.
  std::vector<std::string> fallback_argv;
  StreamRedirect in, out, err;
  // Above 0: no file the child writes may grow past that many bytes.
  int64_t max_file_size = 0;
};

enum class ChildEnd {
  kExited,          // exit_code holds its status
  kSignaled,        // killed by signal number `signal`
  kExecFailed,      // the program could not be executed; `error` is the errno
  kNoFallback,      // unknown program format and no fallback given
  kRedirectFailed,  // a redirection file could not be opened
  kSystemError,     // no child could be started or waited for; `error` is the errno
};

struct ChildResult {
  ChildEnd end = ChildEnd::kSystemError;
  int exit_code = 0;
  int signal = 0;
  int error = 0;
};

// Runs the child and waits for it.  The child gets the default action for
// every signal and an empty signal mask, whatever the parent ignores,
// catches or blocks; the parent's other descriptors it does not inherit
// when they are close-on-exec.
ChildResult RunChild(const ChildCommand& command);

}  // namespace zk::platform

#endif  // ZK_PLATFORM_PROCESS_H_

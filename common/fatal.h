// The one way a program of the system ends early.  FatalError raises a
// value that unwinds to the program's main(), which prints the message and
// exits through its single shutdown path; library code never calls exit().
#ifndef ZK_COMMON_FATAL_H_
#define ZK_COMMON_FATAL_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace zk {

// Exit codes of the three programs.
inline constexpr int kExitOk = 0;      // completed or aborted run
inline constexpr int kExitFatal = 1;   // data file or log unusable, run-time error
inline constexpr int kExitUsage = 2;   // bad command line
inline constexpr int kExitLocked = 3;  // another run holds LOCK.ZK

class FatalErrorException : public std::runtime_error {
 public:
  FatalErrorException(std::string message, int exit_code)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// Ends the program with `message` as its last line on standard output.
[[noreturn]] void FatalError(std::string_view message, int exit_code = kExitFatal);

// The system's own run-time error: an internal failure that reaches the top
// of a program is recorded as " Runtime error N @ location".
//
// The rule for failed I/O: a routine returns false (or an OpenResult) when
// its caller can keep its input and go on, which is every message, job and
// file the gateway handles; it throws RuntimeError only where going on
// would lose or corrupt what is already written and the run must end
// through the shutdown: a write inside an open packet, news batch or the
// log.  Results of I/O are [[nodiscard]], so a false is never dropped.
// The code of a failed disk write (a full disk, an I/O error).
inline constexpr int kDiskWriteError = 101;

class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int code, std::string where)
      : std::runtime_error("Runtime error " + std::to_string(code) + " @ " + where),
        code_(code),
        where_(std::move(where)) {}
  int code() const { return code_; }
  const std::string& where() const { return where_; }

 private:
  int code_;
  std::string where_;
};

}  // namespace zk

#endif  // ZK_COMMON_FATAL_H_

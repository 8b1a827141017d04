/*
 * Forks a child that sets up its own signals, limits and streams and then executes the program,
 * while the parent learns the outcome from two sources. A close-on-exec pipe carries a ChildReport
 * if the child fails before it becomes the program. A successful exec closes the child's end, so
 * the parent reads end of file and goes by the wait status instead.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/process.h"

namespace zk::platform {

namespace {

// Status of a child that could not become the program; the real reason
// travels through the pipe.
constexpr int kChildFailedStatus = 127;

// What a child that never became the program reports through the pipe.
struct ChildReport {
  ChildEnd end;
  int error;
};

// The result points into the strings of words, so that vector must stay alive and unchanged until
// the exec. No words give a lone null pointer, which BecomeChild takes as having no fallback.
std::vector<char*> ArgvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child only: async-signal-safe calls from here on.
[[noreturn]] void ReportAndExit(int report_fd, ChildEnd end, int error) {
  ChildReport report{end, error};
  ssize_t ignored = write(report_fd, &report, sizeof report);
  (void)ignored;
  _exit(kChildFailedStatus);
}

bool ApplyRedirection(const StreamRedirect& r, int target_fd, int flags) {
  if (!r.set) return true;
  int fd = open(r.path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (dup2(fd, target_fd) < 0) return false;  // dup2 clears FD_CLOEXEC on the copy
  close(fd);
  return true;
}

[[noreturn]] void BecomeChild(int report_fd, const ChildCommand& command, char* const* argv,
                              char* const* fallback_argv) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Exec resets caught signals by itself but leaves ignored ones ignored, hence the loop. The
  // calls for SIGKILL and SIGSTOP fail, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (command.max_file_size > 0) {
    // Past the limit the kernel stops the program (SIGXFSZ).
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // A soft limit above the hard one would be refused. With a hard limit of 500 and max_file_size
    // 1000, the current soft limit stays, as it is already at most 500.
    if (limit.rlim_max == RLIM_INFINITY ||
        static_cast<rlim_t>(command.max_file_size) < limit.rlim_max)
      limit.rlim_cur = static_cast<rlim_t>(command.max_file_size);
    setrlimit(RLIMIT_FSIZE, &limit);
  }

  int out_flags = O_WRONLY | O_CREAT | (command.out.append ? O_APPEND : O_TRUNC);
  int err_flags = O_WRONLY | O_CREAT | (command.err.append ? O_APPEND : O_TRUNC);
  if (!ApplyRedirection(command.in, STDIN_FILENO, O_RDONLY) ||
      !ApplyRedirection(command.out, STDOUT_FILENO, out_flags) ||
      !ApplyRedirection(command.err, STDERR_FILENO, err_flags)) {
    ReportAndExit(report_fd, ChildEnd::kRedirectFailed, 0);
  }
  execv(argv[0], argv);
  int error = errno;
  if (error == ENOEXEC) {
    if (fallback_argv[0] == nullptr) ReportAndExit(report_fd, ChildEnd::kNoFallback, 0);
    execv(fallback_argv[0], fallback_argv);
    error = errno;
  }
  ReportAndExit(report_fd, ChildEnd::kExecFailed, error);
}

}  // namespace

ChildResult RunChild(const ChildCommand& command) {
  ChildResult result;
  if (command.argv.empty()) {
    result.end = ChildEnd::kExecFailed;
    result.error = ENOENT;
    return result;
  }
  // Everything the child needs is built before the fork.
  std::vector<std::string> words = command.argv;
  std::vector<std::string> fallback_words = command.fallback_argv;
  std::vector<char*> argv = ArgvOf(words);
  std::vector<char*> fallback_argv = ArgvOf(fallback_words);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  // Pending output of the parent goes out first, so that it precedes the child's on a shared
  // stream.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    result.error = errno;
    close(report[0]);
    close(report[1]);
    return result;
  }
  if (pid == 0) {
    close(report[0]);
    BecomeChild(report[1], command, argv.data(), fallback_argv.data());
  }
  // While the parent still held this write end, the read below would never see end of file and
  // would hang after a successful exec.
  close(report[1]);
  ChildReport child_report{};
  ssize_t got;
  do {
    got = read(report[0], &child_report, sizeof child_report);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.error = errno;
      return result;
    }
  }
  // The report wins over the wait status, which would only show exit code 127. A program that
  // itself exits with 127 sends no report and counts as kExited.
  if (got == static_cast<ssize_t>(sizeof child_report)) {
    result.end = child_report.end;
    result.error = child_report.error;
  } else if (WIFEXITED(status)) {
    result.end = ChildEnd::kExited;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.end = ChildEnd::kSignaled;
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace zk::platform

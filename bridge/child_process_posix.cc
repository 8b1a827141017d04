/*
 * Starts a program with fork and execv and turns the way it ended into one number. Everything that
 * may allocate memory happens before the fork.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/child_process.h"
#include "common/files.h"

namespace zk {

int RunChild(const std::vector<std::string>& argv, int stdin_fd, int output_fd) {
  if (argv.empty()) return kChildNotStarted;
  // Resolved before the fork: only async-signal-safe calls in the child.
  std::string program = ResolveCommand(argv[0]);
  size_t blank = program.find(' ');
  if (blank != std::string::npos) program.resize(blank);
  if (program.find('/') == std::string::npos || access(program.c_str(), X_OK) != 0) {
    return kChildNotStarted;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execv needs a null pointer at the end of the list.
  args.push_back(nullptr);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = fork();
  if (pid < 0) {
    if (null_fd >= 0) close(null_fd);
    return kChildNotStarted;
  }
  if (pid == 0) {
    int out = output_fd >= 0 ? output_fd : null_fd;
    if (stdin_fd >= 0) dup2(stdin_fd, 0);
    if (out >= 0) {
      // Copies made by dup2 do not carry close-on-exec, so they stay open in the new program.
      dup2(out, 1);
      dup2(out, 2);
    }
    sigset_t none;
    sigemptyset(&none);
    // Blocked and ignored signals are inherited through execv, so both are reset here.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
    execv(program.c_str(), args.data());
    // _exit does not flush output buffers copied from the parent.
    _exit(127);
  }
  if (null_fd >= 0) close(null_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kChildNotStarted;
  }
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    // A program that itself exits with 127 is also reported as not started.
    return code == 127 ? kChildNotStarted : code;
  }
  if (WIFSIGNALED(status)) return kChildKilled + WTERMSIG(status);
  return kChildNotStarted;
}

}  // namespace zk

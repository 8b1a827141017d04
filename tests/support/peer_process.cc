/*
 * Runs outside programs for tests, either to completion with captured output or in the background
 * until they end or are stopped. Both ways start the child through one fork-and-exec helper that
 * makes it leader of its own process group, so signals sent to the negative pid also reach helpers
 * it started. Waiting is done by polling against a steady-clock deadline. The remaining functions
 * find programs and loopback ports and wait for a condition to come true.
 */
#include "tests/support/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zk::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Starts the child in its own process group with `stdin_fd` and
// `out_fd` (stdout and stderr).
int Spawn(const PeerCommand& command, int stdin_fd, int out_fd) {
  // Arguments and environment are built before the fork: a child of a
  // threaded process may not allocate (another thread may have held the
  // allocator's lock at the fork).
  std::vector<char*> args;
  for (const std::string& a : command.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> settings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    // The '=' right after the name must match too, so an override of PATH drops "PATH=/bin" but
    // keeps "PATHEXT=x".
    for (const auto& [name, value] : command.env)
      replaced = replaced || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                              entry[name.size()] == '=');
    if (!replaced) settings.emplace_back(entry);
  }
  for (const auto& [name, value] : command.env) settings.push_back(name + "=" + value);
  // Pointers are taken only once settings is complete, since a growing vector moves its strings
  // and would leave them dangling.
  std::vector<char*> envp;
  for (std::string& e : settings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever runs first and a later
    // kill(-pid) finds it.
    setpgid(0, 0);
    if (stdin_fd >= 0) dup2(stdin_fd, 0);
    if (out_fd >= 0) {
      dup2(out_fd, 1);
      dup2(out_fd, 2);
    }
    // _exit skips the exit handlers and stdio buffers copied from the parent. 126 and 127 follow
    // the shell's codes for a command that could not be run or found.
    if (!command.cwd.empty() && chdir(command.cwd.c_str()) != 0) _exit(126);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

// Death by signal maps to 128 plus its number as in a shell, so SIGKILL (9) gives 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for `pid` until `deadline`; true with *status when it ended.
bool WaitPid(int pid, Clock::time_point deadline, int* status) {
  while (true) {
    // The child is checked before the clock, so even a deadline already past gets one look.
    int r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Asks the group to end, allows its leader three seconds, then forces it. The leader is reaped
// either way, leaving no zombie.
void EndGroup(int pid) {
  kill(-pid, SIGTERM);
  int status;
  if (!WaitPid(pid, Clock::now() + std::chrono::seconds(3), &status)) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Whatever the program left running in its group goes too.
  kill(-pid, SIGKILL);
}

}  // namespace

CommandResult RunProcess(const PeerCommand& command) {
  CommandResult result;
  char in_tmpl[] = "/tmp/zk-in-XXXXXX";
  char out_tmpl[] = "/tmp/zk-out-XXXXXX";
  int in_fd = mkstemp(in_tmpl);
  int out_fd = mkstemp(out_tmpl);
  // The unlinked files live on through their descriptors and vanish when the last one closes.
  // Unlike a pipe, a file cannot fill up and block a child whose output is read only after it
  // ends.
  unlink(in_tmpl);
  unlink(out_tmpl);
  if (in_fd < 0 || out_fd < 0) {
    ADD_FAILURE() << "mkstemp";
    return result;
  }
  if (write(in_fd, command.input.data(), command.input.size()) !=
      static_cast<ssize_t>(command.input.size()))
    ADD_FAILURE() << "input";
  // The child inherits this file offset, so without the rewind it would read end of file at once.
  lseek(in_fd, 0, SEEK_SET);
  int pid = Spawn(command, in_fd, out_fd);
  close(in_fd);
  int status = 0;
  if (pid < 0) {
    result.output = "cannot start";
  } else if (WaitPid(pid, Clock::now() + std::chrono::seconds(command.timeout_seconds), &status)) {
    kill(-pid, SIGKILL);  // helpers it left behind
    result.exit_code = ExitCodeOf(status);
  } else {
    EndGroup(pid);
    result.exit_code = -1;
  }
  lseek(out_fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(out_fd, buf, sizeof buf)) > 0) result.output.append(buf, n);
  close(out_fd);
  if (result.exit_code == -1) result.output += "\n[timed out]";
  return result;
}

BackgroundProcess::BackgroundProcess(const PeerCommand& command, const std::string& output_path) {
  int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = Spawn(command, null_in, out);
  if (out >= 0) close(out);
  if (null_in >= 0) close(null_in);
  if (pid_ < 0) ADD_FAILURE() << "cannot start " << command.argv[0];
}

bool BackgroundProcess::WaitExit(int timeout_seconds, int* exit_code) {
  if (pid_ <= 0) return true;
  int status = 0;
  // On a timeout pid_ is kept, so the caller can wait again or call Stop.
  if (!WaitPid(pid_, Clock::now() + std::chrono::seconds(timeout_seconds), &status)) return false;
  if (exit_code) *exit_code = ExitCodeOf(status);
  kill(-pid_, SIGKILL);
  // Marks the process as reaped; a later WaitExit returns true at once and leaves *exit_code
  // untouched.
  pid_ = -1;
  return true;
}

void BackgroundProcess::Stop() {
  if (pid_ <= 0) return;
  EndGroup(pid_);
  pid_ = -1;
}

bool WaitUntil(const std::function<bool()>& ready, int timeout_seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  // The condition is tested at least once, even with a timeout of 0.
  while (!ready()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname reads back its choice.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool PortAccepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

std::string FindProgram(const std::string& name) {
  const char* env = std::getenv("PATH");
  // The system directories come last, so a program found through PATH wins.
  std::string path = std::string(env ? env : "") + ":/usr/sbin:/sbin:/usr/lib/uucp";
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool RunningAsRoot() { return geteuid() == 0; }

}  // namespace zk::testing

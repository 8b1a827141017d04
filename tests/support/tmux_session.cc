/*
 * Drives a program in a detached tmux pane through separate runs of the tmux client. The
 * constructor starts a server on a socket name of its own, later calls find that server by the
 * same name, and the destructor kills it. WaitFor repeats Capture, and Escape goes through
 * SendKeys.
 */
#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/test_support.h"

namespace zk::testing {

namespace {
// The pid tells socket names apart between processes, this count within one.
std::atomic<int> g_sessions{0};
}  // namespace

bool TmuxSession::Available() { return RunCommand({"tmux", "-V"}).exit_code == 0; }

TmuxSession::TmuxSession(const std::string& command, int columns, int rows)
    : socket_("zk-test-" + std::to_string(getpid()) + "-" + std::to_string(g_sessions++)) {
  started_ = RunCommand({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x",
                         std::to_string(columns), "-y", std::to_string(rows), command})
                 .exit_code == 0;
}

TmuxSession::~TmuxSession() { RunCommand({"tmux", "-L", socket_, "kill-server"}); }

std::string TmuxSession::Capture() {
  return RunCommand({"tmux", "-L", socket_, "capture-pane", "-p", "-t", "0"}).output;
}

void TmuxSession::SendKeys(const std::string& keys) {
  RunCommand({"tmux", "-L", socket_, "send-keys", "-t", "0", keys});
}

void TmuxSession::Type(const std::string& text) {
  // With -l the word "Enter" is typed as five letters instead of pressing the key.
  RunCommand({"tmux", "-L", socket_, "send-keys", "-t", "0", "-l", text});
}

void TmuxSession::Escape() {
  SendKeys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

bool TmuxSession::WaitFor(const std::string& text) {
  // 300 tries 100 ms apart give about 30 seconds, plus the time of the tmux runs.
  for (int i = 0; i < 300; ++i) {
    if (Capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace zk::testing

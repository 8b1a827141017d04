// A program on a real terminal for end-to-end tests: tmux runs a shell
// command in a detached pane of a given size; the test reads the pane and
// types keys into it.
#ifndef ZK_TESTS_SUPPORT_TMUX_SESSION_H_
#define ZK_TESTS_SUPPORT_TMUX_SESSION_H_

#include <string>

namespace zk::testing {

class TmuxSession {
 public:
  // True when tmux can be run at all (tests skip otherwise).
  static bool Available();

  TmuxSession(const std::string& command, int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  std::string Capture();
  // tmux key names ("Enter", "Escape", "Down", "IC", "F2", "C-c").
  void SendKeys(const std::string& keys);
  // Text typed as it is.
  void Type(const std::string& text);
  // Escape, then a pause longer than the terminal's escape delay, so that
  // the next key is not read as part of an escape sequence.
  void Escape();
  // Polls the pane until it shows `text`; gives up after a generous bound
  // so that a broken run fails instead of hanging.
  bool WaitFor(const std::string& text);

 private:
  std::string socket_;
  bool started_ = false;
};

}  // namespace zk::testing

#endif  // ZK_TESTS_SUPPORT_TMUX_SESSION_H_

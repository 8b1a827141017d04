// A screen back end that gives way to SIGINT, SIGTERM and SIGHUP: it
// passes everything to the terminal, but waits for keys in short slices
// and, once one of those signals has arrived, ends the wait by throwing
// SetupInterrupted.  The exception unwinds every open form to main(),
// which gives the terminal back before the program ends, so an
// interrupted zksetup never leaves the terminal in screen mode.
#ifndef ZK_SETUP_INTERRUPT_BACKEND_H_
#define ZK_SETUP_INTERRUPT_BACKEND_H_

#include "common/screen_backend.h"

namespace zk {

struct SetupInterrupted {
  int signal_number;
};

// Installs the handlers (before the terminal is opened, so that curses
// leaves them alone).  The handlers only record the signal.
void InstallInterruptHandlers();
// The signal that arrived, 0 when none; for tests also settable.
int PendingInterrupt();
void SetPendingInterrupt(int signal_number);

class InterruptBackend : public ScreenBackend {
 public:
  // REQUIRES: `inner` outlives this back end.
  explicit InterruptBackend(ScreenBackend& inner) : inner_(inner) {}

  void Show(const ScreenMemory& memory, const CursorState& cursor) override {
    inner_.Show(memory, cursor);
  }
  bool KeyWaiting() override;
  bool WaitForKey(int timeout_ms) override;
  KeyCode ReadKey() override;
  void Suspend() override { inner_.Suspend(); }
  void Resume() override { inner_.Resume(); }

 private:
  void CheckInterrupt() const;
  ScreenBackend& inner_;
};

}  // namespace zk

#endif  // ZK_SETUP_INTERRUPT_BACKEND_H_

/*
 * Turns a recorded signal into an exception at the points where the program asks for keys. The
 * handler stores the number in one flag, which the key methods check before they turn to the inner
 * back end. The flag stays set after the throw, so further key calls throw again until
 * SetPendingInterrupt(0).
 */
#include "setup/interrupt_backend.h"

#include <signal.h>

#include <algorithm>
#include <chrono>

namespace zk {

namespace {

volatile sig_atomic_t g_interrupt = 0;

void RecordSignal(int signal_number) { g_interrupt = signal_number; }

// Long enough not to busy the machine, short enough that the program
// ends at once for the user.
constexpr int kSliceMs = 100;

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int PendingInterrupt() { return g_interrupt; }
void SetPendingInterrupt(int signal_number) { g_interrupt = signal_number; }

void InterruptBackend::CheckInterrupt() const {
  if (g_interrupt != 0) throw SetupInterrupted{g_interrupt};
}

bool InterruptBackend::KeyWaiting() {
  CheckInterrupt();
  return inner_.KeyWaiting();
}

bool InterruptBackend::WaitForKey(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    CheckInterrupt();
    int slice = kSliceMs;
    if (timeout_ms >= 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return inner_.KeyWaiting();
      // The last slice is cut to the time left: a timeout of 250 ms waits about 100, 100 and 50
      // ms.
      slice = static_cast<int>(std::min<int64_t>(left, kSliceMs));
    }
    if (inner_.WaitForKey(slice)) return true;
  }
}

KeyCode InterruptBackend::ReadKey() {
  // A negative timeout has no deadline, so this wait ends only with a key or by throwing.
  while (!WaitForKey(-1)) {
  }
  return inner_.ReadKey();
}

}  // namespace zk

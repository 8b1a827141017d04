#include "setup/interrupt_backend.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "common/screen_headless.h"

namespace zk {
namespace {

TEST(InterruptBackendTest, PassesKeysAndEndsTheWaitOnASignal) {
  HeadlessBackend inner;
  InterruptBackend backend(inner);
  inner.AddKey(kKeyEnter);
  EXPECT_EQ(backend.ReadKey(), kKeyEnter);
  inner.AddKeyAfter(60000, kKeyEsc);  // far off: the wait is cut short below
  InstallInterruptHandlers();
  raise(SIGTERM);  // recorded by the handler, the test goes on
  try {
    backend.ReadKey();
    FAIL() << "no interruption";
  } catch (const SetupInterrupted& i) {
    EXPECT_EQ(i.signal_number, SIGTERM);
  }
  EXPECT_THROW(backend.KeyWaiting(), SetupInterrupted);
  SetPendingInterrupt(0);
  EXPECT_EQ(backend.ReadKey(), kKeyEsc);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace zk

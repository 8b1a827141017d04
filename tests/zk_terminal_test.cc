// The gateway on a real terminal: tmux runs zk in an 80 x 25 pane; the
// test reads the pane and types keys into it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"

namespace zk {
namespace {

using testing::RunCommand;
using testing::TmuxSession;

TEST(ZkTerminalTest, StatusScreenAndAbortWithEscape) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  testing::TempDir dir;
  ASSERT_TRUE(testing::WriteSampleGateway(dir.path()));
  ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir.path()));

  // Keep the run in its loading retries (NEWS.ZK held) until Esc is typed,
  // so the status screen comes up with the key already waiting.
  File held;
  ASSERT_TRUE(OpenFile(held, dir.File("NEWS.ZK"), "R", 1, kReadWriteExclusive));
  TmuxSession tmux("TERM=screen " + dir.File("zk") + "; echo EXIT=$?; sleep 60");
  ASSERT_TRUE(tmux.started());
  for (int i = 0; i < 300 && !FileExists(dir.File("ZELKA.LOG")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  tmux.SendKeys("Escape");
  held.Close();

  ASSERT_TRUE(tmux.WaitFor("Abort program?")) << tmux.Capture();
  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("\u2554\u2550[ Zelkora v1.02 ]\u2550"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[ Statistics ]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Mail"), std::string::npos) << screen;

  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();
  screen = tmux.Capture();
  EXPECT_NE(screen.find("Zelkora v1.02"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Execution aborted."), std::string::npos) << screen;
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_FALSE(FileExists(dir.File("LOCK.ZK")));
}

}  // namespace
}  // namespace zk

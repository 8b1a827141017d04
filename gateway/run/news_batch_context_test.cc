/*
 * Builds one context and uses its pointers and callbacks in turn, checking each effect on the run
 * itself: the same tables and slots, a terminal release, text on the screen and lines in the log
 * file.
 */
#include "gateway/run/news_batch_context.h"

#include <gtest/gtest.h>

#include "common/screen_headless.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadText;
using testing::TempDir;

TEST(NewsBatchContextTest, EveryPartReachesTheRun) {
  TempDir dir;
  HeadlessBackend backend;
  Screen screen(backend);
  GatewayRun run(&screen, &backend);
  run.config = std::make_unique<GatewayConfig>();
  run.downlinks = std::make_unique<DownlinkTable>();
  ASSERT_TRUE(run.log.Open(dir.File("ZELKA.LOG")));
  int released = 0;
  ProgramScreen program_screen;
  program_screen.screen = &screen;
  program_screen.release_terminal = [&released] { ++released; };
  NewsBatchContext context = MakeNewsBatchContext(run, program_screen);

  EXPECT_EQ(context.config, run.config.get());
  EXPECT_EQ(context.downlinks, run.downlinks.get());
  // Addresses are compared because the callback must return the run's own slot, not a copy; -1 is
  // the first valid slot.
  EXPECT_EQ(&context.output(-1), &run.output(-1));
  EXPECT_EQ(&context.output(7), &run.output(7));
  context.log('!', "[Shut] a line");
  ArchiverEntry entry;
  entry.show_output = 0;
  // The command false exits with 1, so this result and the log line checked at the end come from a
  // program that really ran.
  EXPECT_EQ(context.run_archiver("false", entry), 1);
  EXPECT_EQ(released, 1) << "archivers run with the run's screen";
  run.status.DrawStatusScreen();
  context.show_progress("Compressing rnews bundle");
  bool shown = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (screen.RowText(row).find("Compressing rnews bundle") != std::string::npos) shown = true;
  }
  EXPECT_TRUE(shown);
  run.log.Close();
  std::string log = ReadText(dir.File("ZELKA.LOG"));
  EXPECT_NE(log.find("! [Shut] a line\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("! [Exec] \"false > NUL\" returns 1\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace zk

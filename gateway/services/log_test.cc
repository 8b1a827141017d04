/*
 * Checks the gateway log by comparing what it writes to real files with the exact expected text.
 * The fixture freezes the clock, so the bootup line that Open writes first is known in advance.
 * Failures come from the operating system itself, through a missing directory, a full device and a
 * file size limit, and show that a failed first line throws while a later one just closes the log.
 */
#include "gateway/services/log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "common/dates.h"
#include "common/fatal.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadText;
using testing::TempDir;

class GatewayLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockForTesting([] { return DateToSeconds(1999, 3, 7, 23, 5, 1); });
  }
  void TearDown() override { SetClockForTesting(nullptr); }
  TempDir dir_;
};

TEST_F(GatewayLogTest, DateTimeShape) {
  EXPECT_EQ(LogDateTime(DateToSeconds(1999, 3, 7, 23, 5, 1)), "07 Mar 99  23:05:01");
  EXPECT_EQ(LogDateTime(DateToSeconds(2005, 12, 31, 0, 0, 9)), "31 Dec 05  00:00:09");
}

TEST_F(GatewayLogTest, BootupLineLevelsAndLineEnds) {
  GatewayLog log;
  log.SetMarks("=!*-");
  ASSERT_TRUE(log.Open(dir_.File("ZELKA.LOG")));
  log.Write('*', "[Post] one");
  log.Write('&', "[Shut] Closing");  // filtered out
  log.Write('^', "detail");          // filtered out
  // An empty text drops the level and its blank as well, so this gives a bare CR LF, yet '=' must
  // still be among the marks.
  log.Write('=', "");
  log.Close();
  log.Write('!', "after close");  // dropped
  EXPECT_EQ(ReadText(dir_.File("ZELKA.LOG")),
            "= [Prep] Bootup (07 Mar 99  23:05:01)\r\n"
            "* [Post] one\r\n"
            "\r\n");
}

TEST_F(GatewayLogTest, AppendsToAnExistingLogInAnyLetterCase) {
  testing::WriteText(dir_.File("zelka.log"), "old\r\n");
  GatewayLog log;
  ASSERT_TRUE(log.Open(dir_.File("ZELKA.LOG")));
  log.Close();
  EXPECT_EQ(ReadText(dir_.File("zelka.log")), "old\r\n= [Prep] Bootup (07 Mar 99  23:05:01)\r\n");
  // Open has to find the lower-case file; a second one under this name would split the log.
  EXPECT_FALSE(testing::PathExists(dir_.File("ZELKA.LOG")));
}

TEST_F(GatewayLogTest, MissingDirectoryFails) {
  GatewayLog log;
  EXPECT_FALSE(log.Open(dir_.File("no/such/dir/ZELKA.LOG")));
  EXPECT_FALSE(log.is_open());
}

TEST_F(GatewayLogTest, FailedWriteIsARuntimeError) {
  // /dev/full accepts the open and refuses every write with ENOSPC.
  GatewayLog log;
  EXPECT_THROW(log.Open("/dev/full"), RuntimeError);
  EXPECT_FALSE(log.is_open());
}

TEST_F(GatewayLogTest, LineThatFailsLaterStopsTheLogNotTheRun) {
  // The work a line reports is done already: the run goes on without its
  // log and the shutdown reports the error.
  GatewayLog log;
  ASSERT_TRUE(log.Open(dir_.File("ZELKA.LOG")));
  std::string before = ReadText(dir_.File("ZELKA.LOG"));
  // The file may grow no further: the next write fails with EFBIG.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Growing past the limit raises SIGXFSZ, which would kill the test process; ignored, it lets the
  // write fail with an error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit cap = old;
  // Only the soft limit drops, so it can be raised again without privileges.
  cap.rlim_cur = before.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
  EXPECT_NO_THROW(log.Write('*', "[Post] a line that does not fit"));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(log.write_failed());
  EXPECT_FALSE(log.is_open());
  EXPECT_NO_THROW(log.Write('*', "[Post] and nothing after it"));
  EXPECT_EQ(ReadText(dir_.File("ZELKA.LOG")), before);
}

}  // namespace
}  // namespace zk

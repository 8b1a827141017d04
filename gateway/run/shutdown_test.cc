/*
 * Calls ShutdownHandler on a run whose log has already failed a write and checks that the
 * swallowed failure still comes out as a run-time error, in the result and in ERRORS.LOG.
 */
#include "gateway/run/shutdown.h"

#include <gtest/gtest.h>

#include "common/fatal.h"
#include "common/files.h"
#include "gateway/run/ftn_run_test_setup.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::ScopedChdir;
using testing::WriteText;

TEST(ShutdownTest, LogThatFailedOnTheWayEndsTheRunAsARuntimeError) {
  testing::FtnRunSetup gw;
  ScopedChdir cd(gw.dir.path());
  gw.run.program_dir = gw.dir.path();
  // This test never calls AcquireRunLock, so ReleaseRunLock has no descriptor to go by and deletes
  // LOCK.ZK by name.
  WriteText(gw.dir.File("LOCK.ZK"), "");
  // The first write fails; whoever caught it let the run go on.
  EXPECT_THROW(gw.run.log.Open("/dev/full"), RuntimeError);

  ShutdownResult result = ShutdownHandler(gw.run, "");
  EXPECT_EQ(result.runtime_error, " Runtime error 101 @ WriteLog");
  std::string errors = ReadText(gw.dir.File("ERRORS.LOG"));
  EXPECT_NE(errors.find(" Runtime error 101 @ WriteLog\r\n"), std::string::npos) << errors;
  EXPECT_FALSE(PathExists(gw.dir.File("LOCK.ZK")));
  EXPECT_TRUE(PathExists(gw.dir.File("CONFIG.ZK")));
}

}  // namespace
}  // namespace zk

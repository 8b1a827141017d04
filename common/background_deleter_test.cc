#include "common/background_deleter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace zk {
namespace {

using zk::testing::PathExists;
using zk::testing::TempDir;
using zk::testing::WriteText;

// More names than may wait at once, a missing one among them: every file
// is gone once Finish returns, and the deleter serves again after it.
TEST(BackgroundDeleterTest, EveryFileGivenIsGoneAfterFinish) {
  TempDir dir;
  const int count = static_cast<int>(BackgroundDeleter::kMaxWaiting) + 300;
  for (int i = 0; i < count; ++i) WriteText(dir.File(std::to_string(i) + ".MSG"), "text");
  WriteText(dir.File("KEPT.MSG"), "not given");
  BackgroundDeleter deleter;
  deleter.Delete(dir.File("NEVER.MSG"));
  for (int i = 0; i < count; ++i) deleter.Delete(dir.File(std::to_string(i) + ".MSG"));
  deleter.Finish();
  for (int i = 0; i < count; ++i)
    ASSERT_FALSE(PathExists(dir.File(std::to_string(i) + ".MSG"))) << i;
  EXPECT_TRUE(PathExists(dir.File("KEPT.MSG")));

  deleter.Delete(dir.File("KEPT.MSG"));
  deleter.Finish();
  EXPECT_FALSE(PathExists(dir.File("KEPT.MSG")));
}

TEST(BackgroundDeleterTest, LeavingTheScopeWaitsForTheErasures) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) WriteText(dir.File(std::to_string(i)), "x");
  {
    BackgroundDeleter deleter;
    for (int i = 0; i < 50; ++i) deleter.Delete(dir.File(std::to_string(i)));
  }
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(PathExists(dir.File(std::to_string(i)))) << i;
}

}  // namespace
}  // namespace zk

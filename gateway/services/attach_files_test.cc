/*
 * Checks the naming of attach directories and the release of attachments on real files in a
 * temporary directory. The naming tests pass fixed clock values, so the expected names can be
 * written out. The release tests start from one attach directory and one ordinary directory with
 * two files each, then look at what is left on disk.
 */
#include "gateway/services/attach_files.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/text.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

TEST(NewAttachDirTest, NamesFromTheClock) {
  TempDir dir;
  GatewayConfig config;
  config.attach_dir = dir.File("attach");  // missing, and without its "/"
  int32_t now = 0x12345678;
  // Characters 4 to 8 of 12345679 and of 1234567A.
  EXPECT_EQ(NewAttachDir(config, now), dir.File("attach/ZK_45679/"));
  // The first directory still exists, so k = 1 fails and k = 2 supplies the name.
  EXPECT_EQ(NewAttachDir(config, now), dir.File("attach/ZK_4567A/")) << "same second";
  EXPECT_TRUE(DirExists(dir.File("attach/ZK_45679")));
  EXPECT_TRUE(DirExists(dir.File("attach/ZK_4567A")));
}

TEST(NewAttachDirTest, GivesUpWhenNothingCanBeCreated) {
  TempDir dir;
  // AttachDir is a plain file here, so nothing can be created below it and the first failure ends
  // the search.
  WriteText(dir.File("file"), "");
  GatewayConfig config;
  config.attach_dir = dir.File("file/");
  EXPECT_EQ(NewAttachDir(config, 1000), "");
}

// A new fixture object is built for each test, so changes to config_ do not carry over to the next
// one.
class ReleaseAttachFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.attach_dir = dir_.File("attach/");
    // Left without its "/" so that the move has to add one before the file name.
    config_.sent_attach_dir = dir_.File("sent");
    ASSERT_TRUE(MakePath(dir_.File("attach/ZK_00001")));
    ASSERT_TRUE(MakePath(dir_.File("sent")));
    ASSERT_TRUE(MakePath(dir_.File("files")));
    WriteText(dir_.File("attach/ZK_00001/a.bin"), "a");
    WriteText(dir_.File("attach/ZK_00001/b.bin"), "b");
    WriteText(dir_.File("files/one.zip"), "1");
    WriteText(dir_.File("files/two.zip"), "2");
  }
  TempDir dir_;
  GatewayConfig config_;
};

TEST_F(ReleaseAttachFilesTest, DeletedWithoutSaveAttaches) {
  // ONE.ZIP has to match one.zip whatever the case, and two blanks between patterns must not end
  // the list early. The test relies on save_attaches being off by default.
  ReleaseAttachFiles(config_, dir_.File("files/ONE.ZIP") + "  " + dir_.File("attach/ZK_00001/*.*"));
  EXPECT_FALSE(PathExists(dir_.File("files/one.zip")));
  EXPECT_TRUE(PathExists(dir_.File("files/two.zip")));
  EXPECT_FALSE(PathExists(dir_.File("attach/ZK_00001"))) << "the attach directory goes too";
  EXPECT_TRUE(DirExists(dir_.File("attach")));
}

TEST_F(ReleaseAttachFilesTest, MovedWithSaveAttaches) {
  config_.save_attaches = true;
  ReleaseAttachFiles(config_, dir_.File("files/*.zip") + " " + dir_.File("attach/ZK_00001/*.*"));
  for (const char* name : {"one.zip", "two.zip", "a.bin", "b.bin"}) {
    EXPECT_TRUE(PathExists(dir_.File(std::string("sent/") + name))) << name;
  }
  EXPECT_EQ(ReadText(dir_.File("sent/a.bin")), "a");
  EXPECT_FALSE(PathExists(dir_.File("files/one.zip")));
  EXPECT_FALSE(PathExists(dir_.File("attach/ZK_00001")));
}

TEST_F(ReleaseAttachFilesTest, OnlyTheGatewaysOwnDirectoriesAreRemoved) {
  ASSERT_TRUE(MakePath(dir_.File("files/sub")));
  WriteText(dir_.File("files/sub/keep.txt"), "k");
  ReleaseAttachFiles(config_, dir_.File("files/*.*"));
  EXPECT_FALSE(PathExists(dir_.File("files/one.zip"))) << "the files are released";
  EXPECT_TRUE(DirExists(dir_.File("files"))) << "but the directory is not the gateway's";
  // The search asks for files only, so the subdirectory and its content are not matched.
  EXPECT_TRUE(PathExists(dir_.File("files/sub/keep.txt")));
  // Neither AttachDir itself nor a way out of it through "..".
  ReleaseAttachFiles(config_, dir_.File("attach/*.*"));
  // The resolved directory equals AttachDir, and IsInside wants a longer path.
  EXPECT_TRUE(DirExists(dir_.File("attach/ZK_00001")));
  ReleaseAttachFiles(config_, dir_.File("attach/ZK_00001/../../files/sub/*.*"));
  // The pattern begins with AttachDir as text but resolves to files/sub, which lies outside it.
  EXPECT_TRUE(DirExists(dir_.File("files/sub")));
}

}  // namespace
}  // namespace zk

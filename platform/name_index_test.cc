#include "platform/name_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace zk::platform {
namespace {

using zk::testing::TempDir;
using zk::testing::WriteText;

// Runs a shell command as another program would change the directory.
void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Whether the temporary directories lie where the index is kept at all
// (a file system that reports every change); elsewhere every answer is
// "maybe".
bool Indexed(const TempDir& dir) { return !MayHoldNameInAnyCase(dir.path(), "nothing here"); }

TEST(NameIndexTest, AnswersFollowEveryChangeWhoeverMakesIt) {
  TempDir dir;
  if (!Indexed(dir)) GTEST_SKIP() << "no change reports for " << dir.path();
  const std::string d = dir.path() + "/";
  WriteText(d + "Base.JHR", "");
  WriteText(d + "other", "");
  std::filesystem::create_directory(d + "Sub");
  struct Row {
    const char* name;
    bool may_hold;
  } before[] = {
      {"base.jhr", true},  {"BASE.JHR", true}, {"Base.JHR", true}, {"SUB", true},
      {"base.jdt", false}, {"bas.jhr", false}, {"OTHERS", false},
  };
  for (const Row& r : before) EXPECT_EQ(MayHoldNameInAnyCase(d, r.name), r.may_hold) << r.name;

  // Another process creates, renames, links and removes after the first
  // read of the directory.
  Shell("cd '" + d +
        "' && touch NEW.JDT && mv other MOVED.Txt && ln -s NEW.JDT Link && rm Base.JHR");
  Shell("echo x >'" + dir.path() + "/../zk-name-index-outside' && mv '" + dir.path() +
        "/../zk-name-index-outside' '" + d + "FromOutside'");
  Row after[] = {
      {"new.jdt", true},   {"moved.txt", true}, {"LINK", true}, {"fromoutside", true},
      {"base.jhr", false}, {"other", false},    {"SUB", true},
  };
  for (const Row& r : after) EXPECT_EQ(MayHoldNameInAnyCase(d, r.name), r.may_hold) << r.name;

  // The current directory as "", and the same directory under another path.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_TRUE(MayHoldNameInAnyCase("", "NEW.jdt"));
  EXPECT_FALSE(MayHoldNameInAnyCase("", "none"));
  Shell("touch none");
  EXPECT_TRUE(MayHoldNameInAnyCase("", "NONE"));
  EXPECT_TRUE(MayHoldNameInAnyCase("./Sub/..", "None"));
  ASSERT_EQ(chdir(cwd), 0);
}

// A directory removed and made again under its name is another directory.
TEST(NameIndexTest, DirectoryMadeAgainIsReadAgain) {
  TempDir dir;
  if (!Indexed(dir)) GTEST_SKIP() << "no change reports for " << dir.path();
  const std::string d = dir.File("bases");
  std::filesystem::create_directory(d);
  EXPECT_FALSE(MayHoldNameInAnyCase(d, "a.jhr"));
  std::filesystem::remove(d);
  std::filesystem::create_directory(d);
  WriteText(d + "/A.JHR", "");
  EXPECT_TRUE(MayHoldNameInAnyCase(d, "a.jhr"));
  EXPECT_TRUE(MayHoldNameInAnyCase(d + "/", "a.JHR"));
}

// More changes than the kernel keeps reports of: the index starts afresh
// rather than miss one.
TEST(NameIndexTest, LostReportsAreNoMissedNames) {
  long queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  if (queued <= 0 || queued > 100000) GTEST_SKIP() << "report queue of " << queued;
  TempDir dir;
  if (!Indexed(dir)) GTEST_SKIP() << "no change reports for " << dir.path();
  const std::string d = dir.path() + "/";
  WriteText(d + "gone", "");
  EXPECT_FALSE(MayHoldNameInAnyCase(d, "LAST"));
  for (long i = 0; i <= queued; ++i) {
    int fd = open((d + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  WriteText(d + "Last", "");
  std::filesystem::remove(d + "gone");
  EXPECT_TRUE(MayHoldNameInAnyCase(d, "LAST"));
  EXPECT_FALSE(MayHoldNameInAnyCase(d, "GONE"));
  EXPECT_TRUE(MayHoldNameInAnyCase(d, std::to_string(queued)));
}

// More changes than an index keeps apart from its read, taken in steps:
// the directory is read afresh, and nothing is missed.
TEST(NameIndexTest, ManyChangesAreReadAfresh) {
  TempDir dir;
  if (!Indexed(dir)) GTEST_SKIP() << "no change reports for " << dir.path();
  const std::string d = dir.path() + "/";
  WriteText(d + "gone", "");
  EXPECT_TRUE(MayHoldNameInAnyCase(d, "GONE"));
  for (int i = 0; i < 5000; ++i) {
    int fd = open((d + "f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    if (i % 1000 == 999) {
      EXPECT_TRUE(MayHoldNameInAnyCase(d, "F" + std::to_string(i))) << i;
    }
  }
  std::filesystem::remove(d + "gone");
  WriteText(d + "Last", "");
  EXPECT_FALSE(MayHoldNameInAnyCase(d, "GONE"));
  EXPECT_TRUE(MayHoldNameInAnyCase(d, "last"));
  EXPECT_TRUE(MayHoldNameInAnyCase(d, "F0"));
  EXPECT_FALSE(MayHoldNameInAnyCase(d, "F5000"));
}

// A forked child has its own index: it must not take the reports the
// parent has yet to read.
TEST(NameIndexTest, ForkedChildLeavesTheParentsReports) {
  TempDir dir;
  if (!Indexed(dir)) GTEST_SKIP() << "no change reports for " << dir.path();
  const std::string d = dir.path() + "/";
  EXPECT_FALSE(MayHoldNameInAnyCase(d, "a.txt"));
  WriteText(d + "A.TXT", "");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(MayHoldNameInAnyCase(d, "a.txt") && !MayHoldNameInAnyCase(d, "b") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(MayHoldNameInAnyCase(d, "a.txt"));
}

TEST(NameIndexTest, NoDirectoryMeansNoAnswer) {
  TempDir dir;
  WriteText(dir.File("file"), "");
  EXPECT_TRUE(MayHoldNameInAnyCase(dir.File("missing"), "x"));
  EXPECT_TRUE(MayHoldNameInAnyCase(dir.File("file"), "x"));
}

}  // namespace
}  // namespace zk::platform

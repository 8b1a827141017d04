#include "gateway/run/directory_check.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::TempDir;

TEST(DirectoryCheckTest, NamesEveryConfiguredDirectoryThatCannotBeUsed) {
  TempDir dir;
  MakePath(dir.File("netmail"));
  MakePath(dir.File("jam"));
  testing::WriteText(dir.File("plain"), "");
  GatewayConfig c;
  c.netmail_dir = dir.File("netmail") + "/";  // fine, with or without the slash
  c.work_dir = dir.File("netmail");
  c.spool_dir = dir.File("spool");        // missing
  c.arcmail_inbound = dir.File("plain");  // a file
  c.arcmail_outbound = "";                // not configured: not checked
  c.semaphore_path = dir.File("gone");    // no mailer: not used
  c.mailer_type = kMailerNone;
  c.sent_attach_dir = dir.File("gone");  // attaches not saved: not used
  c.save_attaches = false;
  NewsGroupTable news;
  news.directories.resize(3);
  news.directories[0].path = dir.File("jam") + "/";
  news.directories[1].path = dir.File("nojam") + "/";   // a group's: checked
  news.directories[2].path = dir.File("unused") + "/";  // no group's: not checked
  news.groups.resize(2);
  news.groups[0].record.path_index = 1;
  news.groups[1].record.path_index = 2;

  std::vector<std::string> want = {
      "Spool directory " + dir.File("spool") + " does not exist",
      "Arcmail inbound " + dir.File("plain") + " is not a directory",
      "Newsgroup directory " + dir.File("nojam") + "/ does not exist",
  };
  EXPECT_EQ(CheckConfiguredDirectories(c, &news), want);

  c.mailer_type = kMailerFrontDoor;
  c.save_attaches = true;
  EXPECT_EQ(CheckConfiguredDirectories(c, nullptr).size(), 4u);
}

}  // namespace
}  // namespace zk

// The installed suite: what `make install` runs (cmake --install) into a
// prefix and below DESTDIR, and an installed zk and zkutil that find
// their gateway through ZELKORA_DIR.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;

const std::vector<std::string> kPrograms = {"zk", "zksetup", "zkutil", "zkuucp"};
const std::vector<std::string> kManPages = {"zk.1", "zksetup.1", "zkutil.1", "zkuucp.1"};
const std::vector<std::string> kTemplates = {
    "BLOCKED.MSG",  "LSBADPAS.MSG", "LSERROR.MSG", "LSLIST.MSG",  "LSNODROP.MSG", "LSNOJOIN.MSG",
    "LSNTFY.MSG",   "LSUNKNOW.MSG", "NFERROR.MSG", "NFHELP.MSG",  "NFTRAF.MSG",   "NOACCESS.MSG",
    "NOADDR.MSG",   "NOHEADER.MSG", "NONEWS.MSG",  "NOROUTE.MSG", "NOSITE.MSG",   "POST2MOD.MSG",
    "LSCONFRM.MSG", "LSNOCONF.MSG", "LSNOSAVE.MSG"};

// Runs the install step of the build tree with `prefix`, below `destdir`
// when it is not empty.
testing::CommandResult Install(const std::string& prefix, const std::string& destdir) {
  testing::ScopedEnv env("DESTDIR", destdir.empty() ? nullptr : destdir.c_str());
  return RunCommand({ZK_CMAKE_COMMAND, "--install", ZK_BINARY_DIR, "--prefix", prefix});
}

// Every regular file below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// The documented places, relative to the prefix.
std::set<std::string> DocumentedFiles() {
  std::set<std::string> files;
  for (const std::string& p : kPrograms) files.insert("bin/" + p);
  // Where an installed zksetup looks for its help.
  files.insert("share/zelkora/ZKSETUP.HLP");
  for (const std::string& m : kManPages) files.insert("share/man/man1/" + m);
  for (const std::string& t : kTemplates) files.insert("share/zelkora/templates/" + t);
  return files;
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0 && (st.st_mode & S_IXOTH);
}

TEST(InstallTest, EveryFileLandsWhereTheReadmeSaysUnderThePrefixOrDestdir) {
  struct Case {
    const char* label;
    bool destdir;
  };
  for (const Case& c : {Case{"prefix", false}, Case{"DESTDIR", true}}) {
    TempDir root;
    // With DESTDIR the prefix is the one of the target system, and nothing
    // may land outside DESTDIR.
    std::string prefix = c.destdir ? "/opt/zelkora" : root.File("usr");
    auto r = Install(prefix, c.destdir ? root.path() : "");
    ASSERT_EQ(r.exit_code, 0) << c.label << "\n" << r.output;
    std::string staged = c.destdir ? root.path() + prefix : prefix;
    EXPECT_EQ(FilesBelow(root.path()), [&] {
      std::set<std::string> want;
      std::string below = fs::relative(staged, root.path()).string();
      for (const std::string& f : DocumentedFiles()) want.insert(below + "/" + f);
      return want;
    }()) << c.label;
    for (const std::string& p : kPrograms)
      EXPECT_TRUE(IsExecutable(staged + "/bin/" + p)) << c.label << " " << p;
    for (const std::string& t : kTemplates) {
      EXPECT_EQ(ReadText(staged + "/share/zelkora/templates/" + t),
                ReadText(std::string(ZK_SOURCE_DIR) + "/templates/" + t))
          << t;
    }
  }
}

TEST(InstallTest, InstalledManPagesFormatWithoutWarnings) {
  TempDir root;
  ASSERT_EQ(Install(root.path(), "").exit_code, 0);
  for (const std::string& m : kManPages) {
    std::string page = root.File("share/man/man1/" + m);
    // -ww: every warning; -z: no output but the diagnostics.
    auto r = RunCommand({"groff", "-man", "-Tutf8", "-ww", "-z", page});
    EXPECT_EQ(r.exit_code, 0) << m;
    EXPECT_EQ(r.output, "") << m;
    auto shown = RunCommand({"man", "-l", page});
    EXPECT_EQ(shown.exit_code, 0) << m << "\n" << shown.output;
    EXPECT_NE(shown.output.find("EXIT STATUS"), std::string::npos) << m;
    EXPECT_NE(shown.output.find("ZELKORA_DIR"), std::string::npos) << m;
  }
}

TEST(InstallTest, InstalledProgramsRunASampleGatewayThroughZelkoraDir) {
  TempDir root, gw;
  ASSERT_EQ(Install(root.path(), "").exit_code, 0);
  ASSERT_TRUE(testing::WriteSampleGateway(gw.path()));
  ASSERT_TRUE(testing::WriteSampleNetmail(gw.path()));
  testing::ScopedEnv env("ZELKORA_DIR", gw.path().c_str());

  // From another directory, as cron starts it.
  auto r = RunCommand({root.File("bin/zk")}, "/");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::string log = ReadText(gw.File("ZELKA.LOG"));
  EXPECT_NE(log.find("* [Post] sam.sysop@"), std::string::npos) << log;
  EXPECT_NE(log.find("= [Shut] Done ("), std::string::npos) << log;
  EXPECT_FALSE(PathExists(gw.File("netmail/1.msg"))) << "the netmail left as an rmail job";
  EXPECT_FALSE(PathExists(root.File("bin/LOCK.ZK")));
  EXPECT_FALSE(PathExists(root.File("bin/CONFIG.ZK")));

  auto u = RunCommand({root.File("bin/zkutil"), "/SUMMARY"}, "/");
  EXPECT_EQ(u.exit_code, 0) << u.output;
  EXPECT_TRUE(PathExists(gw.File("SUMMARY.TXT")));
}

// The installed zksetup in a terminal: with ZELKORA_DIR it opens the
// sample's configuration at once; without it, it looks beside the program,
// finds no configuration and offers to make one.
TEST(InstallTest, InstalledZksetupFindsItsGatewayThroughZelkoraDir) {
  if (!testing::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir root, gw;
  ASSERT_EQ(Install(root.path(), "").exit_code, 0);
  ASSERT_TRUE(testing::WriteSampleGateway(gw.path()));
  std::vector<uint8_t> config = testing::ReadBytes(gw.File("CONFIG.ZK"));
  struct Case {
    const char* label;
    std::string environment;
    const char* first_screen;
    const char* keys;  // that end the program without a change
  };
  const Case cases[] = {
      {"ZELKORA_DIR", "ZELKORA_DIR=" + gw.path(), "Quit Program", "Escape"},
      {"program directory", "", "create a new one?", "n"},
  };
  for (const Case& c : cases) {
    testing::TmuxSession tmux("TERM=screen LANG=C.UTF-8 " + c.environment + " " +
                              root.File("bin/zksetup") + "; echo EXIT=$?; sleep 60");
    ASSERT_TRUE(tmux.started()) << c.label;
    ASSERT_TRUE(tmux.WaitFor(c.first_screen)) << c.label << "\n" << tmux.Capture();
    tmux.SendKeys(c.keys);
    EXPECT_TRUE(tmux.WaitFor("EXIT=0")) << c.label << "\n" << tmux.Capture();
  }
  EXPECT_EQ(testing::ReadBytes(gw.File("CONFIG.ZK")), config) << "nothing changed, nothing saved";
  EXPECT_FALSE(PathExists(root.File("bin/CONFIG.ZK")));
}

}  // namespace
}  // namespace zk

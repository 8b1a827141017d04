// End-to-end runs of the built zk and zkutil on articles that reach the
// gateway more than once: each is gated once, also after a new
// installation has learnt its JAM bases with zkutil /LEARN.
#include <gtest/gtest.h>

#include <string>

#include "common/bits.h"
#include "common/files.h"
#include "common/newsgroups.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteText;

std::string Article(const std::string& id, const std::string& body,
                    const std::string& path = "uuhost!far.example!not-for-mail") {
  return "Path: " + path +
         "\nFrom: Ann <ann@far.example>\nNewsgroups: comp.lang.c\nSubject: About C\n"
         "Message-ID: <" +
         id + "@far.example>\nDate: Tue, 22 Dec 2026 10:00:00 +0000\n\n" + body;
}

// Moves on by one character after a hit, so overlapping matches count too.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets a fixture of its own, so the history file and bases written by one test do not
// affect another.
class DupeHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zkutil", dir_.path()));
    MakePath(Spool("uuhost"));
    MakePath(Spool("uusite"));
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Spool(const std::string& site) const { return Path("spool/" + site) + "/"; }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  // One news job from `site` holding the article, and a run.
  void Arrive(const std::string& site, const std::string& article, int job) {
    // Job 1 becomes 1001, giving 0C1001.D for the data and C1001.X for the execute file.
    std::string n = std::to_string(1000 + job);
    WriteText(Spool(site) + "0C" + n + ".D",
              "#! rnews " + std::to_string(article.size()) + "\n" + article);
    // The F line names the data as D.uuhostC1001, while on disk it is 0C1001.D in the site's spool
    // directory.
    WriteText(Spool(site) + "C" + n + ".X",
              "U news " + site + "\nF D." + site + "C" + n + "\nC rnews\n");
    ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
    // The execute file must be gone, which shows that the run took the job and did not merely exit
    // with 0.
    EXPECT_FALSE(PathExists(Spool(site) + "C" + n + ".X")) << Log();
  }
  std::string Base() const { return ReadText(Path("jam/COMPLANC.jdt")); }

  TempDir dir_;
};

// The first two jobs carry the same Message-ID from different sites, so one copy is expected. The
// third has a new id, but its Path already names zelkora, and no copy of it may reach the base.
TEST_F(DupeHistoryTest, AnArticleFromTheHostAndFromADownlinkIsGatedOnce) {
  Arrive("uuhost", Article("one", "About C.\n"), 1);
  Arrive("uusite", Article("one", "About C.\n"), 2);
  Arrive("uuhost", Article("two", "More C.\n", "uuhost!zelkora!far.example"), 3);
  EXPECT_EQ(Count(Base(), "About C."), 1u) << Log();
  EXPECT_EQ(Count(Base(), "More C."), 0u) << Log();
  std::string log = Log();
  EXPECT_NE(log.find("gated before, not gated again"), std::string::npos) << log;
  EXPECT_TRUE(PathExists(Path("HISTORY.ZK")));
}

TEST_F(DupeHistoryTest, AnOldArticleIsNotGatedAgainAfterALearnRun) {
  Arrive("uuhost", Article("old", "Old news.\n"), 1);
  // Without this check, a final count of 1 could also mean that the first arrival failed and the
  // second was gated.
  ASSERT_EQ(Count(Base(), "Old news."), 1u) << Log();
  // A new installation: no history, but the bases are learnt.
  ASSERT_TRUE(DeleteFile(Path("HISTORY.ZK")));
  // Must run after the history is deleted and before the second arrival, so that the base is the
  // source from which the id can be learnt.
  testing::CommandResult learn = RunCommand({Path("zkutil"), "/LEARN"}, "/");
  EXPECT_EQ(learn.exit_code, 0) << learn.output;
  EXPECT_NE(learn.output.find("Learn; "), std::string::npos) << learn.output;
  Arrive("uuhost", Article("old", "Old news.\n"), 2);
  EXPECT_EQ(Count(Base(), "Old news."), 1u) << Log() << learn.output;
}

TEST_F(DupeHistoryTest, TheExpiryAgeComesFromTheSettingsFile) {
  // "soon" is not a number. The line must be reported in the log, yet Arrive still expects exit
  // code 0 and the job to be processed.
  WriteText(Path("HISTORY.CFG"), "ExpireDays = soon\n");
  Arrive("uuhost", Article("one", "About C.\n"), 1);
  EXPECT_NE(Log().find("HISTORY.CFG line not understood"), std::string::npos) << Log();
}

}  // namespace
}  // namespace zk

/*
 * Runs the whole program, or its save step alone, on a temporary directory with scripted keys,
 * then compares the files byte for byte with what they held before. The backend also keeps the
 * screens shown on the way: a mark taken before a key is queued later selects the screen to check.
 * Many expectations rest on the save question, which takes a key of its own when something changed
 * and does not appear otherwise.
 */
#include "setup/setup_program.h"

#include <gtest/gtest.h>

#include "common/coding.h"
#include "common/fatal.h"
#include "common/files.h"
#include "setup/setup_test_util.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadBytes;
using testing::RowHas;
using testing::SnapshotBackend;
using testing::TempDir;

// CONFIG.ZK fields read from the file by their documented offsets.
std::string PStr(const std::vector<uint8_t>& b, size_t off) {
  // The byte at the offset is the length and the characters follow it: a 3 at offset 914 is
  // followed by "TO:".
  return std::string(b.begin() + off + 1, b.begin() + off + 1 + b[off]);
}

class SetupProgramTest : public ::testing::Test {
 protected:
  TempDir dir_;
  SnapshotBackend backend_;
  Screen screen_{backend_};

  int Run() { return RunSetup(screen_, dir_.path(), dir_.File("ZKSETUP.HLP")); }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const std::string& f : FindFiles(dir_.path() + "/*")) names.push_back(NamePart(f));
    return names;
  }
};

TEST_F(SetupProgramTest, MissingConfigurationAndAnswerNoTouchesNothing) {
  // One key is enough, since the answer N returns before any table is loaded or the menu appears.
  backend_.Key(KeyForChar('n'));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(RowHas(backend_.At(0), 11, "Configuration file not found, create a new one?"));
  EXPECT_EQ(screen_.CellChar(1, 1), ' ');  // cleared at the end
}

TEST_F(SetupProgramTest, NewConfigurationGetsTheDefaultsWhenSaved) {
  // Esc leaves the menu with nothing edited, yet the save question follows because the defaults
  // differ from what was loaded.
  backend_.Keys({KeyForChar('y'), kKeyEsc});
  size_t prompt = backend_.Mark();
  backend_.Key(KeyForChar('y'));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(RowHas(backend_.At(prompt), 11, "Save configuration changes?"));
  std::vector<uint8_t> c = ReadBytes(dir_.File("CONFIG.ZK"));
  ASSERT_EQ(c.size(), 6202u);
  EXPECT_EQ(GetU16LE(c, 3661), 4096);                    // ConfigVersion
  EXPECT_EQ(PStr(c, 3143), dir_.path() + "/ZELKA.LOG");  // LogFileName
  EXPECT_EQ(PStr(c, 3619), "listserv");
  EXPECT_EQ(PStr(c, 3636), "newsfix");
  EXPECT_EQ(c[3664], 2);                         // FunctionQualification
  EXPECT_EQ(c[5880], 1);                         // LogLevel
  EXPECT_EQ(PStr(c, 914), "TO:");                // header rule 1, upper-cased on saving
  EXPECT_EQ(PStr(c, 3726 + 5 * 164), "zip -j");  // ZIP pack command
  // Only what changed is written, and the backups are gone.
  EXPECT_EQ(Files(), std::vector<std::string>{"CONFIG.ZK"});
}

TEST_F(SetupProgramTest, UnchangedSampleLeavesWithoutPromptAndEveryFileIdentical) {
  ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
  std::vector<std::string> names = Files();
  std::vector<std::vector<uint8_t>> before;
  for (const std::string& n : names) before.push_back(ReadBytes(dir_.File(n)));
  // Every configuration screen opened and left.
  for (char letter : std::string("GPAOHN")) {
    // If opening and leaving a screen altered a table, the last Esc would bring up the save
    // question and no key would be left to answer it.
    backend_.Keys({KeyForChar(letter), kKeyEnter, kKeyEsc});
  }
  backend_.Key(kKeyEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(backend_.keys().KeysLeft(), 0u);  // no prompt waited for an answer
  // The equal list also shows that the backups made during the run are gone and no new file was
  // added.
  EXPECT_EQ(Files(), names);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadBytes(dir_.File(names[i])), before[i]) << names[i];
}

TEST_F(SetupProgramTest, SaveStepAnswers) {
  ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
  std::vector<uint8_t> config = ReadBytes(dir_.File("CONFIG.ZK"));
  std::vector<uint8_t> news = ReadBytes(dir_.File("NEWS.ZK"));
  // Sysop name changed; Esc at the prompt returns to the menu with the
  // change kept; N then leaves everything as it was.
  backend_.Keys({KeyForChar('g'), kKeyEnter});
  backend_.Edit("Other Sysop");
  // The first Esc leaves the edited screen, the second leaves the menu, and the third answers the
  // save question with "stay".
  backend_.Keys({kKeyEsc, kKeyEsc, kKeyEsc});
  size_t menu_again = backend_.Mark();
  // Esc leaves the menu again, and N is used up by a second save question, which appears only
  // because the edit was kept.
  backend_.Keys({kKeyEsc, KeyForChar('n')});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(RowHas(backend_.At(menu_again), 10, "General configuration"));
  EXPECT_EQ(ReadBytes(dir_.File("CONFIG.ZK")), config);
  EXPECT_EQ(ReadBytes(dir_.File("NEWS.ZK")), news);
  EXPECT_FALSE(FileExists(dir_.File("NEWS.$$$")));
  // Y writes it.
  backend_.Keys({KeyForChar('g'), kKeyEnter});
  backend_.Edit("Other Sysop");
  // One Esc fewer than before, so here the save question receives the Y.
  backend_.Keys({kKeyEsc, kKeyEsc, KeyForChar('y')});
  EXPECT_EQ(Run(), 0);
  std::vector<uint8_t> saved = ReadBytes(dir_.File("CONFIG.ZK"));
  EXPECT_EQ(PStr(saved, 0), "Other Sysop");
  // Nothing else in the record moved.
  for (size_t i = 26; i < saved.size(); ++i) ASSERT_EQ(saved[i], config[i]) << "offset " << i;
}

TEST_F(SetupProgramTest, AnswerNoPutsBackNewsFilesAnEditorRewrote) {
  ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
  // The save step uses names relative to the current directory, which RunSetup would otherwise
  // have changed.
  testing::ScopedChdir in(dir_.path());
  std::vector<uint8_t> news = ReadBytes("NEWS.ZK");
  std::vector<uint8_t> list = ReadBytes("NEWSLIST.ZK");
  SetupSession session(screen_);
  LoadSession(session, dir_.path(), 0);
  // Makes by hand the backups that RunSetup takes after loading.
  ASSERT_TRUE(CopyFile("NEWS.ZK", "NEWS.$$$"));
  ASSERT_TRUE(CopyFile("NEWSLIST.ZK", "NEWSLIST.$$$"));
  // The newsgroup editor rewrote both files and marked the tables changed.
  testing::WriteBytes("NEWS.ZK", {1, 0, 0, 0, 0});
  testing::WriteBytes("NEWSLIST.ZK", {});
  // The tables in memory still match their checksums, so this flag alone brings up the question.
  session.news_changed = true;
  backend_.Key(KeyForChar('n'));
  EXPECT_EQ(SaveOnExit(session), SaveResult::kDone);
  EXPECT_EQ(ReadBytes("NEWS.ZK"), news);
  EXPECT_EQ(ReadBytes("NEWSLIST.ZK"), list);
  backend_.Key(kKeyEsc);
  // Answering N did not reset the flag, so the question is asked again and Esc now gives kStay.
  EXPECT_EQ(SaveOnExit(session), SaveResult::kStay);
}

TEST_F(SetupProgramTest, CorruptedNewsTableIsLeftAlone) {
  ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
  std::vector<uint8_t> news = ReadBytes(dir_.File("NEWS.ZK"));
  news.resize(news.size() - 5);  // a group block falls short
  testing::WriteBytes(dir_.File("NEWS.ZK"), news);
  try {
    Run();
    // Reached only if Run returns normally, which would mean that the damaged table was accepted.
    FAIL() << "no fatal error";
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "NEWS.ZK is corrupted; zksetup leaves it as it is");
    EXPECT_EQ(e.exit_code(), 1);
  }
  EXPECT_EQ(ReadBytes(dir_.File("NEWS.ZK")), news);
  // Loading fails before the backup step, so no backup was made.
  EXPECT_FALSE(FileExists(dir_.File("NEWS.$$$")));
}

}  // namespace
}  // namespace zk

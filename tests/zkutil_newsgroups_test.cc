// End-to-end runs of the built zkutil on the newsgroup files: /PACK,
// /IMPORT[:n] of an AREAS.BBS and the !ES export, with NEWS.ZK and
// NEWSLIST.ZK built and checked byte by byte from their record layouts.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/crc32.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using testing::ByteFixture;
using testing::PathExists;
using testing::ReadBytes;
using testing::RunCommand;

// AreaFlags of NEWSLIST.ZK.
constexpr uint8_t P = 1, F = 2, I = 4, U = 8;
constexpr uint32_t kInactive = 0xFFFFFFFF;
constexpr int kHost = 101;
constexpr int kLocal = 103;

// The checksum of a name: CRC-32 from 0xFFFFFFFF without the final
// complement, over the lower-case name.
uint32_t Crc(const std::string& lower_name) {
  return Crc32(lower_name.data(), lower_name.size(), 0xFFFFFFFF);
}

struct GroupFixture {
  std::string name;
  uint8_t flags;           // AreaFlags
  uint32_t crc;            // NameCrc
  std::vector<int> links;  // bits of the 13-byte link set
  std::string file;        // GroupRecord FileName, zero-filled to 8
  uint8_t path;            // PathIndex
  uint8_t letter;          // Letter (high bit kept as stored)
  uint8_t filler = 0;      // the undefined bytes after the name in NEWSLIST.ZK
};

// NEWS.ZK: version word 1, G word, P byte, P x string[40], then (G > 0)
// 200 reserved bytes, G x u32 NameCrc, G x 13-byte links, G x 10-byte
// GroupRecord (FileName 8 at 0, PathIndex at 8, Letter at 9).
std::vector<uint8_t> NewsZk(const std::vector<std::string>& dirs,
                            const std::vector<GroupFixture>& groups) {
  size_t g = groups.size();
  size_t head = 5 + 41 * dirs.size();
  ByteFixture b(head + (g > 0 ? 200 + 27 * g : 0));
  b.U16(0, 1).U16(2, static_cast<uint16_t>(g)).U8(4, static_cast<uint8_t>(dirs.size()));
  for (size_t i = 0; i < dirs.size(); ++i) b.PStr(5 + 41 * i, 40, dirs[i]);
  if (g == 0) return b.bytes();
  for (size_t i = 0; i < 200; ++i) b.U8(head + i, static_cast<uint8_t>(0xA0 + i % 7));
  size_t crcs = head + 200, links = crcs + 4 * g, records = links + 13 * g;
  for (size_t i = 0; i < g; ++i) {
    b.U32(crcs + 4 * i, groups[i].crc);
    for (int bit : groups[i].links)
      b.bytes()[links + 13 * i + bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
    b.Raw(records + 10 * i, groups[i].file)
        .U8(records + 10 * i + 8, groups[i].path)
        .U8(records + 10 * i + 9, groups[i].letter);
  }
  return b.bytes();
}

// NEWSLIST.ZK: 62-byte records, Name string[60] at 0, AreaFlags at 61.
std::vector<uint8_t> NewsListZk(const std::vector<GroupFixture>& groups) {
  std::vector<uint8_t> all;
  for (const GroupFixture& group : groups) {
    ByteFixture r(62, group.filler);
    r.PStr(0, 60, group.name).U8(61, group.flags);
    all.insert(all.end(), r.bytes().begin(), r.bytes().end());
  }
  return all;
}

class ZkutilNewsgroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zkutil", dir_.path()));
  }

  void WriteNewsFiles(const std::vector<std::string>& dirs, const std::vector<GroupFixture>& groups,
                      const std::string& table_name = "NEWS.ZK",
                      const std::string& list_name = "NEWSLIST.ZK") {
    ASSERT_EQ(unlink(File("NEWS.ZK").c_str()), 0);
    ASSERT_EQ(unlink(File("NEWSLIST.ZK").c_str()), 0);
    testing::WriteBytes(File(table_name), NewsZk(dirs, groups));
    testing::WriteBytes(File(list_name), NewsListZk(groups));
  }

  // How many entries of the directory are called `name` in any letter case.
  int CaseVariants(const std::string& name) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string file = e.path().filename().string();
      n += strcasecmp(file.c_str(), name.c_str()) == 0;
    }
    return n;
  }

  testing::CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), dir_.File("zkutil"));
    return RunCommand(args, "/");
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

  testing::TempDir dir_;
};

// The groups of the pack: inactive ones among them, directories used by
// removed groups only, by groups not stored locally only, and a group
// whose PathIndex lies outside the table.
const std::vector<std::string> kPackDirs = {"/bbs/old/", "/bbs/news/", "/bbs/pass/", "/bbs/more/"};
const std::vector<GroupFixture> kPackGroups = {
    {"alpha", U | F, Crc("alpha"), {kHost, kLocal, 1}, "ALPHA", 2, 0x81, 0xEE},
    {"beta", I, kInactive, {kLocal}, "BETA", 1, 2},          // the only user of /bbs/old/
    {"gamma", P | U, Crc("gamma"), {kHost}, "GAMMA", 3, 3},  // /bbs/pass/, not local
    {"<deleted>", I | P, kInactive, {}, "", 4, 1},
    {"delta", 0, Crc("delta"), {kLocal}, "DELTAFIL", 4, 4, 0x55},  // 8 characters, no zero
    {"eta", P | U | F, Crc("eta"), {kHost, 2}, "ETA", 4, 5},       // not local, directory kept
    {"theta", 0, Crc("theta"), {kLocal}, "THETA", 9, 6},           // no such directory entry
};

TEST_F(ZkutilNewsgroupsTest, PackDropsInactiveGroupsAndUnusedDirectories) {
  // The files found in either letter case are replaced, not doubled.
  for (const auto& [table_name, list_name] :
       {std::pair{"NEWS.ZK", "NEWSLIST.ZK"}, std::pair{"news.zk", "newslist.zk"}}) {
    SCOPED_TRACE(table_name);
    WriteNewsFiles(kPackDirs, kPackGroups, table_name, list_name);
    auto r = Run({"/PACK"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("\nDeleting inactive newsgroups (2 deleted)\n"
                            "Packing directory index table\n"),
              std::string::npos)
        << r.output;
    // Groups move down with their checksums, links and records (the
    // letter's high bit, the undefined name bytes and the reserved block
    // as they were); directories renumbered in their old order.
    std::vector<GroupFixture> packed = {kPackGroups[0], kPackGroups[2], kPackGroups[4],
                                        kPackGroups[5], kPackGroups[6]};
    packed[0].path = 1;  // /bbs/news/
    packed[1].path = 0;  // /bbs/pass/ is gone: no locally stored group used it
    packed[2].path = 2;  // /bbs/more/
    packed[3].path = 2;  // /bbs/more/, still listed for delta
    packed[4].path = 0;  // there was no entry 9
    EXPECT_EQ(ReadBytes(File(table_name)), NewsZk({"/bbs/news/", "/bbs/more/"}, packed));
    EXPECT_EQ(ReadBytes(File(list_name)), NewsListZk(packed));
    EXPECT_EQ(CaseVariants("NEWS.ZK"), 1);
    EXPECT_EQ(CaseVariants("NEWSLIST.ZK"), 1);
    EXPECT_FALSE(PathExists(File("NEWSLIST.$T$")));
    EXPECT_FALSE(PathExists(File("NEWS.$T$")));
    // Nothing left to pack: a second pack changes nothing.
    auto again = Run({"-pack"});
    EXPECT_NE(again.output.find("Deleting inactive newsgroups (0 deleted)\n"), std::string::npos);
    EXPECT_EQ(ReadBytes(File(table_name)), NewsZk({"/bbs/news/", "/bbs/more/"}, packed));
    ASSERT_EQ(unlink(File(table_name).c_str()), 0);
    ASSERT_EQ(unlink(File(list_name).c_str()), 0);
    testing::WriteBytes(File("NEWS.ZK"), {0, 0, 0, 0, 0});
    testing::WriteBytes(File("NEWSLIST.ZK"), {});
  }
}

TEST_F(ZkutilNewsgroupsTest, PackThatCannotCompleteChangesNeitherFile) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    const char* message;
  };
  const Row rows[] = {
      {"NEWSLIST.$T$ cannot be created",
       [this] { ASSERT_EQ(mkdir(File("NEWSLIST.$T$").c_str(), 0755), 0); },
       "Deleting inactive newsgroups\nCannot write NEWSLIST.$T$\n"},
      {"NEWS.$T$ cannot be created",
       [this] { ASSERT_EQ(mkdir(File("NEWS.$T$").c_str(), 0755), 0); },
       "Deleting inactive newsgroups\nCannot write NEWS.$T$\n"},
      {"the files disagree",
       [this] {
         std::vector<GroupFixture> fewer(kPackGroups.begin(), kPackGroups.end() - 1);
         testing::WriteBytes(File("NEWSLIST.ZK"), NewsListZk(fewer));
       },
       "NEWS.ZK holds 7 newsgroups but NEWSLIST.ZK 6, newsgroups left unchanged\n"},
      {"NEWS.ZK cut short",
       [this] {
         std::vector<uint8_t> cut = NewsZk(kPackDirs, kPackGroups);
         cut.resize(cut.size() - 1);
         testing::WriteBytes(File("NEWS.ZK"), cut);
       },
       "NEWS.ZK is corrupted, newsgroups left unchanged\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(File("NEWSLIST.$T$"));
    fs::remove_all(File("NEWS.$T$"));
    WriteNewsFiles(kPackDirs, kPackGroups);
    row.arrange();
    std::vector<uint8_t> table = ReadBytes(File("NEWS.ZK"));
    std::vector<uint8_t> list = ReadBytes(File("NEWSLIST.ZK"));
    auto r = Run({"/PACK"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Packing directory index table"), std::string::npos);
    EXPECT_EQ(ReadBytes(File("NEWS.ZK")), table);
    EXPECT_EQ(ReadBytes(File("NEWSLIST.ZK")), list);
    EXPECT_FALSE(fs::is_regular_file(File("NEWSLIST.$T$")));
    EXPECT_FALSE(fs::is_regular_file(File("NEWS.$T$")));
  }
}

// Every kind of AREAS.BBS line.
constexpr char kAreasBbs[] =
    "Zelkora BBS ! Sam Sysop\r\n"                  // the system line
    "; pass-through and JAM areas only\r\n"        // a comment
    "/bbs/msgs/local LOCAL.AREA\r\n"               // a plain message directory
    "P PASS.THROUGH\r\n"                           // pass-through, tag in upper case
    "!/bbs/jam/COMPOS COMP.OS.LINUX 2:250/10\r\n"  // a JAM base in a listed directory
    "!/bbs/new/AltTest alt.test\r\n"               // a JAM base in a new directory
    "P COMP.LANG.C\r\n"                            // an existing group
    "P alt.test\r\n"                               // added a moment ago
    "!/bbs/new/VERYLONGNAME x.long\r\n"            // a base name that does not fit 8 characters
    "P\r\n"                                        // no tag
    "P\tmisc.tabbed\n"                             // tab-separated, LF only
    "!/bbs/new/ empty.name\r\n";                   // no base name

// The groups before the import: one linked to downlink 1, one inactive one
// linked to a downlink number beyond the two configured.
const std::vector<GroupFixture> kBeforeImport = {
    {"comp.lang.c", 0, Crc("comp.lang.c"), {kHost, kLocal, 1}, "COMPLANC", 1, 1, 0x33},
    {"old.group", I, kInactive, {kHost, 5}, "OLD", 1, 2},
};

TEST_F(ZkutilNewsgroupsTest, ImportAddsPassThroughAndJamAreasSorted) {
  struct Row {
    const char* param;
    uint8_t letter;
    bool news_off;  // NoDirectNews: P, F and U are not kept
  } rows[] = {
      {"/IMPORT:C", 3, false},
      {"-import:z", 26, false},
      {"/IMPORT", 1, true},
      {"/IMPORT:_", 26, false},  // sorts after Z
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.param);
    {
      testing::ScopedChdir cd(dir_.path());
      GatewayConfig c;
      ASSERT_TRUE(LoadConfig(&c, true));
      c.no_direct_news = row.news_off ? 1 : 0;
      ASSERT_TRUE(SaveConfig(c));
    }
    WriteNewsFiles({"/bbs/jam/"}, kBeforeImport);
    testing::WriteText(File("areas.bbs"), kAreasBbs);
    auto r = Run({row.param});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("\nImport; bad base path, area skipped: x.long\n"
                            "Import; bad base path, area skipped: empty.name\n"
                            "Import; 4 area(s) added.\n"),
              std::string::npos)
        << r.output;
    auto flags = [&](uint8_t f) { return static_cast<uint8_t>(row.news_off ? f & I : f); };
    uint8_t l = row.letter;
    std::vector<GroupFixture> after = {
        {"alt.test", flags(U), Crc("alt.test"), {kHost, kLocal}, "AltTest", 2, l},
        kBeforeImport[0],
        {"comp.os.linux", flags(U), Crc("comp.os.linux"), {kHost, kLocal}, "COMPOS", 1, l},
        {"misc.tabbed", flags(P | U), Crc("misc.tabbed"), {kHost}, "", 0, l},
        kBeforeImport[1],
        {"pass.through", flags(P | U), Crc("pass.through"), {kHost}, "", 0, l},
    };
    after[1].flags = flags(F | U);
    after[4].flags = flags(I | P | U);  // downlink 5 is not configured: no F
    EXPECT_EQ(ReadBytes(File("NEWS.ZK")), NewsZk({"/bbs/jam/", "/bbs/new/"}, after));
    EXPECT_EQ(ReadBytes(File("NEWSLIST.ZK")), NewsListZk(after));
    EXPECT_FALSE(PathExists(File("NEWSLIST.$T$")));
  }
}

TEST_F(ZkutilNewsgroupsTest, ImportThatCannotRunChangesNothing) {
  WriteNewsFiles({"/bbs/jam/"}, kBeforeImport);
  std::vector<uint8_t> table = ReadBytes(File("NEWS.ZK"));
  std::vector<uint8_t> list = ReadBytes(File("NEWSLIST.ZK"));
  // No AREAS.BBS.
  auto missing = Run({"/IMPORT"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("\nImport; could not open AREAS.BBS\n"), std::string::npos)
      << missing.output;
  // A group "letter" that is none: the parameter is not one zkutil knows.
  testing::WriteText(File("AREAS.BBS"), kAreasBbs);
  for (const char* param : {"/IMPORT:2", "/IMPORT:", "/IMPORTS"}) {
    auto r = Run({param});
    EXPECT_EQ(r.exit_code, 2) << param;
    size_t named = r.output.find(std::string("Unknown switch ") + param + "\n");
    size_t usage = r.output.find("  Traffic utilities");
    ASSERT_NE(named, std::string::npos) << r.output;
    EXPECT_LT(named, usage);
    EXPECT_EQ(r.output.find("Import;"), std::string::npos) << param;
  }
  EXPECT_EQ(ReadBytes(File("NEWS.ZK")), table);
  EXPECT_EQ(ReadBytes(File("NEWSLIST.ZK")), list);
}

TEST_F(ZkutilNewsgroupsTest, ExportWritesEveryName) {
  WriteNewsFiles(kPackDirs, kPackGroups);
  testing::WriteText(File("EXPORT.TXT"), "an older export, longer than the new one\r\n\r\n\r\n");
  auto r = Run({"/!es"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(testing::ReadText(File("EXPORT.TXT")),
            "alpha -1\r\nbeta -1\r\ngamma -1\r\n<deleted> -1\r\ndelta -1\r\neta -1\r\n"
            "theta -1\r\n");
}

}  // namespace
}  // namespace zk

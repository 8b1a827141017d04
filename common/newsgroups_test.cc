/*
 * Checks the newsgroup files byte for byte, along with the lookups and flags computed from them.
 * The file tests run in a temporary directory, write a hand-built NEWS.ZK or NEWSLIST.ZK there,
 * load it and compare the fields, and the saving ones compare the resulting bytes with the
 * fixture. Filler bytes and unused bits in the fixtures are deliberately not zero where the code
 * has to preserve or ignore them. The tests on names, lookups and area flags need no files.
 */
#include "common/newsgroups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/bits.h"
#include "common/crc32.h"
#include "common/files.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;

// NEWS.ZK with two groups and one directory, written block by block.
ByteFixture NewsFixture(uint16_t version = 1) {
  // The size is exact: 5 header, 41 directory, 200 reserved, then 2 * 4 checksum, 2 * 13 link and
  // 2 * 10 record bytes make 300. The blocks therefore start at 0, 5, 46, 246, 254 and 280.
  ByteFixture f(300, 0x99);
  f.U16(0, version).U16(2, 2).U8(4, 1);  // header: version, G = 2, P = 1
  f.PStr(5, 40, "/NEWS/");               // directory 1, filler 0x99 after it
  for (size_t i = 0; i < 200; ++i) f.U8(46 + i, static_cast<uint8_t>(i));  // reserved
  f.U32(246, Crc32("comp.lang.c", 0xFFFFFFFF)).U32(250, 0xFFFFFFFF);       // NameCrc 1, 2
  for (size_t i = 254; i < 280; ++i) f.U8(i, 0);                           // Links 1, 2
  // Bit n of a set is bit n % 8 of byte n / 8. Byte 266 is number 12 of the set, so 0xA0 there
  // means bits 12 * 8 + 5 = 101 and 12 * 8 + 7 = 103.
  f.U8(254, 0x02).U8(266, 0xA0);                    // group 1: downlink 1, host (101), local (103)
  f.U8(267 + 3, 0x01);                              // group 2: downlink 24
  f.Raw(280, "ABCDEFGH").U8(288, 1).U8(289, 0x81);  // 8 characters, letter A
  // The explicit length 8 carries the bytes after the embedded zero into the file. They must not
  // show up in the name, yet must be saved again. PathIndex 2 names no entry, as there is only one
  // directory.
  f.Raw(290, std::string("JUNK\0xyz", 8)).U8(298, 2).U8(299, 26);  // letter Z
  return f;
}

// The code under test opens its files by bare name, so the current directory has to be the
// temporary one. cd_ is built from dir_ and must be declared after it; destruction then runs in
// reverse, with cd_ going first.
class NewsFileTest : public ::testing::Test {
 protected:
  NewsFileTest() : cd_(dir_.path()) {}
  testing::TempDir dir_;
  testing::ScopedChdir cd_;
};

// The odd version 7 shows that loading accepts any version. Everything else must come back
// unchanged, including the filler after the directory name and the high bit of the letter byte.
TEST_F(NewsFileTest, LoadsTheBlocksAndSavesTheSameBytes) {
  ByteFixture f = NewsFixture(7);
  testing::WriteBytes(dir_.File("NEWS.ZK"), f.bytes());
  NewsGroupTable t;
  ASSERT_EQ(LoadNewsTable(&t), NewsTableStatus::kLoaded);
  ASSERT_EQ(t.directories.size(), 1u);
  EXPECT_EQ(t.directories[0].path, "/NEWS/");
  ASSERT_EQ(t.groups.size(), 2u);
  EXPECT_EQ(t.group(1).name_crc, Crc32("comp.lang.c", 0xFFFFFFFF));
  EXPECT_EQ(t.group(2).name_crc, kInactiveNameCrc);
  EXPECT_TRUE(TestBit(1, t.group(1).links));
  EXPECT_TRUE(TestBit(kLinkHostBit, t.group(1).links));
  EXPECT_TRUE(TestBit(kLinkLocalBit, t.group(1).links));
  EXPECT_TRUE(TestBit(24, t.group(2).links));
  EXPECT_EQ(t.group(1).record.file_name, "ABCDEFGH");  // no terminating zero
  EXPECT_EQ(t.group(1).record.path_index, 1);
  EXPECT_EQ(t.group(1).record.letter, 1);  // high bit ignored
  EXPECT_EQ(t.group(2).record.file_name, "JUNK");
  EXPECT_EQ(t.group(2).record.letter, 26);
  EXPECT_EQ(GroupStoragePath(t, 1), "/NEWS/ABCDEFGH");
  EXPECT_EQ(GroupStoragePath(t, 2), "");  // not stored locally, whatever its PathIndex
  // A directory stored without its trailing '/' still names the base in it.
  NewsGroupTable bare = t;
  // Joining must add the missing '/', or the result would be "/NEWSABCDEFGH".
  bare.directories[0].path = "/NEWS";
  EXPECT_EQ(GroupStoragePath(bare, 1), "/NEWS/ABCDEFGH");

  ASSERT_TRUE(SaveNewsTable(t));
  f.U16(0, 1);  // the version is always written as 1
  EXPECT_EQ(testing::ReadBytes(dir_.File("NEWS.ZK")), f.bytes());
}

// An edited name must clear what is left of the longer old one, while the fields not edited keep
// their stored values.
TEST_F(NewsFileTest, EditedGroupRecordWritesItsFields) {
  testing::WriteBytes(dir_.File("NEWS.ZK"), NewsFixture().bytes());
  NewsGroupTable t;
  ASSERT_EQ(LoadNewsTable(&t), NewsTableStatus::kLoaded);
  t.group(1).record.file_name = "XY";
  t.group(1).record.letter = 3;
  std::array<uint8_t, 10> image = t.group(1).record.Encode();
  // "XY" is padded with zeros over "CDEFGH", the path index stays 1, and letter 3 joins the high
  // bit of the stored 0x81 to give 0x83.
  const uint8_t expected[10] = {'X', 'Y', 0, 0, 0, 0, 0, 0, 1, 0x83};
  EXPECT_TRUE(std::equal(image.begin(), image.end(), expected));
}

// Cuts the 300-byte file at each length from 0 to 299, so the end falls inside each block and on
// each boundary between blocks. An empty file counts as corrupted, not as missing.
TEST_F(NewsFileTest, TruncationAtEveryLengthDisablesNews) {
  ByteFixture f = NewsFixture();
  for (size_t len = 0; len < f.size(); ++len) {
    testing::WriteBytes(dir_.File("NEWS.ZK"),
                        std::vector<uint8_t>(f.bytes().begin(), f.bytes().begin() + len));
    NewsGroupTable t;
    EXPECT_EQ(LoadNewsTable(&t), NewsTableStatus::kCorrupted) << "length " << len;
    EXPECT_TRUE(t.groups.empty()) << "length " << len;
    EXPECT_EQ(FindNewsGroup(t, "comp.lang.c"), 0) << "length " << len;
  }
}

TEST_F(NewsFileTest, MissingFileHasNoGroups) {
  NewsGroupTable t;
  EXPECT_EQ(LoadNewsTable(&t), NewsTableStatus::kMissing);
  EXPECT_TRUE(t.groups.empty());
  EXPECT_TRUE(t.directories.empty());
}

// Without groups the 200 reserved bytes must be absent as well, so two directories make 5 + 2 * 41
// = 87 bytes, with the second entry at 5 + 41 = 46. Such a file must load as whole, not as
// truncated.
TEST_F(NewsFileTest, NoGroupsIsFivePlus41PerDirectory) {
  NewsGroupTable t;
  t.directories.resize(2);
  t.directories[0].path = "/NEWS/A/";
  t.directories[1].path = "/NEWS/B/";
  ASSERT_TRUE(SaveNewsTable(t));
  ByteFixture f(5 + 41 * 2);
  f.U16(0, 1).U16(2, 0).U8(4, 2).PStr(5, 40, "/NEWS/A/").PStr(46, 40, "/NEWS/B/");
  EXPECT_EQ(testing::ReadBytes(dir_.File("NEWS.ZK")), f.bytes());
  NewsGroupTable loaded;
  EXPECT_EQ(LoadNewsTable(&loaded), NewsTableStatus::kLoaded);
  EXPECT_EQ(loaded.directories.size(), 2u);
  EXPECT_EQ(loaded.directories[1].path, "/NEWS/B/");
  EXPECT_TRUE(loaded.groups.empty());
}

// Uses a fixture with version 1, so a successful save differs from the old file in the edited link
// byte alone.
TEST_F(NewsFileTest, SaveThatFailsLeavesTheOldTableWhole) {
  ByteFixture f = NewsFixture();
  testing::WriteBytes(dir_.File("NEWS.ZK"), f.bytes());
  NewsGroupTable t;
  ASSERT_EQ(LoadNewsTable(&t), NewsTableStatus::kLoaded);
  // The change makes the new table differ from the old, so that a save that wrongly went through
  // would show in the bytes.
  SetBit(5, t.groups[0].links);
  // The new file cannot be made: the old one stays as it was.
  ASSERT_TRUE(MakePath(dir_.File("NEWS.NEW")));
  EXPECT_FALSE(SaveNewsTable(t));
  EXPECT_EQ(testing::ReadBytes(dir_.File("NEWS.ZK")), f.bytes());
  RemoveTree(dir_.File("NEWS.NEW"));
  // Once it can, the new table replaces the old and no work file is left.
  ASSERT_TRUE(SaveNewsTable(t));
  // Bit 1 is 0x02 and bit 5 is 0x20, together 0x22 in the first byte of the set.
  f.U8(254, 0x22);  // downlinks 1 and 5
  EXPECT_EQ(testing::ReadBytes(dir_.File("NEWS.ZK")), f.bytes());
  EXPECT_FALSE(testing::PathExists(dir_.File("NEWS.NEW")));
}

// The first row must load with its counts cut to the limits. The second, cut to 2000 groups, lacks
// the last 27 bytes and must be refused.
TEST_F(NewsFileTest, CountsAboveTheLimitsAreClamped) {
  struct Row {
    const char* label;
    uint16_t groups;
    uint8_t dirs;
    size_t body_groups;  // groups the file really holds after the header
    NewsTableStatus status;
    size_t loaded;
  };
  const Row rows[] = {
      {"2500 groups, 60 directories, data for 2000 and 50", 2500, 60, 2000,
       NewsTableStatus::kLoaded, 2000},
      {"65535 groups, data for 1999", 65535, 50, 1999, NewsTableStatus::kCorrupted, 0},
  };
  for (const Row& row : rows) {
    // Each group takes 4 + 13 + 10 = 27 bytes over the three blocks. Room is made for 50
    // directories even where the header says 60, since the loader reads by the clamped count.
    std::vector<uint8_t> bytes(5 + 50 * 41 + 200 + row.body_groups * 27, 0);
    PutU16LE(bytes, 2, row.groups);
    bytes[4] = row.dirs;
    // The first group's CRC sits right after the reserved block of the
    // clamped layout.
    PutU32LE(bytes, 5 + 50 * 41 + 200, Crc32("alt.test", 0xFFFFFFFF));
    testing::WriteBytes(dir_.File("NEWS.ZK"), bytes);
    NewsGroupTable t;
    EXPECT_EQ(LoadNewsTable(&t), row.status) << row.label;
    EXPECT_EQ(t.groups.size(), row.loaded) << row.label;
    if (row.loaded) {
      EXPECT_EQ(t.directories.size(), 50u) << row.label;
      // Finds the group only if the checksums were read at 5 + 50 * 41 + 200 = 2255. The other
      // groups have checksum 0, so none of them can match in its place.
      EXPECT_EQ(FindNewsGroup(t, "alt.test"), 1) << row.label;
    }
  }
}

TEST(NameCrcTest, LowerCasesAtoZOnly) {
  // The usual CRC-32 of "abc" is 0x352441C2; this is its complement, because the final inversion
  // is not applied.
  EXPECT_EQ(NameCrc("abc"), 0xCADBBE3Du);
  EXPECT_EQ(NameCrc("ABC"), 0xCADBBE3Du);
  EXPECT_EQ(NameCrc("Comp.Lang.C"), NameCrc("comp.lang.c"));
  EXPECT_EQ(NameCrc("\x9A"), Crc32("\x9A", 0xFFFFFFFF));  // accented capitals stay
}

// Covers letter case, a name held by two groups, a name that is absent and the empty name. Group 4
// carries the inactive marker, so it would be found for "" if the lookup did not refuse that
// checksum.
TEST(FindNewsGroupTest, Table) {
  NewsGroupTable t;
  t.groups.resize(4);
  t.group(1).name_crc = Crc32("comp.lang.c", 0xFFFFFFFF);
  t.group(2).name_crc = Crc32("alt.test", 0xFFFFFFFF);
  t.group(3).name_crc = Crc32("alt.test", 0xFFFFFFFF);  // the same name twice
  t.group(4).name_crc = kInactiveNameCrc;
  const struct {
    const char* name;
    int number;
  } rows[] = {
      {"comp.lang.c", 1}, {"Comp.Lang.C", 1},
      {"COMP.LANG.C", 1}, {"alt.test", 3},  // the highest matching number
      {"alt.tests", 0},   {"", 0},          // its checksum is the inactive marker
  };
  for (const auto& row : rows) EXPECT_EQ(FindNewsGroup(t, row.name), row.number) << row.name;
}

// The rows try both sides of the downlink range: bit 100 counts as linked, while bits 0 and 102 do
// not. The last row also starts with a stale linked flag, which must go.
TEST(AreaFlagsTest, DerivedFromTheLinksKeepingOnlyI) {
  struct Row {
    const char* label;
    uint8_t stored;
    std::vector<int> bits;
    uint8_t flags;
  };
  const Row rows[] = {
      {"nothing linked, not local", 0xFF, {}, kAreaInactive | kAreaNoLocal},
      {"local only", 0, {103}, 0},
      {"downlink 100 and host", 0, {100, 101, 103}, kAreaLinked | kAreaHost},
      {"unused bits 0 and 102", kAreaLinked, {0, 102, 103}, 0},
  };
  for (const Row& row : rows) {
    DownlinkSet links{};
    for (int b : row.bits) SetBit(b, links);
    EXPECT_EQ(DerivedAreaFlags(row.stored, links), row.flags) << row.label;
  }
}

// 25 records need a second read after the first 20, so records 21 to 25 show that decoding starts
// again at the head of the buffer.
TEST_F(NewsFileTest, NewsListRoundTripsAcrossReadBlocks) {
  std::vector<uint8_t> file;
  for (int i = 1; i <= 25; ++i) {
    ByteFixture f(62, 0x44);
    // The filler 0x44 behind each name must survive the save. Flags 9 are 1 + 8, no local storage
    // and host; record 7 is the deleted one and has only the inactive bit, 4.
    f.PStr(0, 60, i == 7 ? "<deleted>" : "group." + std::to_string(i)).U8(61, i == 7 ? 4 : 9);
    file.insert(file.end(), f.bytes().begin(), f.bytes().end());
  }
  testing::WriteBytes(dir_.File("NEWSLIST.ZK"), file);
  std::vector<NewsAreaRecord> areas;
  ASSERT_TRUE(LoadNewsList(&areas));
  ASSERT_EQ(areas.size(), 25u);
  EXPECT_EQ(areas[0].name, "group.1");
  EXPECT_EQ(areas[6].name, "<deleted>");
  EXPECT_EQ(areas[6].area_flags, kAreaInactive);
  EXPECT_EQ(areas[24].name, "group.25");
  EXPECT_EQ(areas[24].area_flags, kAreaNoLocal | kAreaHost);
  ASSERT_TRUE(SaveNewsList(areas));
  EXPECT_EQ(testing::ReadBytes(dir_.File("NEWSLIST.ZK")), file);
}

}  // namespace
}  // namespace zk

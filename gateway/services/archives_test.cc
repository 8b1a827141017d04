/*
 * Exercises archiver detection, bundle naming and the clean-up of emptied bundles on real files in
 * temporary directories. Detection is fed hand-made first bytes, and then archives that the
 * external tools produce through RunArchiver with the default command lines, so those tests need
 * the tools installed. The naming tests build an outbound directory file by file, setting size and
 * modification time, because these two and the name are what NewBundleName decides on. Each test
 * owns its directory, so no bundle left by one can shift the sequence in another.
 */
#include "gateway/services/archives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "common/dates.h"
#include "common/files.h"
#include "gateway/services/external_programs.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::ScopedChdir;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

constexpr int32_t kDay = 86400;

// Copies each entry of kDefaultArchivers into the slot its code selects, so the tool tests run the
// default pack and unpack commands. A plain GatewayConfig is enough for the tests that start no
// program.
GatewayConfig ConfigWithDefaults() {
  GatewayConfig config;
  for (const ArchiverDefault& d : kDefaultArchivers) {
    ArchiverEntry& a = config.archiver(d.code);
    a.pack_command = std::string(d.pack_command);
    a.unpack_command = std::string(d.unpack_command);
    a.show_output = d.show_output;
    a.swap_out = d.swap_out;
  }
  return config;
}

// Sets a file's modification time to `seconds` since the epoch.
void SetFileTime(const std::string& path, time_t seconds) {
  struct utimbuf times = {seconds, seconds};
  // ASSERT in a helper only leaves the helper, so after a failure here the calling test still runs
  // on with the wrong file time.
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

void MakeFileOfSize(const std::string& path, off_t size) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  // Sets the length without writing data, so a bundle of two million bytes costs next to nothing.
  // An existing file was cut to zero by O_TRUNC first, which lets a test call this again to resize
  // it.
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// --- DetectArchiver ------------------------------------------------------

TEST(DetectArchiverTest, FirstBytes) {
  // The short rows probe the length checks as well as the signatures: the -lz4- row has exactly
  // the 7 bytes the LZH test needs, and the lone 1A must not be taken for PAK.
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {"ARJ", {0x60, 0xEA, 0x30, 0x00}, kCompressArj},
      {"ZIP", {'P', 'K', 0x03, 0x04, 0x14}, kCompressZip},
      {"LZH -lh5-", {0x22, 0x5C, '-', 'l', 'h', '5', '-', 0, 0, 0}, kCompressLzh},
      {"LZH -lz4-", {0x22, 0x5C, '-', 'l', 'z', '4', '-'}, kCompressLzh},
      {"RAR", {'R', 'a', 'r', '!', 0x1A, 0x07}, kCompressRar},
      {"ARC crunched", {0x1A, 0x08, 'A'}, kCompressArc},
      {"ARC stored", {0x1A, 0x02, 'A'}, kCompressArc},
      {"ARC squashed", {0x1A, 0x09, 'A'}, kCompressArc},
      {"PAK crushed", {0x1A, 0x0A, 'A'}, kCompressPak},
      {"PAK distilled", {0x1A, 0x0B, 'A'}, kCompressPak},
      {"1A 00 (end of an empty ARC)", {0x1A, 0x00}, kCompressPak},
      {"PK without 03 04", {'P', 'K', 0x05, 0x06}, kCompressZip},  // the default
      {"unknown", {'h', 'e', 'l', 'l', 'o'}, kCompressZip},
      {"empty file", {}, kCompressZip},
      {"one byte 1A", {0x1A}, kCompressZip},
  };
  TempDir dir;
  // Left without an EXT unpack command, so the fallback in the rows above is ZIP.
  GatewayConfig config;
  for (const Case& c : cases) {
    std::string path = dir.File("bundle");
    WriteBytes(path, c.bytes);
    EXPECT_EQ(DetectArchiver(config, path), c.expected) << c.label;
  }
  EXPECT_EQ(DetectArchiver(config, dir.File("missing")), kCompressZip);
  // With an EXT unpack command set, the same unknown content and the same missing file must now
  // fall back to EXT.
  config.archiver(kCompressExt).unpack_command = "myunpack";
  WriteText(dir.File("bundle"), "unknown");
  EXPECT_EQ(DetectArchiver(config, dir.File("bundle")), kCompressExt);
  EXPECT_EQ(DetectArchiver(config, dir.File("missing")), kCompressExt);
}

// --- The Debian archivers with the default command lines ------------------

// CRC-16 of ARC and LHA (polynomial A001, reflected, start 0).
uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    // Each byte enters at the low end and its bits leave there, which is the reflected order. A
    // single byte 01 gives A001 after the first of the eight steps and C0C1 after the last.
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// An LHA archive with stored (-lh0-) members and level-0 headers:
//   0 header size (from byte 2 to the end of the header), 1 checksum of
//   those bytes, 2 method "-lh0-", 7 packed size u32, 11 original size
//   u32, 15 DOS time u32, 19 attribute, 20 level 0, 21 name length, 22
//   name, then the CRC-16 of the data u16; the data follows; a 0 byte
//   ends the archive.
std::vector<uint8_t> StoredLzhArchive(
    const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<uint8_t> out;
  for (const auto& [name, data] : members) {
    // 22 fixed bytes, the name and 2 bytes of CRC. The size byte leaves out bytes 0 and 1, so for
    // the 12 letters of 0000AAAA.PKT the header takes 36 bytes and the size byte says 34.
    testing::ByteFixture h(24 + name.size());
    h.U8(0, static_cast<uint8_t>(22 + name.size()));
    h.Raw(2, "-lh0-");
    // Stored data is not compressed, so packed and original size are the same number.
    h.U32(7, static_cast<uint32_t>(data.size()));
    h.U32(11, static_cast<uint32_t>(data.size()));
    h.U32(15, 0x5A8C6000);  // 12 Apr 2025, 12:00
    h.U8(19, 0x20);
    h.U8(20, 0);
    h.U8(21, static_cast<uint8_t>(name.size()));
    h.Raw(22, name);
    h.U16(22 + name.size(), Crc16(data));
    // Summed last, once every other field is in place, since the sum covers the name and the data
    // CRC too. It wraps at 256.
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h.bytes()[i]);
    h.U8(1, sum);
    out.insert(out.end(), h.bytes().begin(), h.bytes().end());
    out.insert(out.end(), data.begin(), data.end());
  }
  out.push_back(0);
  return out;
}

// Gives each test a work directory with two packets to pack, an outbound directory for the bundles
// and an inbound one to unpack in. The three paths end in a slash, so file names are simply
// appended. The packets stay in packets_ as well, which is what ExpectUnpacked compares the
// unpacked files with.
class ArchiverToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = ConfigWithDefaults();
    ASSERT_TRUE(log_.Open(dir_.File("ZELKA.LOG")));
    work_ = dir_.File("work") + "/";
    outbound_ = dir_.File("out") + "/";
    inbound_ = dir_.File("in") + "/";
    for (const std::string& d : {work_, outbound_, inbound_}) ASSERT_TRUE(MakePath(d));
    // A short text packet and one that does not compress.
    packets_ = {{"0000AAAA.PKT", "packet one\n"}, {"0000BBBB.PKT", RandomBytes(3000)}};
    for (const auto& [name, data] : packets_) WriteText(work_ + name, data);
  }
  // A linear congruential generator with a fixed start, so every run packs the same bytes. Bits 16
  // to 23 are taken because the lowest bits of such a generator repeat after very few steps.
  static std::string RandomBytes(size_t n) {
    std::string s;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
      x = x * 1103515245 + 12345;
      s.push_back(static_cast<char>(x >> 16));
    }
    return s;
  }
  // Packs the packets of the work directory as the shutdown does.
  int Pack(int code, const std::string& bundle) {
    return RunArchiver(config_.archiver(code).pack_command + " " + bundle + " " + work_ + "*.PKT",
                       config_.archiver(code), ProgramScreen(), log_);
  }
  // Unpacks in the inbound directory as the packet scan does.
  int Unpack(int code, const std::string& name) {
    // The command names no target directory, so the packets land in whatever directory is current;
    // the change lasts until the function returns.
    ScopedChdir cd(inbound_);
    return RunArchiver(config_.archiver(code).unpack_command + " " + name, config_.archiver(code),
                       ProgramScreen(), log_);
  }
  void ExpectUnpacked(const char* label) {
    for (const auto& [name, data] : packets_) {
      // lha gives the names of DOS archives in lower case; the packet scan
      // finds them in any case.
      std::string path = ResolveName(inbound_ + name);
      EXPECT_TRUE(PathExists(path)) << label << " " << name;
      // Comparing inside EXPECT_TRUE keeps 3000 binary bytes out of the failure message.
      EXPECT_TRUE(ReadText(path) == data) << label << " " << name;
    }
  }

  TempDir dir_;
  GatewayConfig config_;
  GatewayLog log_;
  std::string work_, outbound_, inbound_;
  std::vector<std::pair<std::string, std::string>> packets_;
};

// Takes the packets through the whole path: pack in outbound, detect from the content, copy to
// inbound, unpack and compare. The extension plays no part in the detection, so a match shows that
// the tool really wrote the format of its code.
TEST_F(ArchiverToolTest, PackDetectAndUnpackWithEachDebianTool) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {kCompressArc, "1A2B3C4D.MO0"},
      {kCompressArj, "1A2B3C4D.TU0"},
      {kCompressZip, "1A2B3C4D.WE0"},
  };
  for (const Case& c : cases) {
    std::string bundle = outbound_ + c.name;
    ASSERT_EQ(Pack(c.code, bundle), 0) << c.name;
    ASSERT_TRUE(PathExists(bundle)) << c.name << ": the tool keeps the name it was given";
    EXPECT_EQ(DetectArchiver(config_, bundle), c.code) << c.name;
    ASSERT_TRUE(CopyFile(bundle, inbound_ + c.name));
    ASSERT_EQ(Unpack(c.code, c.name), 0) << c.name;
    ExpectUnpacked(c.name);
    // Removed so that the next tool cannot pass on files the previous one unpacked.
    for (const auto& [name, data] : packets_) std::remove((inbound_ + name).c_str());
  }
}

// NewBundleName hands out the name of a bundle that already holds mail, and NextFreeBundleName
// does so when the names run out. Both rest on the pack command adding to an archive instead of
// replacing it, which is checked here for each tool.
TEST_F(ArchiverToolTest, MoreMailIsAddedToAnExistingBundle) {
  for (int code : {kCompressArc, kCompressArj, kCompressZip}) {
    // The archiver code serves as the sequence character, giving SA2, SA3 and SA7, so each tool
    // starts with a bundle of its own.
    std::string bundle = outbound_ + "1A2B3C4D.SA" + std::to_string(code);
    ASSERT_EQ(Pack(code, bundle), 0);
    WriteText(work_ + "0000CCCC.PKT", "third");
    // Only the third packet is left for the second pack. If the tool started the archive afresh,
    // the first two would be missing after unpacking.
    for (const auto& [name, data] : packets_) std::remove((work_ + name).c_str());
    ASSERT_EQ(Pack(code, bundle), 0);
    std::remove((work_ + "0000CCCC.PKT").c_str());
    // Put back for the next tool in the loop.
    for (const auto& [name, data] : packets_) WriteText(work_ + name, data);
    ASSERT_TRUE(CopyFile(bundle, inbound_ + "B.SA0"));
    ASSERT_EQ(Unpack(code, "B.SA0"), 0);
    ExpectUnpacked("second pack");
    EXPECT_EQ(ReadText(inbound_ + "0000CCCC.PKT"), "third") << code;
    for (const char* name : {"0000AAAA.PKT", "0000BBBB.PKT", "0000CCCC.PKT"}) {
      std::remove((inbound_ + name).c_str());
    }
  }
}

// The bundle comes from StoredLzhArchive instead of Pack, so the test needs only a program that
// unpacks LZH.
TEST_F(ArchiverToolTest, LhasaUnpacksAnLzhBundle) {
  std::vector<uint8_t> archive = StoredLzhArchive(packets_);
  WriteBytes(inbound_ + "1A2B3C4D.FR0", archive);
  EXPECT_EQ(DetectArchiver(config_, inbound_ + "1A2B3C4D.FR0"), kCompressLzh);
  ASSERT_EQ(Unpack(kCompressLzh, "1A2B3C4D.FR0"), 0);
  ExpectUnpacked("lzh");
}

TEST_F(ArchiverToolTest, UnpackingABrokenBundleFails) {
  // The four signature bytes are enough for DetectArchiver to answer ZIP, so damage behind them
  // shows up only in the result of the unpacker.
  WriteText(inbound_ + "1A2B3C4D.TH0", "PK\x03\x04 not really a zip");
  EXPECT_NE(Unpack(kCompressZip, "1A2B3C4D.TH0"), 0);
  log_.Close();
  // The log must name the failed command line in full, at the '!' level.
  EXPECT_NE(ReadText(dir_.File("ZELKA.LOG")).find("! [Exec] \"unzip -B -j 1A2B3C4D.TH0 > NUL\""),
            std::string::npos);
}

// --- Bundle names -----------------------------------------------------------

TEST(IsBundleNameTest, Names) {
  // The row 0000ABCD.TH has 11 characters, one short of the 12 that a full name with its sequence
  // character needs.
  struct Case {
    const char* name;
    bool accept_pk;
    bool expected;
  } cases[] = {
      {"0000ABCD.TH3", false, true},
      {"0000abcd.th3", false, true},  // any case
      {"0000ABCD.PK1", true, true},
      {"0000ABCD.PK1", false, false},          // PK only with the flag
      {"0000ABCG.TH3", false, false},          // G is no hex digit
      {"0000ABCD.XX3", true, false},           // no weekday
      {"0000ABCD.TH", false, false},           // too short
      {"0000ABCDxSU0", false, true},           // character 9 is not checked
      {"/var/out/0000ABCD.MO0", false, true},  // the directory does not count
      {"SU0", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBundleName(c.name, c.accept_pk), c.expected) << c.name;
}

TEST(WeekdayCodeTest, SundayFirst) {
  const char* codes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  for (int d = 0; d < 7; ++d) EXPECT_EQ(WeekdayCode(d), codes[d]) << d;
}

TEST(NextFreeBundleNameTest, FreeNames) {
  TempDir dir;
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1a2b3c4d.mo0", false), "1A2B3C4D.MO0");
  // Nothing exists yet, so it is the skip alone that moves the name on.
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1A2B3C4D.MO0", true), "1A2B3C4D.MO1");
  WriteText(dir.File("1A2B3C4D.MO0"), "x");
  WriteText(dir.File("1a2b3c4d.mo1"), "x");  // exists in another case
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1A2B3C4D.MO0", false), "1A2B3C4D.MO2");
  EXPECT_EQ(NextFreeBundleName(dir.path() + "/", "1A2B3C4D.MO9", true), "1A2B3C4D.MOA");
  // From here on the last character is Z and the one before it has to move: O becomes 0, 0 becomes
  // 1, 8 becomes 9 and 9 becomes A. The last character restarts at 0 each time.
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1A2B3C4D.MOZ", true), "1A2B3C4D.M00");
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1A2B3C4D.M0Z", true), "1A2B3C4D.M10");
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1A2B3C4D.M8Z", true), "1A2B3C4D.M90");
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1A2B3C4D.M9Z", true), "1A2B3C4D.MA0");
}

TEST(NextFreeBundleNameTest, TheSequenceOfADayEndsAfterM1Z) {
  TempDir dir;
  std::vector<std::string> names;
  std::string name = "1A2B3C4D.MO0";
  // Walk the sequence by creating each name it gives.
  for (int i = 0; i < 200; ++i) {
    std::string next = NextFreeBundleName(dir.path(), name, false);
    // An existing name comes back only when the counting has ended, so this is the normal way out;
    // the limit of 200 just bounds the loop.
    if (PathExists(dir.File(next))) break;
    names.push_back(next);
    WriteText(dir.File(next), "x");
    name = next;
  }
  // Three rounds of 36 sequence characters: MO0 to MOZ at 0 to 35, M00 to M0Z at 36 to 71, and M10
  // to M1Z at 72 to 107.
  ASSERT_EQ(names.size(), 108u);
  EXPECT_EQ(names[0], "1A2B3C4D.MO0");
  EXPECT_EQ(names[35], "1A2B3C4D.MOZ");
  EXPECT_EQ(names[36], "1A2B3C4D.M00");
  EXPECT_EQ(names[72], "1A2B3C4D.M10");
  EXPECT_EQ(names[107], "1A2B3C4D.M1Z");
  // All taken: the last name, which exists, so the mail joins that bundle.
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1A2B3C4D.MO0", false), "1A2B3C4D.M1Z");
  // Skipping cannot help at the end of the sequence: there is no next name, so the skipped one is
  // returned.
  EXPECT_EQ(NextFreeBundleName(dir.path(), "1A2B3C4D.M1Z", true), "1A2B3C4D.M1Z");
}

TEST(NextFreeBundleNameTest, OddNamesEndTheSearch) {
  TempDir dir;
  // None of these can move on: 5, Z and the underscore have no successor in the place before the
  // last, and the name Z has no such place at all.
  for (const char* n : {"X.M5Z", "X.ZZZ", "Z", "X._Z"}) WriteText(dir.File(n), "x");
  EXPECT_EQ(NextFreeBundleName(dir.path(), "X.M5Z", false), "X.M5Z");
  EXPECT_EQ(NextFreeBundleName(dir.path(), "X.ZZZ", false), "X.ZZZ");
  EXPECT_EQ(NextFreeBundleName(dir.path(), "Z", false), "Z");
  EXPECT_EQ(NextFreeBundleName(dir.path(), "X._Z", false), "X._Z");
  // A last character outside 0-9, A-Z counts as passing Z.
  EXPECT_EQ(NextFreeBundleName(dir.path(), "X.M_", false), "X.M_");
  WriteText(dir.File("X.M_"), "x");
  // The underscore restarts at 0 and M, a letter before Z, becomes 0.
  EXPECT_EQ(NextFreeBundleName(dir.path(), "X.M_", false), "X.00");
}

// Sets up one downlink whose bundles share the base kBase, and reads the clock once so that now_
// and both weekday codes belong to the same moment. kBase is written out instead of computed, so a
// change to the CRC input or the hex form makes these tests fail.
class NewBundleNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.gateway_address = "2:250/1";
    config_.arcmail_outbound = dir_.path();
    downlinks_[3].identity.link_address = "2:250/10";
    downlinks_.count = 3;
    now_ = NowSeconds();
    today_ = WeekdayCode(SecondsToDate(now_).weekday);
    // Adding 6 steps back a day without going negative: Sunday, 0, gives 6, Saturday.
    yesterday_ = WeekdayCode((SecondsToDate(now_).weekday + 6) % 7);
  }
  // The file as the mailer leaves it: `size` bytes, dated `age` days ago.
  std::string Existing(const std::string& ext, off_t size, int age = 0) {
    std::string path = dir_.File(kBase + ext);
    MakeFileOfSize(path, size);
    // Must follow the resize, which itself sets the modification time to the present.
    SetFileTime(path, time(nullptr) - age * kDay);
    return path;
  }
  std::string Name() { return NewBundleName(config_, downlinks_, 3, now_); }

  // CRC-32 of "2:250/1%2:250/10".
  static constexpr const char* kBase = "18964419";
  TempDir dir_;
  GatewayConfig config_;
  DownlinkTable downlinks_;
  int32_t now_ = 0;
  std::string today_, yesterday_;
};

// With no file of the base there is nothing to continue, so the name comes from today's code and
// 0.
TEST_F(NewBundleNameTest, FirstBundleOfTheDay) {
  EXPECT_EQ(Name(), dir_.path() + "/" + kBase + "." + today_ + "0");
}

TEST_F(NewBundleNameTest, BundleUpToTheLimitGetsMoreMail) {
  std::string path = Existing("." + today_ + "3", 1500000);
  EXPECT_EQ(Name(), path);
  // Resizes the same file to exactly the limit, which still counts as room for more.
  Existing("." + today_ + "3", kMaxBundleBytes);
  EXPECT_EQ(Name(), path);
}

// One byte over the limit is enough to move from 3 to 4.
TEST_F(NewBundleNameTest, LargerBundleGetsTheNextName) {
  Existing("." + today_ + "3", kMaxBundleBytes + 1);
  EXPECT_EQ(Name(), dir_.path() + "/" + kBase + "." + today_ + "4");
}

// The name 3 is free again once its empty file is deleted, but it must not be reused on the same
// day, so the sequence goes on at 4.
TEST_F(NewBundleNameTest, BundleSentTodayIsFollowedByTheNextName) {
  std::string sent = Existing("." + today_ + "3", 0);
  EXPECT_EQ(Name(), dir_.path() + "/" + kBase + "." + today_ + "4");
  EXPECT_FALSE(PathExists(sent)) << "empty bundles are removed";
}

// The empty file is dated yesterday, so its sequence character 5 is not carried over.
TEST_F(NewBundleNameTest, BundleSentOnAnEarlierDayStartsAFreshSequence) {
  std::string sent = Existing("." + yesterday_ + "5", 0, 1);
  EXPECT_EQ(Name(), dir_.path() + "/" + kBase + "." + today_ + "0");
  EXPECT_FALSE(PathExists(sent));
}

// The bundle ending in 1 is far below the limit but older, so it gets no more mail. The one
// emptied today decides, and 2 is followed by 3.
TEST_F(NewBundleNameTest, TheNewestFileDecides) {
  Existing("." + today_ + "1", 500, 3);  // older, still has mail
  Existing("." + today_ + "2", 0);       // emptied today
  EXPECT_EQ(Name(), dir_.path() + "/" + kBase + "." + today_ + "3");
}

TEST(DeleteOldZeroByteAttachesTest, OnlyOldEmptyBundles) {
  TempDir dir;
  GatewayConfig config;
  config.arcmail_outbound = dir.path() + "/";
  GatewayLog log;
  ASSERT_TRUE(log.Open(dir.File("ZELKA.LOG")));
  // Each of the three files that stay fails just one condition: the date, the size or the name.
  // The log lies in the same directory and is left alone too, since ZELKA.LOG is too short for a
  // bundle name.
  struct Case {
    const char* name;
    off_t size;
    int age;
    bool deleted;
  } cases[] = {
      {"00000001.MO0", 0, 2, true},   {"00000002.PK1", 0, 2, true},  // PK names too
      {"00000003.TU0", 0, 0, false},                                 // today's
      {"00000004.WE0", 10, 2, false},                                // still holds mail
      {"readme.txt", 0, 2, false},                                   // not a bundle
  };
  for (const Case& c : cases) {
    MakeFileOfSize(dir.File(c.name), c.size);
    SetFileTime(dir.File(c.name), time(nullptr) - c.age * kDay);
  }
  DeleteOldZeroByteAttaches(config, log, NowSeconds());
  for (const Case& c : cases) EXPECT_EQ(PathExists(dir.File(c.name)), !c.deleted) << c.name;
  log.Close();
  std::string text = ReadText(dir.File("ZELKA.LOG"));
  EXPECT_NE(text.find("& [Misc] Deleted old zerobyte attach 00000001.MO0\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("& [Misc] Deleted old zerobyte attach 00000002.PK1\r\n"), std::string::npos);
  // A file that is kept must not be reported as deleted either.
  EXPECT_EQ(text.find("00000003"), std::string::npos);
}

}  // namespace
}  // namespace zk

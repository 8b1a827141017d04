/*
 * Runs packet scans over an inbound directory that holds ARCmail bundles and judges them by the
 * messages routed, the commands run and the files left behind. A scan unpacks the bundles first,
 * then reads the packets moved up beside the loose ones, so a message routed from a bundle shows
 * that its archiver succeeded. The cases cover which names are accepted, equal packet names that
 * must not replace each other, and archives that warn or fail.
 */
#include "gateway/sources/arcmail_unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/config.h"
#include "common/files.h"
#include "gateway/sources/packet_scan_test_setup.h"

namespace zk {
namespace {

using testing::Msg;
using testing::PacketScanTest;
using testing::PathExists;
using testing::Pkt;
using testing::ReadBytes;
using testing::Routed;
using testing::RunCommand;
using testing::WriteBytes;
using testing::WriteText;
using testing::Zip;

TEST_F(PacketScanTest, BundleNames) {
  testing::TempDir scratch;
  // Besides the weekday code the length decides: "ABCD.MO1" has 8 characters and "0000ABCD.MO10"
  // 13 where 12 are required, and lower case is accepted.
  const struct {
    const char* name;
    bool unpacked;
  } rows[] = {
      {"0000ABCD.MO1", true}, {"0000abcd.su0", true},   {"0000ABCD.PK1", false},
      {"ABCD.MO1", false},    {"0000ABCD.MO10", false}, {"0000ABCD.XY1", false},
  };
  for (const auto& r : rows) {
    routed_.clear();
    commands_.clear();
    std::string bundle = Inbound(r.name);
    Zip(bundle, {{"0000B001.PKT", Pkt{}.Bytes()}}, scratch);
    Scan();
    EXPECT_EQ(routed_.size(), r.unpacked ? 1u : 0u) << r.name;
    EXPECT_EQ(PathExists(bundle), !r.unpacked) << r.name;
    EXPECT_FALSE(PathExists(Inbound("0000B001.PKT"))) << r.name;
    if (r.unpacked) {
      // Run in a directory of the bundle's own.
      EXPECT_EQ(commands_, std::vector<std::string>{"unzip -o -j -qq ../" + std::string(r.name)});
      EXPECT_NE(
          s_.Log().find("& [Misc] Decompressing arcmail unzip -o -j -qq ../" + std::string(r.name)),
          std::string::npos);
    } else {
      EXPECT_TRUE(commands_.empty()) << r.name;
    }
    // A refused bundle is still there and would be seen again by the next row's scan.
    DeleteFile(bundle);
  }
}

TEST_F(PacketScanTest, ARelativeInboundDirectory) {
  testing::TempDir scratch;
  s_.config().arcmail_inbound = "inbound";  // below the gateway directory, the current one
  Zip(Inbound("0000ABCD.SA0"), {{"0000B004.PKT", Pkt{}.Bytes()}}, scratch);
  Scan();
  EXPECT_EQ(routed_.size(), 1u);
  EXPECT_FALSE(PathExists(Inbound("0000ABCD.SA0")));
  // Unpacking changes into the inbound directory; if it did not come back, later relative paths
  // would start from there.
  EXPECT_EQ(CurrentDir(), s_.dir.path());
}

TEST_F(PacketScanTest, AFailedUnpackKeepsTheBundle) {
  // The first four bytes are a ZIP local header's signature, enough to choose the archiver; what
  // follows makes unzip fail.
  WriteText(Inbound("0000ABCD.WE0"), std::string("PK\x03\x04", 4) + "not really a zip");
  Scan();
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_TRUE(PathExists(Inbound("0000ABCD.WE0")));
}

TEST_F(PacketScanTest, NoDirectNewsLeavesBundlesPacked) {
  testing::TempDir scratch;
  s_.config().no_direct_news = 1;
  Zip(Inbound("0000ABCD.FR0"), {{"0000B002.PKT", Pkt{}.Bytes()}}, scratch);
  Put("0000B003.PKT", Pkt{});
  Scan();
  // No command at all shows that the bundle was passed over, not tried and kept after a failure.
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(PathExists(Inbound("0000ABCD.FR0")));
  EXPECT_EQ(routed_.size(), 1u);  // loose packets are still read
}

TEST_F(PacketScanTest, PacketsOfTheSameNameNeverReplaceEachOther) {
  testing::TempDir scratch;
  // Two bundles with the same packet name, and that name waiting loose.
  Msg a, b, c;
  a.subject = "from the first bundle";
  b.subject = "from the second bundle";
  c.subject = "waiting";
  Pkt pa, pb, pc;
  pa.messages = {a};
  pb.messages = {b};
  pc.messages = {c};
  Zip(Inbound("0000AAAA.MO0"), {{"0000D001.PKT", pa.Bytes()}}, scratch);
  Zip(Inbound("0000BBBB.MO0"), {{"0000D001.PKT", pb.Bytes()}}, scratch);
  // The loose packet holds the name, so the packets moved up count on from its hex value: the
  // first becomes 0000D002.PKT, the second 0000D003.PKT.
  Put("0000D001.PKT", pc);
  Scan();
  std::vector<std::string> subjects;
  for (const Routed& r : routed_) subjects.push_back(r.subject);
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"from the first bundle", "from the second bundle",
                                                "waiting"}));
}

TEST_F(PacketScanTest, MembersOfTheSameNameInOneBundleAreEachRead) {
  GatewayConfig defaults;
  ApplyConfigDefaults(&defaults);
  const struct {
    const char* row;
    int code;
    std::string unpack;  // empty: the default command
    std::vector<std::string> pack;
  } rows[] = {
      // Paths dropped on unpacking: the second lands on the first's name.
      {"zip, default unpack", kCompressZip, "", {"zip", "-q"}},
      {"arj, default unpack", kCompressArj, "", {"arj", "a", "-y"}},
      // Paths kept: the members are in folders of their own.
      {"zip, folders kept", kCompressZip, "unzip -o -qq", {"zip", "-q"}},
  };
  for (const auto& r : rows) {
    testing::TempDir scratch;
    routed_.clear();
    ArchiverEntry& entry = s_.config().archiver(r.code);
    entry = defaults.archiver(r.code);
    if (!r.unpack.empty()) entry.unpack_command = r.unpack;
    std::string bundle = Inbound("0000ABCD.MO0");
    std::vector<std::string> argv = r.pack;
    argv.push_back(bundle);
    for (const char* folder : {"one", "two"}) {
      Msg m;
      m.subject = std::string("from folder ") + folder;
      Pkt p;
      p.messages = {m};
      ASSERT_TRUE(MakePath(scratch.File(folder)));
      WriteBytes(scratch.File(std::string(folder) + "/0000D101.PKT"), p.Bytes());
      argv.push_back(std::string(folder) + "/0000D101.PKT");
    }
    // Run in the scratch directory, so the members are stored with relative paths and their names
    // differ in the folder alone.
    ASSERT_EQ(RunCommand(argv, scratch.path()).exit_code, 0) << r.row;
    Scan();
    std::vector<std::string> subjects;
    for (const Routed& m : routed_) subjects.push_back(m.subject);
    std::sort(subjects.begin(), subjects.end());
    // Had the second member replaced the first, one subject would be missing. With folders kept,
    // both ask for 0000D101.PKT and the later one gets 0000D102.PKT.
    EXPECT_EQ(subjects, (std::vector<std::string>{"from folder one", "from folder two"}))
        << r.row << s_.Log();
    EXPECT_FALSE(PathExists(bundle)) << r.row;
    EXPECT_TRUE(FindFiles(Inbound("*.PKT")).empty()) << r.row;
    DeleteFile(bundle);
  }
}

TEST_F(PacketScanTest, UnzipWarningsAreSuccessAndFailuresKeepTheBundle) {
  const struct {
    const char* row;
    size_t from;  // damaged bytes of the second member, from its local header
    bool unpacked;
  } rows[] = {
      // unzip warns of the mismatching name and extracts with the central
      // directory's: exit code 1, both packets are there.
      {"damaged local name", 30, true},
      // The data itself: unzip extracts the first member, then fails.
      {"damaged data", 0, false},
  };
  for (const auto& r : rows) {
    testing::TempDir scratch;
    routed_.clear();
    Zip(Inbound("0000ABCD.TU0"), {{"0000E001.PKT", Pkt{}.Bytes()}, {"0000E002.PKT", Pkt{}.Bytes()}},
        scratch);
    std::vector<uint8_t> zip = ReadBytes(Inbound("0000ABCD.TU0"));
    size_t second = 0;
    // Starting at 4 skips the first local header; entries of the central directory begin with PK 1
    // 2 and do not match.
    for (size_t i = 4; i + 4 <= zip.size(); ++i) {
      if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4) second = i;
    }
    ASSERT_GT(second, 0u);
    // Local header: name length at 26, extra length at 28, name at 30.
    size_t from = r.from != 0
                      ? second + r.from
                      : second + 30 + GetU16LE(zip, second + 26) + GetU16LE(zip, second + 28);
    // Twelve bytes are the length of "0000E002.PKT", so from offset 30 the damage covers just the
    // name. XOR with a nonzero value changes each byte it touches.
    for (size_t i = from; i < from + 12 && i < zip.size(); ++i) zip[i] ^= 0x5A;
    WriteBytes(Inbound("0000ABCD.TU0"), zip);
    // The second scan tells a retry from a repeat: the bundle with the warning is gone and adds
    // nothing to its 2 messages, while the failing one is tried again and the member it did
    // extract still never gets routed.
    for (int run = 0; run < 2; ++run) Scan();
    EXPECT_EQ(routed_.size(), r.unpacked ? 2u : 0u) << r.row;
    EXPECT_EQ(PathExists(Inbound("0000ABCD.TU0")), !r.unpacked) << r.row;
    EXPECT_TRUE(FindFiles(Inbound("*.PKT")).empty()) << r.row;
    DeleteFile(Inbound("0000ABCD.TU0"));
  }
}

}  // namespace
}  // namespace zk

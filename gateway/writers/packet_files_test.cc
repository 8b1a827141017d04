/*
 * Exercises packet numbering, packet moves and the repair of cut packets against real files in a
 * work and an outbound directory. A test plants files under chosen names, sets the clock where the
 * number depends on it, calls the function and then reads names and contents back. The number
 * tests depend on call order, because NewPacketNumber leaves its result in PACKETNO.ZK and the
 * next call continues from there. The repair test builds its packets byte by byte, so that a cut
 * can be placed inside a known field.
 */
#include "gateway/writers/packet_files.h"

#include <gtest/gtest.h>

#include "common/dates.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/writers/ftn_test_setup.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::FtnTestSetup;
using testing::ReadText;
using testing::WriteText;

// GoogleTest constructs the fixture anew for each test, so a number recorded by one test does not
// raise the numbers of the next.
class PacketFilesTest : public ::testing::Test {
 protected:
  const GatewayConfig& config() { return *gw_.config; }
  void SetClock(int32_t seconds) {
    SetClockForTesting([seconds] { return seconds; });
  }
  FtnTestSetup gw_;
};

TEST_F(PacketFilesTest, NumbersComeFromTheClockAndNeverRepeat) {
  uint32_t first = NewPacketNumber(config());
  EXPECT_EQ(first, static_cast<uint32_t>(gw_.now));
  // The same second again, as a second run within one second would ask.
  EXPECT_EQ(NewPacketNumber(config()), first + 1);
  EXPECT_EQ(ReadText(gw_.Work("PACKETNO.ZK")), HexText(first + 1, 8) + "\r\n");
  // A clock set back does not bring old numbers back.
  SetClock(gw_.now - 86400 * 31);
  // The clock is now below the recorded first + 1, so the record plus one is taken.
  EXPECT_EQ(NewPacketNumber(config()), first + 2);
  // A later clock wins over the record.
  SetClock(gw_.now + 100);
  EXPECT_EQ(NewPacketNumber(config()), static_cast<uint32_t>(gw_.now + 100));
}

TEST_F(PacketFilesTest, NumbersStillInUseAreSkipped) {
  uint32_t n = static_cast<uint32_t>(gw_.now);
  // A packet waiting in WorkDir in any form, and one in the outbound.
  WriteText(gw_.Work(HexText(n, 8) + ".ZK$"), "x");
  // The lower-case name checks that the search in WorkDir ignores letter case.
  WriteText(gw_.Work(LowerCase(HexText(n + 1, 8)) + ".pkt"), "x");
  WriteText(gw_.Outbound(HexText(n + 2, 8) + ".PKT"), "x");
  EXPECT_EQ(NewPacketNumber(config()), n + 3);
}

TEST_F(PacketFilesTest, MoveNeverReplacesAnExistingTarget) {
  struct Row {
    const char* label;
    std::vector<uint32_t> existing;  // targets already there, offsets from 0x100
    uint32_t expected;               // the final number, offset from 0x100
  };
  // The k-th retry adds k - 1: n, n, n+1, n+3, n+6, ...
  const Row rows[] = {
      {"free target", {}, 0},        {"target taken", {0}, 1},           {"two taken", {0, 1}, 3},
      {"three taken", {0, 1, 3}, 6}, {"a gap is not filled", {0, 2}, 1},
  };
  for (const Row& row : rows) {
    // A setup per row is needed: a target left by an earlier row, such as 0x101, would push the
    // last row past its expected number.
    FtnTestSetup gw;
    WriteText(gw.Work("00000100.ZK$"), "packet");
    for (uint32_t e : row.existing) WriteText(gw.Outbound(HexText(0x100 + e, 8) + ".PKT"), "old");
    uint32_t number = 0;
    // With 0x100 and 0x101 taken, the tries are 0x100, 0x100 again, 0x101 and then 0x103, which is
    // free: offset 3.
    ASSERT_TRUE(MovePacket(*gw.config, "00000100.ZK$", "PKT", gw.config->arcmail_outbound, &number))
        << row.label;
    EXPECT_EQ(number, 0x100 + row.expected) << row.label;
    EXPECT_EQ(ReadText(gw.Outbound(HexText(number, 8) + ".PKT")), "packet") << row.label;
    for (uint32_t e : row.existing) {
      EXPECT_EQ(ReadText(gw.Outbound(HexText(0x100 + e, 8) + ".PKT")), "old") << row.label;
    }
    EXPECT_FALSE(testing::PathExists(gw.Work("00000100.ZK$"))) << row.label;
  }
}

TEST_F(PacketFilesTest, NameWithoutNumberMovesAsF0000000) {
  WriteText(gw_.Work("XYZ.ZK$"), "packet");
  uint32_t number = 0;
  ASSERT_TRUE(MovePacket(config(), "XYZ.ZK$", "PKT", config().work_dir, &number));
  EXPECT_EQ(number, 0xF0000000u);
  EXPECT_TRUE(testing::PathExists(gw_.Work("F0000000.PKT")));
}

TEST_F(PacketFilesTest, MissingPacketFails) {
  // The 7 shows that a failed move leaves the caller's number untouched.
  uint32_t number = 7;
  EXPECT_FALSE(MovePacket(config(), "00000001.ZK$", "PKT", config().work_dir, &number));
  EXPECT_EQ(number, 7u);
}

TEST_F(PacketFilesTest, RestoreLoosePacketsKeepsEveryPacket) {
  WriteText(gw_.Work("00000010.PKT"), "loose");
  WriteText(gw_.Work("00000011.pkt"), "lower");
  // A packet of the same number under the work name already: both stay.
  WriteText(gw_.Work("00000020.PKT"), "second");
  // The loose packet finds 0x20 taken on two tries and lands on 0x21.
  WriteText(gw_.Work("00000020.ZK$"), "first");
  EXPECT_EQ(RestoreLoosePackets(config()), 3);
  EXPECT_EQ(gw_.Names("work", "*.PKT"), std::vector<std::string>{});
  EXPECT_EQ(ReadText(gw_.Work("00000010.ZK$")), "loose");
  EXPECT_EQ(ReadText(gw_.Work("00000011.ZK$")), "lower");
  EXPECT_EQ(ReadText(gw_.Work("00000020.ZK$")), "first");
  EXPECT_EQ(ReadText(gw_.Work("00000021.ZK$")), "second");
  // The moved-up number counts as handed out.
  SetClock(0x10);
  // Without the recorded 0x21 the search would start at the clock's 0x10, pass the restored 0x10
  // and 0x11, and hand out 0x12.
  EXPECT_GT(NewPacketNumber(config()), 0x21u);
}

// A packed message of the fixed part (type 2), the three names and the
// text, written by hand.
std::string PackedBytes(const std::string& text) {
  testing::ByteFixture fixed(34);
  fixed.U16(0, 2).U16(2, 1).U16(4, 10).U16(6, 250).U16(8, 250).Raw(14, "22 Dec 26  18:30:15");
  std::string m(fixed.bytes().begin(), fixed.bytes().end());
  // The explicit length 16 (3 + 5 + 8) keeps the embedded zeros; without it the string would end
  // after "To".
  m += std::string("To\0From\0Subject\0", 16) + text;
  m.push_back('\0');
  return m;
}

TEST_F(PacketFilesTest, UnfinishedPacketsAreEndedAfterTheirLastWholeMessage) {
  // The repair skips the header by size alone, so any filler will do; 58 bytes is the shortest
  // file it accepts.
  const std::string header(58, '\x01');
  const std::string end("\0\0", 2);
  const std::string one = PackedBytes("first\r");
  const std::string two = PackedBytes("second\r");
  struct Row {
    const char* label;
    std::string file;
    PacketCheck check;
    std::string after;
  };
  // The cut at 40 bytes leaves the 34 fixed bytes, "To" with its zero and "Fro", so the second
  // name has no end and the walk stays at the start of that message. A single zero byte is too
  // short for an end mark and is overwritten by the full two.
  const Row rows[] = {
      {"whole packet", header + one + two + end, PacketCheck::kWhole, header + one + two + end},
      {"no end", header + one + two, PacketCheck::kMended, header + one + two + end},
      {"second message cut in its text", header + one + two.substr(0, two.size() - 3),
       PacketCheck::kMended, header + one + end},
      {"second message cut in its names", header + one + two.substr(0, 40), PacketCheck::kMended,
       header + one + end},
      {"one byte of the end", header + one + std::string(1, '\0'), PacketCheck::kMended,
       header + one + end},
      {"header only", header, PacketCheck::kMended, header + end},
      {"shorter than a header", header.substr(0, 57), PacketCheck::kUnusable, header.substr(0, 57)},
  };
  for (const Row& row : rows) {
    std::string path = gw_.Work("00000001.ZK$");
    WriteText(path, row.file);
    EXPECT_EQ(FinishCutPacket(path), row.check) << row.label;
    // Comparing the whole file also proves that the remains of a cut message are truncated, and
    // that an unusable file is left as it was.
    EXPECT_EQ(ReadText(path), row.after) << row.label;
  }
}

}  // namespace
}  // namespace zk

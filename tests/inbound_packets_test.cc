// End-to-end runs of the built zk on packets from an FTN downlink: a
// netmail in a packet from the downlink leaves as an rmail job for the
// UUCP host; a packet without the downlink's password is set aside; a
// packet from a system the gateway does not know cannot pass its mail off
// as the downlink's or a gateway user's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteBytes;

// One packed message of a packet, from `from` at 2:250/<from_node>.
struct Packed {
  std::string to, subject, text;
  uint16_t from_node = 10;
  std::string from = "Nina Node";
};

// A netmail to the Internet from 2:250/<from_node>, with its INTL line.
Packed Netmail(uint16_t from_node = 10, const std::string& from = "Nina Node") {
  std::string node = std::to_string(from_node);
  return {"friend@example.com", "From the point",
          "\x01INTL 2:250/1 2:250/" + node + "\r\x01MSGID: 2:250/" + node +
              " 12345678\rHello friend.\r",
          from_node, from};
}

// A type 2 packet from 2:<net>/<node> to the gateway 2:250/1 with its
// messages: the 58-byte header (origin node 0, destination node 2, type
// 18, origin net 20, destination net 22, password 26..33, zones 46 and
// 48), then each packed message (type, origin node 2, destination node 4,
// origin net 6, destination net 8, attribute 10, cost, date at 14, the
// names, subject and text, each ending in NUL), then the two zero bytes.
std::vector<uint8_t> Packet(const std::string& password,
                            const std::vector<Packed>& messages = {Netmail()}, uint16_t net = 250,
                            uint16_t node = 10) {
  ByteFixture f(58);
  f.U16(0, node).U16(2, 1).U16(18, 2).U16(20, net).U16(22, 250).Raw(26, password);
  f.U16(34, 2).U16(36, 2).U16(46, 2).U16(48, 2);
  std::vector<uint8_t> out = f.bytes();
  for (const Packed& p : messages) {
    ByteFixture m(34 + p.to.size() + p.from.size() + p.subject.size() + p.text.size() + 4);
    m.U16(0, 2).U16(2, p.from_node).U16(4, 1).U16(6, 250).U16(8, 250).U16(10, 0x0001);
    m.Raw(14, "22 Dec 26  18:00:00");
    size_t at = 34;
    for (const std::string& t : {p.to, p.from, p.subject, p.text}) {
      m.Raw(at, t);
      at += t.size() + 1;
    }
    out.insert(out.end(), m.bytes().begin(), m.bytes().end());
  }
  out.insert(out.end(), {0, 0});
  return out;
}

class InboundPacketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  TempDir dir_;
};

TEST_F(InboundPacketsTest, NetmailFromTheDownlinkLeavesForTheInternet) {
  WriteBytes(Path("inbound/0000ABCD.PKT"), Packet("SECRET"));
  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  std::vector<std::string> jobs = FindFiles(Path("spool/uuhost/PM*.DAT"));
  ASSERT_EQ(jobs.size(), 1u) << Log();
  std::string job = ReadText(jobs[0]);
  EXPECT_NE(job.find("\nTo: friend@example.com\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nSubject: From the point\n"), std::string::npos) << job;
  EXPECT_NE(job.find("Hello friend."), std::string::npos) << job;
  EXPECT_FALSE(PathExists(Path("inbound/0000ABCD.PKT")));
}

TEST_F(InboundPacketsTest, PacketWithoutThePasswordIsSetAside) {
  WriteBytes(Path("inbound/0000ABCD.PKT"), Packet("WRONG"));
  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  EXPECT_TRUE(FindFiles(Path("spool/uuhost/PM*.DAT")).empty());
  EXPECT_FALSE(PathExists(Path("inbound/0000ABCD.PKT")));
  EXPECT_TRUE(PathExists(Path("inbound/0000ABCD.bad")));
  EXPECT_NE(Log().find("! [Scan] Bad password on packet"), std::string::npos) << Log();
}

// Every occurrence of `text` in the files matching `pattern`.
size_t CountIn(const std::string& pattern, const std::string& text) {
  size_t n = 0;
  for (const std::string& f : FindFiles(pattern)) {
    std::string data = ReadText(f);
    for (size_t at = data.find(text); at != std::string::npos; at = data.find(text, at + 1)) ++n;
  }
  return n;
}

TEST_F(InboundPacketsTest, AKeptPacketServesOnlyWhatIsMissingInTheNextRun) {
  // zelkora.general is stored locally and linked to the host; its base
  // cannot be opened in the first run.
  Packed echo = {"All", "Echo subject",
                 "AREA:ZELKORA.GENERAL\r\x01MSGID: 2:250/10 87654321\rEcho text.\r"
                 "--- \r * Origin: Nina's Point (2:250/10)\r"};
  WriteBytes(Path("inbound/0000ABCD.PKT"), Packet("SECRET", {Netmail(), echo}));
  ASSERT_TRUE(MakePath(Path("jam/ZKGENERL.jhr")));

  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  std::string log = Log();
  EXPECT_TRUE(PathExists(Path("inbound/0000ABCD.PKT"))) << log;
  EXPECT_NE(log.find("! [Scan] Packet 0000ABCD.PKT kept: 1 articles not delivered everywhere"),
            std::string::npos)
      << log;
  EXPECT_EQ(CountIn(Path("spool/uuhost/PM*.DAT"), "Hello friend."), 1u) << log;
  EXPECT_EQ(CountIn(Path("spool/uuhost/PN*.DAT"), "Echo text."), 1u) << log;

  // The base can be used again: the second run posts there and nowhere
  // else, and the packet goes.
  std::filesystem::remove(Path("jam/ZKGENERL.jhr"));
  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  log = Log();
  EXPECT_FALSE(PathExists(Path("inbound/0000ABCD.PKT"))) << log;
  EXPECT_NE(ReadText(Path("jam/ZKGENERL.jdt")).find("Echo text."), std::string::npos) << log;
  EXPECT_EQ(CountIn(Path("spool/uuhost/PM*.DAT"), "Hello friend."), 1u) << log;
  EXPECT_EQ(CountIn(Path("spool/uuhost/PN*.DAT"), "Echo text."), 1u) << log;
  EXPECT_TRUE(FindFiles(Path("*.DLV")).empty());
}

TEST_F(InboundPacketsTest, AnUnknownSystemCannotSpeakForAKnownOne) {
  const struct {
    const char* row;
    uint16_t from_node;
    const char* from;
  } rows[] = {
      {"the downlink with a password", 10, "Nina Node"},
      {"the gateway's sysop", 1, "Sam Sysop"},
  };
  for (const auto& r : rows) {
    for (const std::string& f : FindFiles(Path("netmail/*.msg"))) std::remove(f.c_str());
    WriteBytes(Path("inbound/0000ABCD.PKT"), Packet("", {Netmail(r.from_node, r.from)}, 999, 1));
    ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
    EXPECT_TRUE(FindFiles(Path("spool/uuhost/PM*.DAT")).empty()) << r.row << Log();
    EXPECT_FALSE(PathExists(Path("inbound/0000ABCD.PKT"))) << r.row;
    EXPECT_NE(Log().find("! [Scan] Packet scan, message from 2:250/" + std::to_string(r.from_node) +
                         " in packet 0000ABCD.PKT from 2:999/1, origin not the packet's"),
              std::string::npos)
        << r.row << Log();
    // The notice is netmail for the packet's sender.
    std::vector<std::string> notices = FindFiles(Path("netmail/*.msg"));
    ASSERT_EQ(notices.size(), 1u) << r.row << Log();
    std::vector<uint8_t> b = testing::ReadBytes(notices[0]);
    ASSERT_GE(b.size(), 190u);
    EXPECT_EQ(GetU16LE(b, 174), 999) << r.row;  // destination net
    EXPECT_EQ(GetU16LE(b, 166), 1) << r.row;    // destination node
  }
}

}  // namespace
}  // namespace zk

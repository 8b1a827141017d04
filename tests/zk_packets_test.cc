// End-to-end runs of the built zk with finished packets waiting in its
// work directory: the shutdown hands them to the mailer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/config.h"
#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;

// Each test puts packets into work/ of a fresh sample gateway, runs the real zk once or twice and
// looks at the files left in work, outbound and netmail.
class ZkPacketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
  }

  // A finished packet for zone:net/node: its 58-byte header with the
  // destination fields, one packed message and the end.
  void WritePacket(const std::string& name, uint16_t zone, uint16_t net, uint16_t node) {
    // The 34 bytes after the header are the fixed part of the message: 14 bytes of fields, then
    // the date, 19 characters and a NUL.
    ByteFixture f(58 + 34);
    // Node, net and zone of the destination are at 2, 22 and 48, and the packet type 2 at 18. The
    // message repeats node and net at its own offsets 4 and 8.
    f.U16(2, node).U16(18, 2).U16(22, net).U16(48, zone);
    f.U16(58, 2).U16(58 + 4, node).U16(58 + 8, net).Raw(58 + 14, "22 Dec 26  18:30:15");
    std::vector<uint8_t> bytes = f.bytes();
    // The explicit length keeps the NULs, at the first of which the string would otherwise end.
    // The 34 bytes are 10 for the addressee, 12 for the sender, 3 for the subject, 6 for the text
    // and 3 NULs: one ends the text, two are the zero word that ends the packet.
    std::string tail = std::string("Nina Node\0Gate Keeper\0Hi\0Hello\r\0\0\0", 34);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    testing::WriteBytes(dir_.File("work/" + name), bytes);
  }

  std::vector<std::string> Names(const std::string& sub) const {
    std::vector<std::string> names;
    // Tests compare the result with names in ascending order, so they count on FindFiles returning
    // them that way.
    for (const std::string& p : FindFiles(dir_.File(sub) + "/*", FindKind::kFiles)) {
      names.push_back(p.substr(p.rfind('/') + 1));
    }
    return names;
  }

  testing::CommandResult Run() { return RunCommand({dir_.File("zk")}, "/"); }

  void SetZipCommand(const std::string& command) {
    // LoadConfig and SaveConfig are given no path and work in the current directory, which is put
    // back when cd goes out of scope.
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig c;
    ASSERT_TRUE(LoadConfig(&c, true));
    c.archiver(kCompressZip).pack_command = command;
    ASSERT_TRUE(SaveConfig(c));
  }

  TempDir dir_;
};

TEST_F(ZkPacketsTest, FinishedPacketsBecomeABundleAndAPkt) {
  WritePacket("00000100.ZK$", 2, 250, 10);  // Nina, ZIP bundles
  WritePacket("00000101.ZK$", 2, 250, 10);
  WritePacket("00000200.ZK$", 2, 250, 1);   // the gateway's own site
  WritePacket("00000300.ZK$", 2, 250, 99);  // nobody's
  testing::CommandResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.output;

  // A packet that no known site claims keeps its name and stays in work.
  EXPECT_EQ(Names("work"), std::vector<std::string>{"00000300.ZK$"});
  std::vector<std::string> outbound = Names("outbound");
  ASSERT_EQ(outbound.size(), 2u) << ReadText(dir_.File("ZELKA.LOG"));
  // The packet for the gateway's own site goes out unbundled and, as the single message below
  // shows, without an attach.
  EXPECT_EQ(outbound[0], "00000200.PKT");
  std::string bundle = dir_.File("outbound/" + outbound[1]);
  testing::CommandResult list = RunCommand({"unzip", "-Z1", bundle});
  // Packets are renamed from .ZK$ to .PKT before they are packed, so the bundle lists the new
  // names.
  EXPECT_EQ(list.output, "00000100.PKT\n00000101.PKT\n");
  // One attach message, for the bundle.
  ASSERT_EQ(Names("netmail"), std::vector<std::string>{"1.msg"});
  std::vector<uint8_t> msg = ReadBytes(dir_.File("netmail/1.msg"));
  ASSERT_GE(msg.size(), 190u);
  // In a stored message the subject field, 72 bytes at offset 72, holds the path of the attached
  // file; the addressee is in the 36 bytes at offset 36.
  EXPECT_EQ(GetFixedText(msg, 72, 72), bundle);
  EXPECT_EQ(GetFixedText(msg, 36, 36), "Nina Node");
  EXPECT_FALSE(PathExists(dir_.File("LOCK.ZK")));
}

TEST_F(ZkPacketsTest, PacketsOfAKilledBundlingAreTakenUpAgain) {
  // A run killed while its archiver worked left its packets renamed.
  WritePacket("00000100.PKT", 2, 250, 10);
  WritePacket("00000101.PKT", 2, 250, 10);
  testing::CommandResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Names("work"), std::vector<std::string>{});
  std::vector<std::string> outbound = Names("outbound");
  ASSERT_EQ(outbound.size(), 1u) << ReadText(dir_.File("ZELKA.LOG"));
  testing::CommandResult list = RunCommand({"unzip", "-Z1", dir_.File("outbound/" + outbound[0])});
  EXPECT_EQ(list.output, "00000100.PKT\n00000101.PKT\n");
}

TEST_F(ZkPacketsTest, RunKilledByItsArchiverLosesNoPacket) {
  std::string script = dir_.File("killer.sh");
  // The script finishes the archive first and then kills its parent, so zk dies with the packing
  // done but before it can act on the result.
  testing::WriteText(script, "#!/bin/sh\nzip -j \"$@\"\nkill -9 $PPID\n");
  chmod(script.c_str(), 0755);
  SetZipCommand(script);
  WritePacket("00000100.ZK$", 2, 250, 10);
  WritePacket("00000101.ZK$", 2, 250, 10);
  testing::CommandResult killed = Run();
  // Death by signal 9 is reported as 128 + 9 = 137.
  ASSERT_EQ(killed.exit_code, 128 + 9) << killed.output;
  // Both packets still exist under their new names, which is what lets the next run find them.
  EXPECT_EQ(Names("work"), (std::vector<std::string>{"00000100.PKT", "00000101.PKT"}));

  // The next run (the lock of the killed one taken away, as a sysop does).
  SetZipCommand("zip -j");
  testing::CommandResult r = RunCommand({dir_.File("zk"), "/KL"}, "/");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(Names("work"), std::vector<std::string>{});
  std::vector<std::string> outbound = Names("outbound");
  ASSERT_EQ(outbound.size(), 1u) << ReadText(dir_.File("ZELKA.LOG"));
  testing::CommandResult list = RunCommand({"unzip", "-Z1", dir_.File("outbound/" + outbound[0])});
  // Each packet is listed once, although the killed run had already packed both.
  EXPECT_EQ(list.output, "00000100.PKT\n00000101.PKT\n");
}

TEST_F(ZkPacketsTest, MailerIsToldToRescanForTheAttachMessages) {
  {
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig c;
    ASSERT_TRUE(LoadConfig(&c, true));
    c.mailer_type = kMailerFrontDoor;
    ASSERT_TRUE(SaveConfig(c));
  }
  WritePacket("00000100.ZK$", 2, 250, 10);
  testing::CommandResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The mailer type set above makes zk leave this file, the sign for FrontDoor to read its netmail
  // again.
  EXPECT_TRUE(PathExists(dir_.File("FDRESCAN.NOW")));
  EXPECT_EQ(Names("netmail").size(), 1u);
}

}  // namespace
}  // namespace zk

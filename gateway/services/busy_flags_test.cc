/*
 * Checks how busy flags are named, created and removed, using real files in a temporary directory.
 * The fixture fills a downlink table with two netmail systems and two of other formats; each test
 * then sets the mailer type first, because the flag's name and place follow from it. Names are
 * compared with fixed strings, so the tests that set and clear a flag can look for the file
 * without asking the code they test.
 */
#include "gateway/services/busy_flags.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::TempDir;

class BusyFlagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.semaphore_path = dir_.path();
    auto set = [&](int n, uint8_t format, const char* address) {
      downlinks_[n].identity.link_format = format;
      downlinks_[n].identity.link_address = address;
    };
    set(1, kFormatNetmail, "2:250/10");
    set(2, kFormatNetmail, "2:250/10.3");
    set(3, kFormatUucp, "gate");
    set(4, kFormatJam, "/var/jam/base");
    // Entries are numbered from 1 here: entry 0 stays as constructed, and the count is also the
    // highest number in use.
    downlinks_.count = 4;
  }
  TempDir dir_;
  GatewayConfig config_;
  DownlinkTable downlinks_;
};

TEST_F(BusyFlagTest, NamesOfBothMailers) {
  // CRC-32 values worked out apart from the code: of the text "2:250/10",
  // and of the bytes 02 00 FA 00 0A 00 00 00 and 02 00 FA 00 0A 00 03 00.
  config_.mailer_type = kMailerFrontDoor;
  EXPECT_EQ(BusyFlagName(config_, downlinks_, 1), "52EBD1B8.`FF");
  config_.mailer_type = kMailerInterMail;
  EXPECT_EQ(BusyFlagName(config_, downlinks_, 1), "X034CFDF.0FF");
  // This address differs from the first only in its point, 03 00 in place of 00 00, so the changed
  // name shows that the point goes into the sum.
  EXPECT_EQ(BusyFlagName(config_, downlinks_, 2), "X2861AE3.3FF");
  for (int j : {3, 4}) EXPECT_EQ(BusyFlagName(config_, downlinks_, j), "") << j;
  config_.mailer_type = kMailerNone;
  EXPECT_EQ(BusyFlagName(config_, downlinks_, 1), "");
}

TEST_F(BusyFlagTest, SetFailsWhileTheFlagExists) {
  config_.mailer_type = kMailerFrontDoor;
  std::string flag = dir_.File("52EBD1B8.`FF");
  EXPECT_TRUE(SetBusyFlag(config_, downlinks_, 1));
  EXPECT_TRUE(PathExists(flag));
  // A flag this process set itself counts as busy too, so a second call does not succeed just
  // because the owner is the same.
  EXPECT_FALSE(SetBusyFlag(config_, downlinks_, 1)) << "busy";
  EXPECT_TRUE(ClearBusyFlag(config_, downlinks_, 1));
  EXPECT_FALSE(PathExists(flag));
  EXPECT_FALSE(ClearBusyFlag(config_, downlinks_, 1));
  EXPECT_TRUE(SetBusyFlag(config_, downlinks_, 1));
}

TEST_F(BusyFlagTest, DownlinksWithoutAFlagAreNeverBusy) {
  config_.mailer_type = kMailerInterMail;
  for (int j : {3, 4}) {
    EXPECT_TRUE(SetBusyFlag(config_, downlinks_, j)) << j;
    // The repeat is the real check: with a flag on disk the second call would return false.
    EXPECT_TRUE(SetBusyFlag(config_, downlinks_, j)) << j;
  }
  config_.mailer_type = kMailerNone;
  EXPECT_TRUE(SetBusyFlag(config_, downlinks_, 1));
  EXPECT_TRUE(SetBusyFlag(config_, downlinks_, 1));
  // "ls -A" also lists names that begin with a dot, so empty output means that no file of any name
  // was made.
  EXPECT_EQ(testing::RunCommand({"ls", "-A", dir_.path()}).output, "");
}

TEST_F(BusyFlagTest, BinkdFlagsLieInTheOutbound) {
  config_.mailer_type = kMailerBinkley;
  config_.gateway_address = "2:250/1";
  config_.arcmail_outbound = dir_.File("outb/");
  // net 250 = 00fa, node 10 = 000a; the point's flag in the node's .pnt.
  EXPECT_EQ(BusyFlagName(config_, downlinks_, 1), dir_.File("outb/00fa000a.bsy"));
  EXPECT_EQ(BusyFlagName(config_, downlinks_, 2), dir_.File("outb/00fa000a.pnt/00000003.bsy"));
  EXPECT_EQ(BusyFlagName(config_, downlinks_, 3), "");

  // binkd holds the point's flag: the gateway keeps out; its own flag
  // for the node is created (with the directory) and removed again.
  MakePath(dir_.File("outb/00fa000a.pnt"));
  testing::WriteText(dir_.File("outb/00fa000a.pnt/00000003.bsy"), "4711\n");
  EXPECT_FALSE(SetBusyFlag(config_, downlinks_, 2));
  // The refused call must leave the owner's process id as it was, neither truncated nor replaced.
  EXPECT_EQ(testing::ReadText(dir_.File("outb/00fa000a.pnt/00000003.bsy")), "4711\n");
  EXPECT_TRUE(SetBusyFlag(config_, downlinks_, 1));
  EXPECT_FALSE(SetBusyFlag(config_, downlinks_, 1));
  EXPECT_TRUE(ClearBusyFlag(config_, downlinks_, 1));
  EXPECT_FALSE(PathExists(dir_.File("outb/00fa000a.bsy")));
}

TEST_F(BusyFlagTest, MissingSemaphoreDirectoryFails) {
  config_.mailer_type = kMailerFrontDoor;
  // The downlink has a flag name here, but the directory for it does not exist, so the false comes
  // from the failed creation and not from a flag already there.
  config_.semaphore_path = dir_.File("none/");
  EXPECT_FALSE(SetBusyFlag(config_, downlinks_, 1));
}

}  // namespace
}  // namespace zk

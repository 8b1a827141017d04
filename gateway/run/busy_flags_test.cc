/*
 * Checks the files that mark a downlink as busy for two mailers: their names, and that setting and
 * clearing them works as a lock. The fixture points semaphore_path at a temporary directory and
 * fills four downlinks, two netmail, one UUCP and one JAM; each test chooses the mailer type
 * itself.
 */
#include "gateway/run/busy_flags.h"

#include <gtest/gtest.h>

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
  // Downlink 2 differs from 1 only in its point, which changes the checksum and shows up as the 3
  // in the extension.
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
  EXPECT_FALSE(SetBusyFlag(config_, downlinks_, 1)) << "busy";
  // Clearing removes the file, so a second clear has nothing to delete and the downlink can be set
  // again.
  EXPECT_TRUE(ClearBusyFlag(config_, downlinks_, 1));
  EXPECT_FALSE(PathExists(flag));
  EXPECT_FALSE(ClearBusyFlag(config_, downlinks_, 1));
  EXPECT_TRUE(SetBusyFlag(config_, downlinks_, 1));
}

TEST_F(BusyFlagTest, DownlinksWithoutAFlagAreNeverBusy) {
  config_.mailer_type = kMailerInterMail;
  for (int j : {3, 4}) {
    EXPECT_TRUE(SetBusyFlag(config_, downlinks_, j)) << j;
    EXPECT_TRUE(SetBusyFlag(config_, downlinks_, j)) << j;
  }
  config_.mailer_type = kMailerNone;
  EXPECT_TRUE(SetBusyFlag(config_, downlinks_, 1));
  EXPECT_TRUE(SetBusyFlag(config_, downlinks_, 1));
  // Success alone would not show that no flag was made, so the directory must also be empty.
  EXPECT_EQ(testing::RunCommand({"ls", "-A", dir_.path()}).output, "");
}

TEST_F(BusyFlagTest, MissingSemaphoreDirectoryFails) {
  config_.mailer_type = kMailerFrontDoor;
  config_.semaphore_path = dir_.File("none/");
  // The false here means that the file could not be made, the same answer as for a busy downlink.
  EXPECT_FALSE(SetBusyFlag(config_, downlinks_, 1));
}

}  // namespace
}  // namespace zk

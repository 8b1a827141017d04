/*
 * Runs the size check once over four data files in a temporary directory, three of them damaged,
 * and compares both the messages and the copies left behind.
 */
#include "gateway/run/data_file_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

TEST(DataFileCheckTest, AFileThatIsNotWholeRecordsIsReportedAndKept) {
  testing::TempDir dir;
  // The check looks in the current directory; "/gw" below is only text for the messages. Being
  // declared after dir, this object is destroyed before it.
  testing::ScopedChdir cd(dir.path());
  WriteBytes(dir.File("CONFIG.ZK"), {});                               // empty: not one record
  WriteBytes(dir.File("DOWNLINK.ZK"), std::vector<uint8_t>(500, 7));   // 1 record + 92 bytes
  WriteBytes(dir.File("function.zk"), std::vector<uint8_t>(2 * 147));  // fine, any case
  WriteBytes(dir.File("MAILLIST.ZK"), std::vector<uint8_t>(10));
  WriteBytes(dir.File("MAILLIST.BAK"), {1, 2, 3});  // an older backup stays

  // NEWSLIST.ZK does not exist here and function.zk holds two whole records, so neither gives a
  // message.
  std::vector<std::string> want = {
      "CONFIG.ZK in /gw has 0 bytes, not 6202; kept as CONFIG.BAK",
      "DOWNLINK.ZK in /gw has 500 bytes, not whole records of 408 bytes; kept as DOWNLINK.BAK",
      "MAILLIST.ZK in /gw has 10 bytes, not whole records of 341 bytes; kept as MAILLIST.B01",
  };
  EXPECT_EQ(CheckDataFileSizes("/gw"), want);
  EXPECT_EQ(ReadBytes(dir.File("DOWNLINK.BAK")), std::vector<uint8_t>(500, 7));
  EXPECT_EQ(ReadBytes(dir.File("MAILLIST.BAK")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadBytes(dir.File("MAILLIST.B01")).size(), 10u);
  EXPECT_FALSE(testing::PathExists(dir.File("FUNCTION.BAK")));
}

}  // namespace
}  // namespace zk

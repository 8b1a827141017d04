/*
 * Checks the FUNCTION.ZK codec and the load and save of the table against byte images laid out
 * from literal offsets. As the images do not come from Encode, an offset wrong in both directions
 * would still show. The file tests make a temporary directory the current one, because loading and
 * saving use the bare file name.
 */
#include "common/functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/bits.h"
#include "common/crc32.h"
#include "common/fatal.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;

// One FUNCTION.ZK record from the offset table; 0xC3 is the undefined filler
// after the strings and the reserved byte 133.
ByteFixture FunctionFixture(const std::string& trigger, uint8_t type) {
  ByteFixture f(147, 0xC3);
  // Options 0x05 is 1 + 4, qualification 0x0C is 4 + 8; the first test expects these bits by name.
  f.PStr(0, 64, trigger).PStr(65, 64, "/fido/bounce.txt").U8(130, type).U8(131, 0x05).U8(132, 0x0C);
  for (size_t i = 134; i < 147; ++i) f.U8(i, 0);
  // Downlink n is bit n % 8 of byte 134 + n / 8: 1 gives bit 1 of byte 134 (0x02), 100 gives bit 4
  // of byte 146 (0x10).
  f.U8(134, 0x02).U8(146, 0x10);  // downlinks 1 and 100
  return f;
}

std::vector<uint8_t> Concat(const std::vector<ByteFixture>& records) {
  std::vector<uint8_t> out;
  for (const ByteFixture& r : records) out.insert(out.end(), r.bytes().begin(), r.bytes().end());
  return out;
}

TEST(FunctionRecordTest, DecodesAndReencodesTheFixture) {
  ByteFixture f = FunctionFixture("info@gateway.com", kFunctionReply);
  FunctionRecord r = FunctionRecord::Decode(f.bytes());
  EXPECT_EQ(r.trigger, "info@gateway.com");
  EXPECT_EQ(r.argument, "/fido/bounce.txt");
  EXPECT_EQ(r.function_type, kFunctionReply);
  EXPECT_EQ(r.options, kOptionQuoteOrShortHeaders | kOptionEmptySubject);
  EXPECT_EQ(r.qualification, kQualifyLocal | kQualifyHost);
  EXPECT_TRUE(TestBit(1, r.downlinks));
  EXPECT_TRUE(TestBit(100, r.downlinks));
  EXPECT_FALSE(TestBit(99, r.downlinks));
  std::array<uint8_t, 147> image = r.Encode();
  // Holds for the 0xC3 filler too, which no field carries: it comes back only through raw.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), f.bytes().begin()));
}

TEST(FunctionRecordTest, Downlink100IsOffset146Bit4) {
  FunctionRecord r;
  SetBit(100, r.downlinks);
  std::array<uint8_t, 147> image = r.Encode();
  for (size_t i = 0; i < image.size(); ++i) EXPECT_EQ(image[i], i == 146 ? 0x10 : 0) << i;
}

class FunctionFileTest : public ::testing::Test {
 protected:
  FunctionFileTest() : cd_(dir_.path()), table_(std::make_unique<FunctionTable>()) {}
  // Declared before cd_, so the directory exists when cd_ is built from its path and outlives it
  // at teardown.
  testing::TempDir dir_;
  testing::ScopedChdir cd_;
  std::unique_ptr<FunctionTable> table_;
};

TEST_F(FunctionFileTest, MissingFileGivesNoFunctions) {
  // A stale count, to show that loading resets it even without a file.
  table_->count = 4;
  LoadFunctions(table_.get());
  EXPECT_EQ(table_->count, 0);
  EXPECT_EQ(table_->loaded_crc, Crc32(std::vector<uint8_t>(14700, 0).data(), 14700, 0xFFFFFFFF));
}

TEST_F(FunctionFileTest, FiredDelayRunLoadsAsDelayRunAndIsSavedAsSix) {
  std::vector<uint8_t> file =
      Concat({FunctionFixture("a@b", kFunctionBounce), FunctionFixture("delay@b", 255),
              FunctionFixture("kill@b", kFunctionKill)});
  testing::WriteBytes(dir_.File("FUNCTION.ZK"), file);
  LoadFunctions(table_.get());
  ASSERT_EQ(table_->count, 3);
  EXPECT_EQ(table_->records[0].function_type, kFunctionBounce);
  EXPECT_EQ(table_->records[1].function_type, kFunctionDelayRun);
  EXPECT_EQ(table_->records[2].trigger, "kill@b");

  // The CRC is that of the array as it stands after loading.
  std::vector<uint8_t> array = file;
  // Record 2 starts at 147 and its type is at 130 within it, so byte 277 is the one the load
  // changes.
  array[147 + 130] = 6;
  // Zeros stand for the 97 unused entries, which FunctionsCrc counts as well.
  array.resize(14700, 0);
  EXPECT_EQ(table_->loaded_crc, Crc32(array.data(), array.size(), 0xFFFFFFFF));

  SaveFunctions(*table_);
  file[147 + 130] = 6;
  EXPECT_EQ(testing::ReadBytes(dir_.File("FUNCTION.ZK")), file);
}

TEST_F(FunctionFileTest, MoreThanAHundredRecordsAreCut) {
  std::vector<ByteFixture> records;
  for (int i = 1; i <= 102; ++i) records.push_back(FunctionFixture("f" + std::to_string(i), 1));
  std::vector<uint8_t> file = Concat(records);
  // 102 whole records and 50 stray bytes make 15044; the save below must shorten the file to
  // 14700.
  file.resize(file.size() + 50, 0);
  testing::WriteBytes(dir_.File("FUNCTION.ZK"), file);
  LoadFunctions(table_.get());
  ASSERT_EQ(table_->count, 100);
  EXPECT_EQ(table_->records[99].trigger, "f100");
  SaveFunctions(*table_);
  file.resize(100 * 147);
  EXPECT_EQ(testing::ReadBytes(dir_.File("FUNCTION.ZK")), file);
}

TEST_F(FunctionFileTest, FileThatCannotBeWrittenIsFatal) {
  // A directory under the file's name cannot be opened for writing, whatever the user's
  // permissions.
  testing::RunCommand({"mkdir", "FUNCTION.ZK"}, dir_.path());
  try {
    SaveFunctions(*table_);
    FAIL() << "no fatal error";
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "Cannot write FUNCTION.ZK");
    EXPECT_EQ(e.exit_code(), kExitFatal);
  }
}

}  // namespace
}  // namespace zk

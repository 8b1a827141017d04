#include "gateway/sources/delivery_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

InputIdentity SomeFile() {
  InputIdentity id;
  id.device = 0x0102030405060708ull;
  id.inode = 77;
  id.size = 1234;
  id.mtime_seconds = 1700000000;
  id.mtime_nanoseconds = 5;
  return id;
}

// The header of a record of `input`, from the layout: magic, device,
// inode, size, mtime seconds and nanoseconds (u64 each, as two u32
// halves), path length u16, path.
ByteFixture Header(std::string_view input, const InputIdentity& id) {
  ByteFixture f(50 + input.size());
  f.Raw(0, "ZKDLV1\r\n");
  auto u64 = [&f](size_t off, uint64_t v) {
    f.U32(off, static_cast<uint32_t>(v)).U32(off + 4, static_cast<uint32_t>(v >> 32));
  };
  u64(8, id.device);
  u64(16, id.inode);
  u64(24, static_cast<uint64_t>(id.size));
  u64(32, static_cast<uint64_t>(id.mtime_seconds));
  u64(40, static_cast<uint64_t>(id.mtime_nanoseconds));
  f.U16(48, static_cast<uint16_t>(input.size()));
  f.Raw(50, input);
  return f;
}

// One entry: unit u32, position u16, kind u16, 16 bytes of destination bits.
std::vector<uint8_t> Entry(uint32_t unit, uint16_t position, uint16_t kind,
                           std::initializer_list<int> destinations) {
  ByteFixture f(24);
  f.U32(0, unit).U16(4, position).U16(6, kind);
  for (int d : destinations) f.bytes()[8 + d / 8] |= static_cast<uint8_t>(1u << (d % 8));
  return f.bytes();
}

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(DeliveryRecordTest, WritesTheLayoutAndReadsItBack) {
  TempDir dir;
  const std::string input = "/spool/host/D.host0001";
  {
    DeliveryRecord record;
    record.Open(dir.path(), input, SomeFile());
    EXPECT_FALSE(record.resumed());
    // Nothing is written before the first entry.
    EXPECT_FALSE(testing::PathExists(record.path()));
    RecordDestinations set;
    set.set(0).set(3).set(102);
    EXPECT_TRUE(record.MarkDelivered(7, 2, set));
    // Known destinations are not written twice; only the new one is.
    set.set(9);
    EXPECT_TRUE(record.MarkDelivered(7, 2, set));
    EXPECT_TRUE(record.MarkFinished(8));
  }
  std::string path = DeliveryRecord::PathFor(dir.path(), input);
  EXPECT_EQ(ReadBytes(path), Concat({Header(input, SomeFile()).bytes(), Entry(7, 2, 1, {0, 3, 102}),
                                     Entry(7, 2, 1, {9}), Entry(8, 0, 2, {})}));

  DeliveryRecord again;
  again.Open(dir.path(), input, SomeFile());
  EXPECT_TRUE(again.resumed());
  EXPECT_FALSE(again.complete());
  RecordDestinations want;
  want.set(0).set(3).set(9).set(102);
  EXPECT_EQ(again.Delivered(7, 2), want);
  EXPECT_TRUE(again.Delivered(7, 1).none());
  EXPECT_TRUE(again.Touched(7));
  EXPECT_FALSE(again.Finished(7));
  EXPECT_TRUE(again.Finished(8));
  EXPECT_FALSE(again.Touched(9));
}

// The last group of an article and its end go out together: the same two
// entries as two calls would write.
TEST(DeliveryRecordTest, DeliveredAndFinishedInOneWrite) {
  TempDir dir;
  const std::string input = "/spool/host/D.host0002";
  {
    DeliveryRecord record;
    record.Open(dir.path(), input, SomeFile());
    RecordDestinations set;
    set.set(1);
    EXPECT_TRUE(record.MarkDeliveredAndFinished(4, 1, set));
    // Nothing new: only the end of unit 5, once.
    EXPECT_TRUE(record.MarkDelivered(5, 1, set));
    EXPECT_TRUE(record.MarkDeliveredAndFinished(5, 1, set));
    EXPECT_TRUE(record.MarkFinished(5));
  }
  std::string path = DeliveryRecord::PathFor(dir.path(), input);
  EXPECT_EQ(ReadBytes(path), Concat({Header(input, SomeFile()).bytes(), Entry(4, 1, 1, {1}),
                                     Entry(4, 0, 2, {}), Entry(5, 1, 1, {1}), Entry(5, 0, 2, {})}));
  DeliveryRecord again;
  again.Open(dir.path(), input, SomeFile());
  EXPECT_TRUE(again.Finished(4));
  EXPECT_TRUE(again.Delivered(4, 1).test(1));
  EXPECT_TRUE(again.Finished(5));
}

// A resumed run serves the rest of a unit: what the earlier run recorded
// and what this run adds both count, in every group of the unit, and
// only what is new is written.
TEST(DeliveryRecordTest, AResumedUnitAddsOnlyWhatIsNew) {
  TempDir dir;
  const std::string input = "/spool/host/D.host0003";
  std::string path = DeliveryRecord::PathFor(dir.path(), input);
  testing::WriteBytes(path, Concat({Header(input, SomeFile()).bytes(), Entry(3, 1, 1, {0}),
                                    Entry(3, 2, 1, {5}), Entry(3, 0, 2, {}), Entry(4, 1, 1, {0})}));
  {
    DeliveryRecord record;
    record.Open(dir.path(), input, SomeFile());
    EXPECT_TRUE(record.Finished(3));
    EXPECT_TRUE(record.MarkFinished(3));  // known: nothing written
    RecordDestinations set;
    set.set(0).set(1);
    EXPECT_TRUE(record.MarkDelivered(4, 1, set));  // 1 alone is new
    set.set(2);
    EXPECT_TRUE(record.MarkDelivered(4, 1, set));  // then 2 alone
    RecordDestinations other;
    other.set(0);
    EXPECT_TRUE(record.MarkDeliveredAndFinished(4, 2, other));
    EXPECT_EQ(record.Delivered(4, 1), set);
    EXPECT_TRUE(record.Delivered(4, 2).test(0));
    EXPECT_TRUE(record.Finished(4));
    EXPECT_TRUE(record.MarkFinished(4));  // known: nothing written
    EXPECT_TRUE(record.MarkDelivered(5, 1, other));
    EXPECT_TRUE(record.Touched(5));
    EXPECT_FALSE(record.Finished(5));
  }
  EXPECT_EQ(ReadBytes(path), Concat({Header(input, SomeFile()).bytes(), Entry(3, 1, 1, {0}),
                                     Entry(3, 2, 1, {5}), Entry(3, 0, 2, {}), Entry(4, 1, 1, {0}),
                                     Entry(4, 1, 1, {1}), Entry(4, 1, 1, {2}), Entry(4, 2, 1, {0}),
                                     Entry(4, 0, 2, {}), Entry(5, 1, 1, {0})}));
}

TEST(DeliveryRecordTest, ATornLastEntryIsIgnoredAndOverwritten) {
  TempDir dir;
  const std::string input = "in/12345678.PKT";
  std::string path = DeliveryRecord::PathFor(dir.path(), input);
  std::vector<uint8_t> torn = Entry(5, 1, 2, {});
  torn.resize(11);
  WriteBytes(path, Concat({Header(input, SomeFile()).bytes(), Entry(4, 1, 1, {12}), torn}));

  {
    DeliveryRecord record;
    record.Open(dir.path(), input, SomeFile());
    EXPECT_TRUE(record.resumed());
    EXPECT_TRUE(record.Delivered(4, 1).test(12));
    EXPECT_FALSE(record.Finished(5));
    EXPECT_TRUE(record.MarkFinished(6));
  }
  // The new entry starts where the torn one did.
  EXPECT_EQ(ReadBytes(path),
            Concat({Header(input, SomeFile()).bytes(), Entry(4, 1, 1, {12}), Entry(6, 0, 2, {})}));
}

TEST(DeliveryRecordTest, ARecordOfAnotherFileIsDropped) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::string input = "in/12345678.PKT";
  InputIdentity other = SomeFile();
  other.inode = 78;
  std::vector<uint8_t> cut = Header(input, SomeFile()).bytes();
  cut.resize(30);
  const Row rows[] = {
      {"other inode", Concat({Header(input, other).bytes(), Entry(1, 1, 2, {})})},
      {"other path", Concat({Header("in/OTHER.PKT", SomeFile()).bytes(), Entry(1, 1, 2, {})})},
      {"cut header", cut},
      {"bad magic",
       Concat({Header(input, SomeFile()).Raw(0, "ZKDLV9").bytes(), Entry(1, 1, 2, {})})},
  };
  for (const Row& row : rows) {
    TempDir dir;
    std::string path = DeliveryRecord::PathFor(dir.path(), input);
    WriteBytes(path, row.bytes);
    DeliveryRecord record;
    record.Open(dir.path(), input, SomeFile());
    EXPECT_FALSE(record.resumed()) << row.what;
    EXPECT_FALSE(record.Finished(1)) << row.what;
    EXPECT_FALSE(testing::PathExists(path)) << row.what;
  }
}

TEST(DeliveryRecordTest, AnInputWithoutIdentityMatchesByPath) {
  TempDir dir;
  const std::string base = "/bbs/jam/general";
  {
    DeliveryRecord record;
    record.Open(dir.path(), base, InputIdentity{});
    record.MarkDelivered(41, 1, RecordDestinations().set(0));
  }
  DeliveryRecord again;
  again.Open(dir.path(), base, InputIdentity{});
  EXPECT_TRUE(again.Delivered(41, 1).test(0));
}

TEST(DeliveryRecordTest, ACompleteInputFinishesEveryUnit) {
  TempDir dir;
  const std::string input = "in/12345678.PKT";
  {
    DeliveryRecord record;
    record.Open(dir.path(), input, SomeFile());
    record.MarkFinished(1);
    record.MarkComplete();
  }
  DeliveryRecord again;
  again.Open(dir.path(), input, SomeFile());
  EXPECT_TRUE(again.complete());
  EXPECT_TRUE(again.Finished(123));
  again.Remove();
  EXPECT_FALSE(testing::PathExists(again.path()));
}

TEST(DeliveryRecordTest, AFailedWriteIsReportedAndNotRetried) {
  TempDir dir;
  DeliveryRecord record;
  // The record directory does not exist: the record cannot be created.
  record.Open(dir.File("missing"), "in/1.PKT", SomeFile());
  EXPECT_FALSE(record.MarkFinished(1));
  EXPECT_TRUE(record.write_failed());
  // What was marked still counts within the run.
  EXPECT_TRUE(record.Finished(1));
  EXPECT_FALSE(record.MarkFinished(2));
}

}  // namespace
}  // namespace zk

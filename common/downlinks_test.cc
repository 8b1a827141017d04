/*
 * Checks the downlink record layout, the loading and saving of the list, and the booking of
 * traffic. Records are built byte by byte from literal offsets instead of the header's constants,
 * so a shifted constant shows up as a failure. The file tests work in a temporary current
 * directory because the code opens its file by bare name. They expect FatalError to arrive as an
 * exception, which lets them look at the message and at the table afterwards.
 */
#include "common/downlinks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "common/bits.h"
#include "common/crc32.h"
#include "common/fatal.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;

// One DOWNLINK.ZK record written from the offset table; 0x5A is the
// undefined filler after the strings.
ByteFixture DownlinkFixture(const std::string& name, uint8_t compression) {
  // Filling with a nonzero byte first makes the round trip strict: an Encode that cleared unused
  // string bytes would not match the fixture.
  ByteFixture f(408, 0x5A);
  f.PStr(0, 25, "Bob").PStr(26, 70, "Bob's Board").U8(97, 2).PStr(98, 64, name).PStr(163, 32, name);
  // Five domain slots of 33 bytes, a length byte and 32 characters, run from 196 up to 361, where
  // the flags byte starts. Only the first is filled.
  for (int i = 0; i < 5; ++i) f.PStr(196 + 33 * i, 32, i == 0 ? name + ".org" : "");
  f.U8(361, 3);  // Allow subdomains + Passive
  // Eight counters take the distinct values 10 to 17, so two swapped fields cannot pass. Field 4,
  // at offset 378, holds 14 and is read back as the incoming news size.
  for (int field = 0; field < 8; ++field) f.U32(362 + 4 * field, 10 + field);
  f.PStr(394, 8, "SECRET")
      .U8(403, 0x02)
      .U8(404, 0)
      .U8(405, 0x80)
      .U8(406, 0x04)
      .U8(407, compression);
  return f;
}

// Joins the records with nothing between them, as they lie in the file.
std::vector<uint8_t> Concat(const std::vector<ByteFixture>& records) {
  std::vector<uint8_t> out;
  for (const ByteFixture& r : records) out.insert(out.end(), r.bytes().begin(), r.bytes().end());
  return out;
}

TEST(DownlinkRecordTest, DecodesAndReencodesTheFixture) {
  ByteFixture f = DownlinkFixture("exsite", 9);
  DownlinkRecord d = DownlinkRecord::Decode(f.bytes());
  EXPECT_EQ(d.identity.sysop_name, "Bob");
  EXPECT_EQ(d.identity.organization, "Bob's Board");
  EXPECT_EQ(d.identity.link_format, kFormatUucp);
  EXPECT_EQ(d.identity.link_address, "exsite");
  EXPECT_EQ(d.name(), "exsite");
  EXPECT_EQ(d.identity.domains[0], "exsite.org");
  EXPECT_TRUE(d.allow_subdomains());
  EXPECT_TRUE(d.passive());
  EXPECT_EQ(d.traffic.mail.size_in, 10);
  EXPECT_EQ(d.traffic.mail.size_out, 11);
  EXPECT_EQ(d.traffic.mail.count_in, 12);
  EXPECT_EQ(d.traffic.mail.count_out, 13);
  EXPECT_EQ(d.traffic.news.size_in, 14);
  EXPECT_EQ(d.traffic.news.count_out, 17);
  EXPECT_EQ(d.password, "SECRET");
  EXPECT_EQ(d.compression, kCompressGzip);
  // Letters A (1: byte 0 bit 1), W (23: byte 2 bit 7), Z (26: byte 3 bit 2).
  EXPECT_TRUE(TestBit(1, d.groups));
  EXPECT_TRUE(TestBit(23, d.groups));
  EXPECT_TRUE(TestBit(26, d.groups));
  EXPECT_FALSE(TestBit(25, d.groups));
  // Compares all 408 bytes, filler included, which holds only because Encode starts from the raw
  // image.
  std::array<uint8_t, 408> image = d.Encode();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), f.bytes().begin()));
}

// Letter 26 is bit 26 mod 8 = 2 of byte 26 div 8 = 3, and 403 + 3 = 406. Every other byte must be
// 0, so this also pins the defaults of a new record, among them a compression code of 0.
TEST(DownlinkRecordTest, LetterZIsOffset406Bit2) {
  DownlinkRecord d;
  SetBit(26, d.groups);
  std::array<uint8_t, 408> image = d.Encode();
  for (size_t i = 0; i < image.size(); ++i) EXPECT_EQ(image[i], i == 406 ? 0x04 : 0) << i;
}

class DownlinkFileTest : public ::testing::Test {
 protected:
  // cd_ is built from dir_'s path, so dir_ must stay declared before it; members are constructed
  // in order of declaration. The table, with its 101 records, lives on the heap.
  DownlinkFileTest() : cd_(dir_.path()), table_(std::make_unique<DownlinkTable>()) {}
  testing::TempDir dir_;
  testing::ScopedChdir cd_;
  std::unique_ptr<DownlinkTable> table_;
};

TEST_F(DownlinkFileTest, MissingFileIsAnEmptyList) {
  // A stale count shows that loading resets the table even when there is no file.
  table_->count = 3;
  LoadDownlinks(table_.get());
  EXPECT_EQ(table_->count, 0);
  // With no records the image is 101 * 408 = 41208 zero bytes, since a default entry 0 encodes to
  // zeros too.
  EXPECT_EQ(table_->loaded_crc, Crc32(std::vector<uint8_t>(41208, 0).data(), 41208, 0xFFFFFFFF));
}

TEST_F(DownlinkFileTest, FileThatCannotBeReadEndsTheProgram) {
  // Opens, but its first read fails (EIO at address 0).
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  // The link gives the test a file that exists and opens but fails on reading, which must not be
  // mistaken for a missing or empty one.
  ASSERT_EQ(symlink("/proc/self/mem", dir_.File("DOWNLINK.ZK").c_str()), 0);
  try {
    LoadDownlinks(table_.get());
    // Reached only if LoadDownlinks returns normally.
    FAIL() << "no fatal error";
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "Cannot read DOWNLINK.ZK");
  }
  // Nothing for the shutdown to write back.
  EXPECT_EQ(table_->count, 0);
}

TEST_F(DownlinkFileTest, LoadsIntoEntriesFromOneAndKeepsTheCrcOfTheArray) {
  std::vector<uint8_t> file = Concat({DownlinkFixture("one", 0), DownlinkFixture("two", 7)});
  // 100 bytes are less than one record of 408, so they must neither count as a downlink nor reach
  // the CRC.
  file.resize(file.size() + 100, 0x11);  // a partial third record
  testing::WriteBytes(dir_.File("DOWNLINK.ZK"), file);
  LoadDownlinks(table_.get());
  ASSERT_EQ(table_->count, 2);
  // Entry 0 stays empty: the first record of the file belongs to entry 1.
  EXPECT_EQ((*table_)[0].name(), "");
  EXPECT_EQ((*table_)[1].name(), "one");
  EXPECT_EQ((*table_)[2].compression, kCompressZip);
  EXPECT_EQ((*table_)[3].name(), "");
  // The array image: record 0 zero, the two records, 98 zero records.
  std::vector<uint8_t> array(408, 0);
  // 816 is two records of 408 bytes; the partial tail is left out of the expected image.
  array.insert(array.end(), file.begin(), file.begin() + 816);
  array.resize(41208, 0);
  EXPECT_EQ(table_->loaded_crc, Crc32(array.data(), array.size(), 0xFFFFFFFF));
  EXPECT_EQ(DownlinksCrc(*table_), table_->loaded_crc);

  // Saving writes only the two whole records, so the partial tail is gone from the file
  // afterwards.
  SaveDownlinks(*table_);
  EXPECT_EQ(testing::ReadBytes(dir_.File("DOWNLINK.ZK")),
            std::vector<uint8_t>(file.begin(), file.begin() + 816));
}

TEST_F(DownlinkFileTest, MoreThanAHundredRecordsAreCut) {
  std::vector<ByteFixture> records;
  // Each record has its own name, so the check on entry 100 proves that the first hundred are kept
  // and the last one is cut.
  for (int i = 1; i <= 101; ++i) records.push_back(DownlinkFixture("site" + std::to_string(i), 1));
  std::vector<uint8_t> file = Concat(records);
  testing::WriteBytes(dir_.File("DOWNLINK.ZK"), file);
  LoadDownlinks(table_.get());
  ASSERT_EQ(table_->count, 100);
  EXPECT_EQ((*table_)[100].name(), "site100");
  SaveDownlinks(*table_);
  // The saved file must equal the first 40800 bytes of the original.
  file.resize(100 * 408);
  EXPECT_EQ(testing::ReadBytes(dir_.File("DOWNLINK.ZK")), file);
}

TEST_F(DownlinkFileTest, FileThatCannotBeWrittenIsFatal) {
  // A directory under the file's name cannot be opened for writing, whatever rights the test runs
  // with.
  testing::RunCommand({"mkdir", "DOWNLINK.ZK"}, dir_.path());
  table_->count = 1;
  try {
    SaveDownlinks(*table_);
    FAIL() << "no fatal error";
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "Cannot write DOWNLINK.ZK");
    EXPECT_EQ(e.exit_code(), kExitFatal);
  }
}

// Each row makes one call and states the single block it may change, or none, together with the
// run totals. The expected units follow (bytes + 64) / 128 rounded down: 63 gives 0, 64 gives 1,
// 191 gives 1 and 192 gives 2. Units are taken from header and body together, as in the row with
// 91 + 100 bytes.
TEST(AddTrafficTest, Table) {
  struct Row {
    const char* label;
    bool no_direct_news;
    int direction, kind, link;
    int32_t header, body;
    // Expected afterwards: the field changed (or none), and the run totals.
    int downlink;  // 1..2 or 0
    int category;  // 1..4 or 0
    bool news_half;
    bool out;
    int32_t units;
    int32_t mail_count, news_count;
    int64_t mail_bytes, news_bytes;
  };
  const Row rows[] = {
      {"63 bytes add no unit", false, 2, 1, 1, 20, 43, 1, 0, false, true, 0, 1, 0, 63, 0},
      {"64 bytes add one", false, 2, 1, 1, 64, 0, 1, 0, false, true, 1, 1, 0, 64, 0},
      {"191 bytes add one", false, 1, 1, 2, 91, 100, 2, 0, false, false, 1, 1, 0, 191, 0},
      {"192 bytes add two", false, 1, 2, 2, 0, 192, 2, 0, true, false, 2, 0, 1, 0, 192},
      {"local", false, 1, 1, kLocalDestination, 100, 100, 0, 1, false, false, 2, 1, 0, 200, 0},
      {"host", false, 2, 2, kHostDestination, 0, 1000, 0, 2, true, true, 8, 0, 1, 0, 1000},
      {"remote", false, 2, 1, kFidoDestination, 0, 128, 0, 3, false, true, 1, 1, 0, 128, 0},
      {"bounce", false, 2, 1, kNoRouteDestination, 0, 128, 0, 4, false, true, 1, 1, 0, 128, 0},
      {"link 0: run totals only", false, 2, 1, 0, 10, 500, 0, 0, false, false, 0, 1, 0, 510, 0},
      {"beyond the count: run totals only", false, 2, 2, 3, 0, 500, 0, 0, true, true, 0, 0, 1, 0,
       500},
      {"NoDirectNews: news counts nowhere", true, 2, 2, 1, 0, 500, 0, 0, true, true, 0, 0, 0, 0, 0},
      {"NoDirectNews: mail still counts", true, 2, 1, 1, 0, 500, 1, 0, false, true, 4, 1, 0, 500,
       0},
  };
  for (const Row& row : rows) {
    // Config, table and totals are new for each row, so no count carries over from the row before.
    GatewayConfig config;
    config.no_direct_news = row.no_direct_news ? 1 : 0;
    auto downlinks = std::make_unique<DownlinkTable>();
    // Two downlinks make link 3 the first number beyond the list.
    downlinks->count = 2;
    RunTotals totals;
    AddTraffic(&config, downlinks.get(), &totals, row.direction, row.kind, row.link, 1, row.header,
               row.body);

    // Built for every row but used only where the row names a downlink or a category; elsewhere
    // its half, direction and units have no effect.
    TrafficBlock expected_block;
    TrafficHalf& half = row.news_half ? expected_block.news : expected_block.mail;
    (row.out ? half.size_out : half.size_in) = row.units;
    (row.out ? half.count_out : half.count_in) = 1;
    // Whole blocks are compared, for entry 0 and both downlinks, so an item booked to the wrong
    // entry, half or direction fails here.
    for (int n = 0; n <= 2; ++n)
      EXPECT_EQ((*downlinks)[n].traffic,
                row.downlink != 0 && n == row.downlink ? expected_block : TrafficBlock())
          << row.label << ", downlink " << n;
    // The categories are checked in rows for downlinks too, which shows that an item is never
    // booked in both places.
    for (int cat = 1; cat <= 4; ++cat)
      EXPECT_EQ(config.traffic(cat),
                row.category != 0 && cat == row.category ? expected_block : TrafficBlock())
          << row.label << ", category " << cat;
    // The totals hold plain bytes, not units, and grow even where no block changes, except for
    // news under no_direct_news.
    EXPECT_EQ(totals.mail_count, row.mail_count) << row.label;
    EXPECT_EQ(totals.news_count, row.news_count) << row.label;
    EXPECT_EQ(totals.mail_bytes, row.mail_bytes) << row.label;
    EXPECT_EQ(totals.news_bytes, row.news_bytes) << row.label;
  }
}

}  // namespace
}  // namespace zk

/*
 * Checks the record layouts byte by byte against hand-built fixtures, and the load and save
 * functions against real files in a temporary directory. The fixtures spell out offsets and sizes
 * as plain numbers instead of using the header's constants, so an accidental layout change makes a
 * test fail. The file tests write raw images, run the code through a shared table and compare the
 * resulting bytes.
 */
#include "common/maillists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/fatal.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;

// One MAILLIST.ZK record from the offset table; 0x77 is the undefined
// filler after the strings.
ByteFixture ListFixture(const std::string& file_name) {
  ByteFixture f(341, 0x77);
  // The flags 6 + 1 + 16 make 23, which sets bits 1, 2, 4 and 16 and leaves bit 8 clear.
  f.PStr(0, 64, "zk-users@gateway.com")
      .PStr(65, 64, "zk-users@gateway.com")
      .PStr(130, 64, "postmaster@gateway.com")
      .PStr(195, 64, "owner@gateway.com")
      .PStr(260, 60, "list.zk-users")
      .PStr(321, 8, "PW")
      .PStr(330, 8, file_name)
      .U16(339, 6 + 1 + 16);
  return f;
}

// Nonzero filler makes it visible whether the bytes behind a short text survive decoding and
// encoding.
ByteFixture DescriptionFixture(const std::string& text) {
  ByteFixture f(61, 0x33);
  f.PStr(0, 60, text);
  return f;
}

// Joins the images without separators, as the record files store them, so record k starts at k
// times the record size.
std::vector<uint8_t> Concat(const std::vector<ByteFixture>& records) {
  std::vector<uint8_t> out;
  for (const ByteFixture& r : records) out.insert(out.end(), r.bytes().begin(), r.bytes().end());
  return out;
}

TEST(MailingListRecordTest, DecodesAndReencodesTheFixture) {
  ByteFixture f = ListFixture("ZKUSERS");
  MailingListRecord m = MailingListRecord::Decode(f.bytes());
  EXPECT_EQ(m.trigger, "zk-users@gateway.com");
  EXPECT_EQ(m.reply_to, "zk-users@gateway.com");
  EXPECT_EQ(m.errors_to, "postmaster@gateway.com");
  EXPECT_EQ(m.moderator, "owner@gateway.com");
  EXPECT_EQ(m.newsgroup, "list.zk-users");
  EXPECT_EQ(m.password, "PW");
  EXPECT_EQ(m.file_name, "ZKUSERS");
  EXPECT_EQ(m.list_flags, kListHosting | kListRouted | kListReserved4 | kListNotifyUnsubscribe);
  EXPECT_TRUE(m.hosting());
  std::array<uint8_t, 341> image = m.Encode();
  // Compares the filler as well: "PW" uses 3 of the 9 password bytes, and the other 6 must come
  // back as 0x77. That works only because Encode starts from raw.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), f.bytes().begin()));

  // The unnamed fixture lives until the end of this statement, which is long enough because Decode
  // copies what it needs.
  ListDescription d = ListDescription::Decode(DescriptionFixture("Users of Zelkora").bytes());
  EXPECT_EQ(d.text, "Users of Zelkora");
  std::array<uint8_t, 61> dimage = d.Encode();
  EXPECT_TRUE(std::equal(dimage.begin(), dimage.end(),
                         DescriptionFixture("Users of Zelkora").bytes().begin()));
}

TEST(SubscriberTest, RecordIsALengthByteAndSixtyFourCharacters) {
  ByteFixture f(65);
  f.PStr(0, 64, "user@example.org");
  std::array<uint8_t, 65> image = EncodeSubscriber("user@example.org");
  // Covers all 65 bytes: the length byte, the 16 address characters and the 48 unused bytes behind
  // them.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), f.bytes().begin()));
  EXPECT_EQ(DecodeSubscriber(f.bytes()), "user@example.org");
}

// Runs each test inside its own temporary directory with a fresh table, since the code under test
// opens its files by bare name in the current directory.
class MailListFileTest : public ::testing::Test {
 protected:
  MailListFileTest() : cd_(dir_.path()), table_(std::make_unique<MailingListTable>()) {}
  // Must stay declared before cd_: members are initialized in declaration order and cd_ needs the
  // path. Destruction runs in reverse, so cd_ goes first.
  testing::TempDir dir_;
  testing::ScopedChdir cd_;
  std::unique_ptr<MailingListTable> table_;
};

TEST_F(MailListFileTest, CountSubscribersIsTheSizeDividedBy65) {
  // The sizes sit on and around record boundaries; 65 * 40 + 3 is 2603, where the 3 extra bytes
  // must not count as a 41st subscriber.
  const struct {
    int size;  // -1: no file
    int32_t count;
  } rows[] = {{-1, 0}, {0, 0}, {64, 0}, {65, 1}, {100, 1}, {130, 2}, {65 * 40 + 3, 40}};
  MailingListRecord list;
  list.file_name = "ZKUSERS";
  for (const auto& row : rows) {
    // Removes the previous row's file, so a row with size -1 really runs without one.
    std::remove(dir_.File("ZKUSERS.ML").c_str());
    if (row.size >= 0)
      testing::WriteBytes(dir_.File("ZKUSERS.ML"), std::vector<uint8_t>(row.size, 'x'));
    EXPECT_EQ(CountSubscribers(list), row.count) << "size " << row.size;
  }
  EXPECT_EQ(SubscriberFileName(list), "ZKUSERS.ML");
  EXPECT_EQ(SubscribeTextName(list), "ZKUSERS.MLS");
  EXPECT_EQ(UnsubscribeTextName(list), "ZKUSERS.MLU");
}

TEST_F(MailListFileTest, MissingFilesGiveNoListsAndNoDescriptions) {
  // A stale count shows that loading resets it even when there is no file to read.
  table_->count = 2;
  LoadMailingLists(table_.get());
  LoadListDescriptions(table_.get());
  EXPECT_EQ(table_->count, 0);
  EXPECT_EQ(table_->descriptions[0].text, "");
}

TEST_F(MailListFileTest, ShortIndexIsWrittenBackComplete) {
  std::vector<uint8_t> lists =
      Concat({ListFixture("ONE"), ListFixture("TWO"), ListFixture("THREE")});
  std::vector<uint8_t> index = Concat({DescriptionFixture("First list")});
  testing::WriteBytes(dir_.File("MAILLIST.ZK"), lists);
  testing::WriteBytes(dir_.File("MAILIDX.ZK"), index);
  LoadMailingLists(table_.get());
  LoadListDescriptions(table_.get());
  ASSERT_EQ(table_->count, 3);
  EXPECT_EQ(table_->lists[2].file_name, "THREE");
  EXPECT_EQ(table_->descriptions[0].text, "First list");
  EXPECT_EQ(table_->descriptions[1].text, "");

  SaveMailingLists(*table_);
  EXPECT_EQ(testing::ReadBytes(dir_.File("MAILLIST.ZK")), lists);
  // The first description keeps its 0x33 filler. The two missing ones are written from blank
  // records, so 61 bytes grow to 183 with 122 zeros at the end.
  std::vector<uint8_t> expected = index;
  expected.resize(3 * 61, 0);
  EXPECT_EQ(testing::ReadBytes(dir_.File("MAILIDX.ZK")), expected);
}

// With 51 records in the file, L50 lands in the last slot and L51 is not loaded, so saving
// shortens the file to 50 records. The index also gets 50 blank entries, although none was loaded.
TEST_F(MailListFileTest, MoreThanFiftyListsAreCut) {
  std::vector<ByteFixture> records;
  for (int i = 1; i <= 51; ++i) records.push_back(ListFixture("L" + std::to_string(i)));
  testing::WriteBytes(dir_.File("MAILLIST.ZK"), Concat(records));
  LoadMailingLists(table_.get());
  ASSERT_EQ(table_->count, 50);
  EXPECT_EQ(table_->lists[49].file_name, "L50");
  SaveMailingLists(*table_);
  EXPECT_EQ(testing::ReadBytes(dir_.File("MAILLIST.ZK")).size(), 50u * 341);
  EXPECT_EQ(testing::ReadBytes(dir_.File("MAILIDX.ZK")).size(), 50u * 61);
}

TEST_F(MailListFileTest, ListFileThatCannotBeWrittenIsFatal) {
  // A directory of that name keeps the list file from being created. The table is empty here, so
  // the error has to come up even with no records to write.
  testing::RunCommand({"mkdir", "MAILLIST.ZK"}, dir_.path());
  try {
    SaveMailingLists(*table_);
    // Reached only when SaveMailingLists returns normally; a fatal error arrives here as an
    // exception and skips this line.
    FAIL() << "no fatal error";
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "Cannot write MAILLIST.ZK");
    EXPECT_EQ(e.exit_code(), kExitFatal);
  }
}

}  // namespace
}  // namespace zk

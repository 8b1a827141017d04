/*
 * Exercises the duplicate history and its settings through real files in temporary directories.
 * Most tests open a history, add keys, let the object die at the end of a block, then reopen the
 * directory or read the bytes of HISTORY.ZK, so that the answers in memory and the records on disk
 * are both checked. The clock is passed in as an argument, which lets expiry be tested without
 * waiting.
 */
#include "common/dupe_history.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// Times are in seconds and stay within int32_t: the latest used, kT0 + 35 * kDay, is 1703024000.
constexpr int32_t kDay = 86400;
constexpr int32_t kT0 = 1700000000;

// EXPECT, not ASSERT: a fatal assertion cannot stand in a function that returns a value.
HistoryKey Id(const std::string& id) {
  HistoryKey k;
  EXPECT_TRUE(MessageIdKey(id, &k));
  return k;
}

// The header from the layout: magic, record size 16, zero.
ByteFixture Header() {
  ByteFixture f(16);
  f.Raw(0, "ZKHIST1\n").U32(8, 16).U32(12, 0);
  return f;
}

TEST(DupeHistory, KeysAreKeptAcrossRunsAndWrittenInTheRecordLayout) {
  TempDir dir;
  {
    DupeHistory h;
    ASSERT_TRUE(h.Open(dir.path(), kT0, 30 * kDay));
    EXPECT_FALSE(h.Contains(Id("<a@x>")));
    EXPECT_TRUE(h.Add(Id("<a@x>"), kT0));
    EXPECT_TRUE(h.Add(Id("<a@x>"), kT0 + 5));  // held: not written again
    EXPECT_TRUE(h.Contains(Id("<a@x>")));
  }
  std::vector<uint8_t> bytes = ReadBytes(dir.File("HISTORY.ZK"));
  // Header plus one record: the repeated Add returned true without appending a second.
  ASSERT_EQ(bytes.size(), 32u);
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 16);
  EXPECT_EQ(head, Header().bytes());
  uint64_t hash = Id("<a@x>").hash;
  // The hash fills the first 8 bytes of the record, lowest byte first.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[16 + i], static_cast<uint8_t>(hash >> (8 * i)));
  // The top byte is widened before its shift, since a value of 0x80 or more shifted by 24 does not
  // fit an int.
  uint32_t time =
      bytes[24] | bytes[25] << 8 | bytes[26] << 16 | static_cast<uint32_t>(bytes[27]) << 24;
  // Still the time of the first Add; the repeat at kT0 + 5 did not refresh it.
  EXPECT_EQ(time, static_cast<uint32_t>(kT0));
  EXPECT_EQ(bytes[28], 1);  // kind: Message-ID

  DupeHistory again;
  ASSERT_TRUE(again.Open(dir.path(), kT0 + 60, 30 * kDay));
  EXPECT_TRUE(again.Contains(Id("<a@x>")));
  EXPECT_FALSE(again.Contains(Id("<b@x>")));
  EXPECT_EQ(again.size(), 1u);
}

TEST(DupeHistory, KindsAndAreasAreKeptApart) {
  HistoryKey id, msgid, other_area;
  ASSERT_TRUE(MessageIdKey("2:250/1 12345678", &id));
  ASSERT_TRUE(MsgidKey("fido.test", "2:250/1 12345678", &msgid));
  ASSERT_TRUE(MsgidKey("fido.other", "2:250/1 12345678", &other_area));
  // The same text gives different keys as a Message-ID and as a MSGID, and again in another area.
  EXPECT_NE(id.hash, msgid.hash);
  EXPECT_NE(msgid.hash, other_area.hash);
  HistoryKey spaced;
  // Area case is ignored, outer blanks are dropped and a run of blanks inside counts as one.
  ASSERT_TRUE(MsgidKey("FIDO.TEST", " 2:250/1   12345678 ", &spaced));
  EXPECT_EQ(spaced, msgid);
  HistoryKey none;
  // A blank id yields no key; otherwise all messages without an id would pass for duplicates of
  // each other.
  EXPECT_FALSE(MessageIdKey("  ", &none));
  EXPECT_FALSE(MsgidKey("fido.test", "", &none));
}

TEST(DupeHistory, TextKeyIgnoresKludgesSeenByAndLineEnds) {
  struct Case {
    const char* name;
    std::string text;
    bool same;
  } cases[] = {
      {"other SEEN-BY and PATH",
       "Hello\rWorld\r--- t\r * Origin: x (2:250/3)\rSEEN-BY: 250/3 9\r\x01PATH: 250/3 9\r", true},
      {"LF line ends and soft CRs",
       "\x01PID: other\nHel\x8Dlo\nWorld  \n--- t\n * Origin: x (2:250/3)\n", true},
      {"another text", "Hello\rWorld!\r--- t\r * Origin: x (2:250/3)\r", false},
  };
  // The base carries an AREA line that none of the cases has, so a match also shows that this line
  // is left out of the key.
  HistoryKey base = TextKey("fido.test", "Ann", "All", "Hi", "01 Jan 26  10:00:00",
                            "AREA:FIDO.TEST\rHello\rWorld\r--- t\r * Origin: x (2:250/3)\r"
                            "SEEN-BY: 250/1 2\r\x01PATH: 250/1\r");
  for (const Case& c : cases) {
    HistoryKey k = TextKey("fido.test", "Ann", "All", "Hi", "01 Jan 26  10:00:00", c.text);
    EXPECT_EQ(k == base, c.same) << c.name;
  }
  // Same body, other sender: the key covers the header fields too.
  EXPECT_NE(TextKey("fido.test", "Bob", "All", "Hi", "01 Jan 26  10:00:00",
                    "Hello\rWorld\r--- t\r * Origin: x (2:250/3)\r"),
            base);
}

TEST(DupeHistory, FindMsgidTakesTheKludgeLine) {
  // The blank before the CR is trimmed, the one inside the id stays.
  EXPECT_EQ(FindMsgid("\x01PID: x\r\x01MSGID: 2:250/1 abcd1234 \rtext\r"), "2:250/1 abcd1234");
  EXPECT_EQ(FindMsgid("\x01msgid: 1:1/1 1\r"), "1:1/1 1");
  // Without the leading \x01 the line is ordinary text, and the result is empty.
  EXPECT_EQ(FindMsgid("MSGID: not a kludge\r"), "");
}

TEST(DupeHistory, TornLastRecordIsIgnoredAndCutBeforeTheNextAppend) {
  TempDir dir;
  {
    DupeHistory h;
    ASSERT_TRUE(h.Open(dir.path(), kT0, 30 * kDay));
    h.Add(Id("<1@x>"), kT0);
    h.Add(Id("<2@x>"), kT0);
  }
  // A run killed in the middle of its write.
  std::vector<uint8_t> bytes = ReadBytes(dir.File("HISTORY.ZK"));
  // Seven bytes are less than a 16-byte record, so the file is now 16 + 2 * 16 + 7 = 55 bytes
  // long.
  for (int i = 0; i < 7; ++i) bytes.push_back(0xEE);
  WriteBytes(dir.File("HISTORY.ZK"), bytes);
  {
    DupeHistory h;
    ASSERT_TRUE(h.Open(dir.path(), kT0, 30 * kDay));
    EXPECT_TRUE(h.torn());
    EXPECT_EQ(h.size(), 2u);
    EXPECT_TRUE(h.Contains(Id("<2@x>")));
    EXPECT_TRUE(h.Add(Id("<3@x>"), kT0));
  }
  // The tail was cut back to 48 bytes before the third record went in. Appended at 55 instead, it
  // would be off the 16-byte grid and unreadable at the next open.
  EXPECT_EQ(ReadBytes(dir.File("HISTORY.ZK")).size(), 16u + 3 * 16);
  DupeHistory h;
  ASSERT_TRUE(h.Open(dir.path(), kT0, 30 * kDay));
  EXPECT_FALSE(h.torn());
  EXPECT_TRUE(h.Contains(Id("<3@x>")));
  EXPECT_EQ(h.size(), 3u);
}

TEST(DupeHistory, ExpiredAndSurplusRecordsAreDroppedByARewrite) {
  TempDir dir;
  {
    DupeHistory h;
    ASSERT_TRUE(h.Open(dir.path(), kT0, 30 * kDay));
    h.Add(Id("<old@x>"), kT0);
    h.Add(Id("<new@x>"), kT0 + 10 * kDay);
  }
  {
    DupeHistory h;
    // At this time <old@x> is 35 days old, past the limit of 30, and <new@x> is 25.
    ASSERT_TRUE(h.Open(dir.path(), kT0 + 35 * kDay, 30 * kDay));
    EXPECT_EQ(h.dropped(), 1u);
    EXPECT_FALSE(h.Contains(Id("<old@x>")));
    EXPECT_TRUE(h.Contains(Id("<new@x>")));
  }
  // Down from 48 bytes: one expired record out of two is enough for a rewrite.
  EXPECT_EQ(ReadBytes(dir.File("HISTORY.ZK")).size(), 32u);
  EXPECT_FALSE(testing::PathExists(dir.File("HISTORY.$$$")));

  // One expired among many is no longer known, but the file is not
  // copied for it.
  {
    TempDir few;
    {
      DupeHistory h;
      ASSERT_TRUE(h.Open(few.path(), kT0, 30 * kDay));
      h.Add(Id("<gone@x>"), kT0);
      // These nine will be 15 days old at the next open, so only one record in ten has expired.
      for (int i = 0; i < 9; ++i) h.Add(Id("<" + std::to_string(i) + "@few>"), kT0 + 20 * kDay);
    }
    DupeHistory h;
    ASSERT_TRUE(h.Open(few.path(), kT0 + 35 * kDay, 30 * kDay));
    EXPECT_EQ(h.dropped(), 1u);
    EXPECT_FALSE(h.Contains(Id("<gone@x>")));
    EXPECT_TRUE(h.Contains(Id("<8@few>")));
    // All ten records are still in the file, although dropped() counts the expired one and
    // Contains no longer finds it.
    EXPECT_EQ(ReadBytes(few.File("HISTORY.ZK")).size(), 16u + 10 * 16);
    EXPECT_TRUE(h.Add(Id("<new@few>"), kT0 + 35 * kDay));
  }

  // The bound keeps the newest.
  {
    DupeHistory h;
    ASSERT_TRUE(h.Open(dir.path(), kT0 + 35 * kDay, 30 * kDay));
    for (int i = 0; i < 4; ++i) h.Add(Id("<" + std::to_string(i) + "@x>"), kT0 + 35 * kDay);
  }
  DupeHistory h;
  // Five records meet a bound of 3: <new@x> goes as the oldest, then <0@x>, which shares its time
  // with the other three but was added first.
  ASSERT_TRUE(h.Open(dir.path(), kT0 + 35 * kDay, 30 * kDay, 3));
  EXPECT_EQ(h.size(), 3u);
  EXPECT_FALSE(h.Contains(Id("<new@x>")));
  EXPECT_FALSE(h.Contains(Id("<0@x>")));
  EXPECT_TRUE(h.Contains(Id("<3@x>")));
  EXPECT_EQ(ReadBytes(dir.File("HISTORY.ZK")).size(), 16u + 3 * 16);
}

TEST(DupeHistory, AFileOfAnotherLayoutIsLeftAlone) {
  TempDir dir;
  WriteText(dir.File("HISTORY.ZK"), "something else entirely");
  DupeHistory h;
  EXPECT_FALSE(h.Open(dir.path(), kT0, 30 * kDay));
  // False because nothing can be stored, yet the key is remembered in memory, as the next check
  // shows.
  EXPECT_FALSE(h.Add(Id("<a@x>"), kT0));
  EXPECT_TRUE(h.Contains(Id("<a@x>")));  // still known in this run
  EXPECT_EQ(testing::ReadText(dir.File("HISTORY.ZK")), "something else entirely");
}

TEST(DupeHistory, ManyKeysStayFindable) {
  TempDir dir;
  DupeHistory h;
  ASSERT_TRUE(h.Open(dir.path(), kT0, 30 * kDay));
  for (int i = 0; i < 5000; ++i) h.Add(Id("<" + std::to_string(i) + "@many>"), kT0);
  // ASSERT stops at the first lost key instead of reporting thousands.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(h.Contains(Id("<" + std::to_string(i) + "@many>")));
  EXPECT_FALSE(h.Contains(Id("<5000@many>")));
  EXPECT_EQ(h.size(), 5000u);
}

// A kill forgets at most the records held back: a full batch is on disk
// at once, the rest once flushed, and every key is known meanwhile.
TEST(DupeHistory, RecordsAreWrittenByTheBatchOrWhenFlushed) {
  TempDir dir;
  const std::string file = dir.File("HISTORY.ZK");
  DupeHistory h;
  ASSERT_TRUE(h.Open(dir.path(), kT0, 30 * kDay));
  auto key = [](size_t i) { return Id("<" + std::to_string(i) + "@batch>"); };
  // Adds kHistoryBatch - 1 records, one short of a full batch, so the file still holds only its
  // header.
  for (size_t i = 0; i + 1 < kHistoryBatch; ++i) ASSERT_TRUE(h.Add(key(i), kT0));
  EXPECT_EQ(ReadBytes(file).size(), 16u);
  for (size_t i = 0; i + 1 < kHistoryBatch; ++i) EXPECT_TRUE(h.Contains(key(i)));
  ASSERT_TRUE(h.Add(key(kHistoryBatch - 1), kT0));
  EXPECT_EQ(ReadBytes(file).size(), 16u + kHistoryBatch * 16);
  // The first record of the next batch is held back again, so the size does not move.
  ASSERT_TRUE(h.Add(key(kHistoryBatch), kT0));
  EXPECT_EQ(ReadBytes(file).size(), 16u + kHistoryBatch * 16);
  EXPECT_TRUE(h.Flush());
  EXPECT_TRUE(h.Flush());  // nothing held back: nothing written
  std::vector<uint8_t> bytes = ReadBytes(file);
  ASSERT_EQ(bytes.size(), 16u + (kHistoryBatch + 1) * 16);
  uint64_t hash = key(kHistoryBatch).hash;
  // The flushed record must sit directly behind the full batch.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(bytes[16 + kHistoryBatch * 16 + i], static_cast<uint8_t>(hash >> (8 * i)));

  // Opened while `h` is still alive: the flush alone makes the records visible to another reader.
  DupeHistory other;
  ASSERT_TRUE(other.Open(dir.path(), kT0, 30 * kDay));
  EXPECT_EQ(other.size(), kHistoryBatch + 1);
}

TEST(HistorySettings, ExpiryAgeComesFromTheSettingsFile) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    int32_t days;
    bool ok;
  } cases[] = {
      {"no file", nullptr, 30, true},
      {"set", "; how long the gateway remembers a message\r\nExpireDays = 7\r\n", 7, true},
      {"lower case", "expiredays=90\n", 90, true},
      {"not a number", "ExpireDays = soon\n", 30, false},
      {"zero", "ExpireDays = 0\n", 30, false},
      {"unknown name", "KeepDays = 3\n", 30, false},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so that no settings file is left over from the one before.
    TempDir dir;
    if (c.text != nullptr) WriteText(dir.File("HISTORY.CFG"), c.text);
    // Starts at a value no case expects: the loader must set the default of 30 itself, even when
    // it returns false.
    int32_t days = -1;
    std::string problem;
    EXPECT_EQ(LoadHistorySettings(dir.path(), &days, &problem), c.ok) << c.name;
    EXPECT_EQ(days, c.days) << c.name;
  }
}

}  // namespace
}  // namespace zk

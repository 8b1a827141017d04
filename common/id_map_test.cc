/*
 * Checks IdMap against files built by the Record and Header helpers here, which do not share code
 * with the writer, so a change of layout shows as a byte difference. Each test works in temporary
 * directories and passes its own times to Open and Add, so that expiry does not depend on the
 * clock. Most compare the whole file afterwards, which also shows what must not have been written.
 */
#include "common/id_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crc32.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

constexpr int32_t kDay = 86400;
constexpr int32_t kT0 = 1700000000;

// One record from the layout: time, the two lengths, the texts, and the
// CRC-32 of the bytes before it.
std::vector<uint8_t> Record(uint32_t time, const std::string& msgid, const std::string& id) {
  // Eight fixed bytes, the two texts and the four of the check: 33 for a MSGID of 16 and an id of
  // 5.
  ByteFixture f(8 + msgid.size() + id.size() + 4);
  f.U32(0, time).U16(4, static_cast<uint16_t>(msgid.size()));
  f.U16(6, static_cast<uint16_t>(id.size())).Raw(8, msgid).Raw(8 + msgid.size(), id);
  // Computed once all other fields are in place, as it covers everything but its own four bytes.
  uint32_t check = Crc32(f.bytes().data(), f.size() - 4, 0xFFFFFFFF);
  f.U32(f.size() - 4, check);
  return f.bytes();
}

std::vector<uint8_t> Header() {
  ByteFixture f(16);
  f.Raw(0, "ZKIDMAP1");
  return f.bytes();
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(IdMap, WritesTheLayoutByteForByteAndReadsItBack) {
  TempDir dir;
  {
    // Scoped so that this map and its open file are gone before the file is compared and opened
    // again.
    IdMap map;
    ASSERT_TRUE(map.Open(dir.path(), kT0, 30 * kDay));
    EXPECT_FALSE(testing::PathExists(dir.File("IDMAP.ZK")));  // made at the first Add
    EXPECT_TRUE(map.Add("2:250/1  1a2b3c4d", "<long@x>", kT0));
    // Two blanks and one give the same key, so the record keeps kT0 and not kT0 + 5.
    EXPECT_TRUE(map.Add("2:250/1 1a2b3c4d", "<long@x>", kT0 + 5));  // known: not written again
    EXPECT_TRUE(map.Add("2:250/1 00000002", "<other@x>", kT0 + 9));
  }
  EXPECT_EQ(ReadBytes(dir.File("IDMAP.ZK")),
            Join({Header(), Record(kT0, "2:250/1 1a2b3c4d", "<long@x>"),
                  Record(kT0 + 9, "2:250/1 00000002", "<other@x>")}));
  IdMap again;
  ASSERT_TRUE(again.Open(dir.path(), kT0 + 10, 30 * kDay));
  // Find normalizes its argument as Add does, so leading, trailing and repeated blanks do not
  // matter.
  EXPECT_EQ(again.Find(" 2:250/1   1a2b3c4d "), "<long@x>");
  EXPECT_EQ(again.Find("2:250/1 00000002"), "<other@x>");
  EXPECT_EQ(again.Find("2:250/1 00000003"), "");
}

TEST(IdMap, ATornOrDamagedTailIsIgnoredAndCutBeforeTheNextAppend) {
  auto good = Record(kT0, "2:250/1 00000001", "<a@x>");
  auto next = Record(kT0, "2:250/1 00000002", "<b@x>");
  auto damaged = next;
  // Byte 10 lies in the MSGID, which starts at 8: the lengths stay right and only the check can
  // tell.
  damaged[10] ^= 1;
  // The fixed part and three bytes of the MSGID: the lengths can be read, but the record ends
  // before they are satisfied.
  std::vector<uint8_t> torn(next.begin(), next.begin() + 11);
  for (const auto& tail : {torn, damaged}) {
    TempDir dir;
    WriteBytes(dir.File("IDMAP.ZK"), Join({Header(), good, tail}));
    IdMap map;
    ASSERT_TRUE(map.Open(dir.path(), kT0, 30 * kDay));
    EXPECT_TRUE(map.torn());
    EXPECT_EQ(map.Find("2:250/1 00000001"), "<a@x>");
    EXPECT_EQ(map.Find("2:250/1 00000002"), "");
    ASSERT_TRUE(map.Add("2:250/1 00000003", "<c@x>", kT0));
    // The new record follows the good one directly, with nothing of the tail between them.
    EXPECT_EQ(ReadBytes(dir.File("IDMAP.ZK")),
              Join({Header(), good, Record(kT0, "2:250/1 00000003", "<c@x>")}));
  }
}

TEST(IdMap, ExpiresWithTheAgeAndKeepsItsBound) {
  TempDir dir;
  auto old = Record(kT0 - 31 * kDay, "2:250/1 00000001", "<old@x>");
  auto fresh = Record(kT0 - kDay, "2:250/1 00000002", "<new@x>");
  WriteBytes(dir.File("IDMAP.ZK"), Join({Header(), old, fresh}));
  {
    IdMap map;
    ASSERT_TRUE(map.Open(dir.path(), kT0, 30 * kDay));
    // 31 days is past the limit of 30. One of two records is more than an eighth, so Open itself
    // rewrites the file compared below.
    EXPECT_EQ(map.dropped(), 1u);
    EXPECT_EQ(map.Find("2:250/1 00000001"), "");
    EXPECT_EQ(map.Find("2:250/1 00000002"), "<new@x>");
  }
  EXPECT_EQ(ReadBytes(dir.File("IDMAP.ZK")), Join({Header(), fresh}));

  // Beyond the bound the oldest go first.
  std::vector<uint8_t> bytes = Header();
  for (int i = 0; i < 5; ++i) {
    auto r =
        Record(kT0 + i, "2:250/1 0000000" + std::to_string(i), "<" + std::to_string(i) + "@x>");
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  WriteBytes(dir.File("IDMAP.ZK"), bytes);
  IdMap bounded;
  // All five are within the age, so only the bound of 3 applies: 0 and 1 go, 2 to 4 stay.
  ASSERT_TRUE(bounded.Open(dir.path(), kT0 + 10, 30 * kDay, 3));
  EXPECT_EQ(bounded.size(), 3u);
  EXPECT_EQ(bounded.Find("2:250/1 00000001"), "");
  EXPECT_EQ(bounded.Find("2:250/1 00000002"), "<2@x>");
  EXPECT_EQ(bounded.Find("2:250/1 00000004"), "<4@x>");
}

TEST(IdMap, AFileOfAnotherLayoutIsNeitherReadNorOverwritten) {
  TempDir dir;
  // Sixteen bytes, as long as a real header, so it is refused for its content and not for its
  // size.
  std::vector<uint8_t> foreign = {'Z', 'K', 'H', 'I', 'S', 'T', '1', '\n', 16, 0, 0, 0, 0, 0, 0, 0};
  WriteBytes(dir.File("IDMAP.ZK"), foreign);
  IdMap map;
  EXPECT_FALSE(map.Open(dir.path(), kT0, 30 * kDay));
  // False because the file was not accepted, yet the pair enters the map first, as the next line
  // shows.
  EXPECT_FALSE(map.Add("2:250/1 1", "<a@x>", kT0));
  EXPECT_EQ(map.Find("2:250/1 1"), "<a@x>");  // known within the run
  EXPECT_EQ(ReadBytes(dir.File("IDMAP.ZK")), foreign);
}

}  // namespace
}  // namespace zk

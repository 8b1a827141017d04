/*
 * Drives the part store through its public calls and judges it by return values and by the files
 * on disk. Reading the kludge and naming a set are plain string checks, while the last two tests
 * run a SplitStore in a temporary directory. The clock is real: a file becomes old by having its
 * times set back, and ReleaseExpired is then called with the current time. Names such as <set>.001
 * and <set>.REL are spelled out here, so a new naming scheme in the store has to be followed in
 * these tests.
 */
#include "gateway/sources/split_parts.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

TEST(SplitParts, ReadsTheKludgeInItsFixedColumnsAndLooser) {
  // Rows with ok false leave the mark empty, and the loop skips comparing it: after a refusal only
  // the return value counts.
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    SplitMark mark;
  } cases[] = {
      {"fixed columns",
       "\x01SPLIT: 30 Mar 90 11:12:34 @494/4       123   02/03 +++++++++++\rHi\r",
       true,
       {"30 Mar 90 11:12:34 @494/4 123", 2, 3}},
      {"single blanks, lower case, no plus signs",
       "AREA:X\r\x01split: 1 Jan 26 00:00:00 @1/2 7 1/2\r",
       true,
       {"1 Jan 26 00:00:00 @1/2 7", 1, 2}},
      {"part beyond the count", "\x01SPLIT: 30 Mar 90 11:12:34 @494/4 123 04/03\r", false, {}},
      {"part 0", "\x01SPLIT: 30 Mar 90 11:12:34 @494/4 123 00/03\r", false, {}},
      {"too many parts", "\x01SPLIT: 30 Mar 90 11:12:34 @494/4 123 01/100\r", false, {}},
      {"no address", "\x01SPLIT: 30 Mar 90 11:12:34 494/4 123 01/03\r", false, {}},
      {"nothing after the address", "\x01SPLIT: 30 Mar 90 @494/4 123\r", false, {}},
      {"not a kludge line", "SPLIT: 30 Mar 90 11:12:34 @494/4 123 01/03\r", false, {}},
      {"none", "Hello\r", false, {}},
  };
  for (const Case& c : cases) {
    SplitMark m;
    ASSERT_EQ(ReadSplitMark(c.text, &m), c.ok) << c.name;
    if (!c.ok) continue;
    // The id is compared in its normalised form: in the first row the run of blanks before 123
    // shrinks to one and the plus signs are dropped, while 02/03 reads as part 2 of 3.
    EXPECT_EQ(m.id, c.mark.id) << c.name;
    EXPECT_EQ(m.part, c.mark.part) << c.name;
    EXPECT_EQ(m.total, c.mark.total) << c.name;
  }
}

TEST(SplitParts, SetsDependOnSenderAreaAndId) {
  std::string a = SplitStore::SetName("2:250/10", "Nina", "COMP.LANG.C", "1 Jan 26 @1/2 7");
  EXPECT_EQ(a.size(), 16u);
  // The area's case must not matter, or parts whose area is spelled differently would never meet
  // in one set.
  EXPECT_EQ(a, SplitStore::SetName("2:250/10", "Nina", "comp.lang.c", "1 Jan 26 @1/2 7"));
  // Each of these differs from the first call in exactly one argument, so a name that ignored any
  // of the four would be caught.
  for (const std::string& other :
       {SplitStore::SetName("2:250/11", "Nina", "COMP.LANG.C", "1 Jan 26 @1/2 7"),
        SplitStore::SetName("2:250/10", "Nino", "COMP.LANG.C", "1 Jan 26 @1/2 7"),
        SplitStore::SetName("2:250/10", "Nina", "COMP.LANG.D", "1 Jan 26 @1/2 7"),
        SplitStore::SetName("2:250/10", "Nina", "COMP.LANG.C", "1 Jan 26 @1/2 8")})
    EXPECT_NE(a, other);
}

void SetAge(const std::string& path, int64_t seconds_ago) {
  struct utimbuf t {};
  // ASSERT_EQ leaves only this helper when it fails; the calling test goes on.
  t.actime = t.modtime = static_cast<time_t>(time(nullptr) - seconds_ago);
  ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

TEST(SplitParts, KeepsPartsUntilTheSetIsCompleteAndReleasesOldSets) {
  TempDir dir;
  std::string inbound = dir.File("in");
  MakePath(inbound);
  SplitStore store(dir.File("SPLIT"));
  const std::string set = "0123456789ABCDEF", late = "FEDCBA9876543210";
  // Part 2 is kept before part 1, so the order of the paths checked below cannot come from the
  // order of arrival.
  ASSERT_TRUE(store.Keep(set, 2, "two"));
  ASSERT_TRUE(store.Keep(late, 1, "late one"));
  std::vector<std::string> paths;
  EXPECT_FALSE(store.Parts(set, 2, &paths));
  ASSERT_TRUE(store.Keep(set, 1, "one"));
  ASSERT_TRUE(store.Parts(set, 2, &paths));
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(ReadText(paths[0]), "one");
  EXPECT_EQ(ReadText(paths[1]), "two");

  // Nothing is old yet.
  std::vector<std::string> lines;
  auto log = [&](char, std::string_view text) { lines.emplace_back(text); };
  EXPECT_EQ(store.ReleaseExpired(inbound, static_cast<int32_t>(time(nullptr)), 7 * 86400,
                                 30 * 86400, log),
            0);
  store.Remove(set, 2);
  EXPECT_FALSE(PathExists(paths[0]));
  EXPECT_FALSE(PathExists(paths[1]));

  // A week later the incomplete set goes to the inbound as a packet.
  SetAge(dir.File("SPLIT/" + late + ".001"), 8 * 86400);
  // Eight days are 691200 seconds, past the wait of 604800, so the one part left is released.
  EXPECT_EQ(store.ReleaseExpired(inbound, static_cast<int32_t>(time(nullptr)), 7 * 86400,
                                 30 * 86400, log),
            1);
  // The list is shared by both calls, so one line also proves that the first call logged nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("still incomplete after 7 days"), std::string::npos) << lines[0];
  EXPECT_TRUE(store.Released(late));
  EXPECT_FALSE(PathExists(dir.File("SPLIT/" + late + ".001")));
  std::vector<std::string> packets = FindFiles(AddBackslash(inbound) + "*.PKT");
  ASSERT_EQ(packets.size(), 1u);
  // S, the first four digits of the set and the part in three digits: FEDC and 1 give SFEDC001.
  EXPECT_EQ(packets[0].substr(packets[0].rfind('/') + 1), "SFEDC001.PKT");
  EXPECT_EQ(ReadText(packets[0]), "late one");

  // A part of a released set is not kept by the caller; the marker goes
  // after the history's age.
  SetAge(dir.File("SPLIT/" + late + ".REL"), 31 * 86400);
  store.ReleaseExpired(inbound, static_cast<int32_t>(time(nullptr)), 7 * 86400, 30 * 86400, log);
  EXPECT_FALSE(store.Released(late));
}

TEST(SplitParts, AReleasedPartTakesAFreeName) {
  TempDir dir;
  std::string inbound = dir.File("in");
  MakePath(inbound);
  WriteText(dir.File("in/S0123001.PKT"), "someone else's");
  SplitStore store(dir.File("SPLIT"));
  ASSERT_TRUE(store.Keep("0123456789ABCDEF", 1, "part"));
  // S0123001.PKT is taken by a waiting packet that must not be overwritten, so the part moves
  // under R instead and the release still succeeds.
  EXPECT_TRUE(store.Release("0123456789ABCDEF", inbound));
  EXPECT_EQ(ReadText(dir.File("in/S0123001.PKT")), "someone else's");
  EXPECT_EQ(ReadText(dir.File("in/R0123001.PKT")), "part");
}

}  // namespace
}  // namespace zk

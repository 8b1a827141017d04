// The newsgroup editor headless, on the sample gateway's two groups
// (comp.lang.c and zelkora.general, stored in dir/jam/, linked to the host,
// the local system and downlink 1).
#include "setup/newsgroup_editor.h"

#include <gtest/gtest.h>

#include "common/bits.h"
#include "common/files.h"
#include "setup/setup_program.h"
#include "setup/setup_test_util.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadBytes;
using testing::RowOf;
using testing::SnapshotBackend;

class NewsgroupEditorTest : public ::testing::Test {
 protected:
  NewsgroupEditorTest() : ok_(testing::WriteSampleGateway(dir_.path())), in_(dir_.path()) {
    LoadSession(session_, dir_.path(), 0);
  }
  // NEWSLIST.ZK as (name, AreaFlags) pairs.
  std::vector<std::pair<std::string, int>> List() {
    std::vector<uint8_t> b = ReadBytes("NEWSLIST.ZK");
    std::vector<std::pair<std::string, int>> out;
    for (size_t at = 0; at + 62 <= b.size(); at += 62)
      out.emplace_back(std::string(b.begin() + at + 1, b.begin() + at + 1 + b[at]), b[at + 61]);
    return out;
  }

  testing::TempDir dir_;
  bool ok_;
  testing::ScopedChdir in_;
  SnapshotBackend backend_;
  Screen screen_{backend_};
  SetupSession session_{screen_};
};

TEST_F(NewsgroupEditorTest, RoundTripWithoutChangesWritesNothing) {
  ASSERT_TRUE(ok_);
  std::vector<uint8_t> news = ReadBytes("NEWS.ZK"), list = ReadBytes("NEWSLIST.ZK");
  size_t shown = backend_.Mark();
  backend_.Keys({kKeyEnter});
  size_t form = backend_.Mark();
  backend_.Keys({kKeyEsc, kKeyDown, kKeyEnter, kKeyEsc, kKeyEsc});
  EditNewsgroups(session_);
  EXPECT_FALSE(session_.news_changed);
  EXPECT_EQ(ReadBytes("NEWS.ZK"), news);
  EXPECT_EQ(ReadBytes("NEWSLIST.ZK"), list);
  // Frame (6, 6)-(76, 23), margin 1.
  const ScreenMemory& m = backend_.At(shown);
  EXPECT_NE(RowOf(m, 6, 6, 76).find(" Newsgroups (Debug: 2000 supported) "), std::string::npos);
  EXPECT_EQ(RowOf(m, 8, 7, 73), "  comp.lang.c" + std::string(50, ' ') +
                                    "\xFA\xFA"
                                    "F"
                                    "U");
  EXPECT_EQ(RowOf(m, 9, 7, 24), "  zelkora.general ");
  // Frame (2, 12)-(61, 19).
  const ScreenMemory& f = backend_.At(form);
  EXPECT_EQ(RowOf(f, 14, 5, 34), "Name   comp.lang.c            ");
  EXPECT_EQ(RowOf(f, 15, 5, 12 + dir_.path().size() + 12),
            "Path   " + dir_.path() + "/jam/COMPLANC");
  EXPECT_EQ(RowOf(f, 16, 5, 22), "Group  A - General");
  EXPECT_EQ(RowOf(f, 17, 5, 10), "Links ");
}

TEST_F(NewsgroupEditorTest, NewGroupSortsFirstAndSharesItsDirectory) {
  ASSERT_TRUE(ok_);
  backend_.Key(kKeyIns);
  backend_.Edit("alt.test");
  backend_.Key(kKeyDown);
  backend_.Edit(dir_.path() + "/jam/ALTTEST");
  backend_.Keys({kKeyEsc, kKeyEsc});
  EditNewsgroups(session_);
  EXPECT_TRUE(session_.news_changed);
  auto list = List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].first, "alt.test");
  EXPECT_EQ(list[0].second, kAreaHost);  // stored locally, host linked, no downlink
  EXPECT_EQ(list[1].first, "comp.lang.c");
  // NEWS.ZK: header 5, one directory (41), 200 reserved, 3 checksums, 3
  // link sets, 3 group records.
  std::vector<uint8_t> n = ReadBytes("NEWS.ZK");
  ASSERT_EQ(n.size(), 5u + 41 + 200 + 3 * (4 + 13 + 10));
  EXPECT_EQ(n[2], 3);
  EXPECT_EQ(n[4], 1);  // the directory is shared, not added again
  const size_t crcs = 5 + 41 + 200, links = crcs + 12, records = links + 39;
  EXPECT_EQ(GetU32LE(n, crcs), NameCrc("alt.test"));
  EXPECT_EQ(n[links + 12], (1 << 5) | (1 << 7));  // bits 101 and 103
  EXPECT_EQ(n[links + 0], 0);                     // no downlink
  EXPECT_EQ(n[links + 13], 1 << 1);               // comp.lang.c moved with its links
  EXPECT_EQ(std::string(n.begin() + records, n.begin() + records + 8), std::string("ALTTEST\0", 8));
  EXPECT_EQ(n[records + 8], 1);  // PathIndex
  EXPECT_EQ(std::string(n.begin() + records + 10, n.begin() + records + 18), "COMPLANC");
}

TEST_F(NewsgroupEditorTest, PathsThatDoNotFitAreRefusedNotCut) {
  ASSERT_TRUE(ok_);
  backend_.Key(kKeyIns);
  backend_.Edit("alt.test");
  backend_.Key(kKeyDown);
  backend_.Edit(dir_.path() + "/jam/LONGNAME10");
  backend_.Key(kKeyEsc);
  size_t refused = backend_.Mark();
  backend_.Key(kKeyEnter);  // the message
  // The form comes back with the cursor on the path.
  const std::string long_dir = "/" + std::string(40, 'd') + "/";
  backend_.Edit(long_dir + "BASE");
  backend_.Key(kKeyEsc);
  size_t refused_dir = backend_.Mark();
  backend_.Key(kKeyEnter);
  backend_.Edit("/news/comp/LANGC");
  backend_.Keys({kKeyEsc, kKeyEsc});
  EditNewsgroups(session_);
  EXPECT_NE(RowOf(backend_.At(refused), 11, 1, 80).find("at most 8 characters"), std::string::npos);
  EXPECT_NE(RowOf(backend_.At(refused_dir), 11, 1, 80).find("at most 40 characters"),
            std::string::npos);
  ASSERT_EQ(session_.news->directories.size(), 2u);
  EXPECT_EQ(session_.news->directories[1].path, "/news/comp/");
  EXPECT_EQ(session_.last_group_path, "/news/comp/");
  const NewsGroup& g = session_.news->group(1);
  EXPECT_EQ(g.record.file_name, "LANGC");
  EXPECT_EQ(g.record.path_index, 2);
  EXPECT_EQ(g.record.Encode()[5], 0);  // zero bytes after the name
}

TEST_F(NewsgroupEditorTest, RenamesDeletionsAndInactiveGroups) {
  ASSERT_TRUE(ok_);
  // Rename zelkora.general to comp.lang.c: refused while that is active,
  // and the form stays until the name is changed.
  backend_.Keys({kKeyDown, kKeyEnter});
  backend_.Edit("comp.lang.c");
  backend_.Key(kKeyEsc);
  size_t refused = backend_.Mark();
  backend_.Key(kKeyEnter);
  backend_.Edit("zelkora.general");
  backend_.Keys({kKeyEsc, kKeyEsc});
  EditNewsgroups(session_);
  EXPECT_NE(RowOf(backend_.At(refused), 11, 1, 80).find("Newsgroup name already exists"),
            std::string::npos);
  EXPECT_EQ(FindNewsGroup(*session_.news, "comp.lang.c"), 1);
  EXPECT_EQ(FindNewsGroup(*session_.news, "zelkora.general"), 2);

  // Del twice restores the group with its checksum recomputed; Del once
  // makes it inactive, and then its name may be taken.
  *session_.news = NewsGroupTable();
  LoadSession(session_, dir_.path(), 0);
  backend_.Keys({kKeyDel, kKeyDel, kKeyDown, kKeyDel, kKeyUp, kKeyEnter});
  backend_.Edit("zelkora.general");
  backend_.Keys({kKeyEsc, kKeyEsc});
  EditNewsgroups(session_);
  // Equal names: the line with "I" sorts before the middle dot.
  auto list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, "zelkora.general");
  EXPECT_EQ(list[0].second & kAreaInactive, kAreaInactive);
  EXPECT_EQ(list[1].first, "zelkora.general");
  EXPECT_EQ(list[1].second & kAreaInactive, 0);
  EXPECT_EQ(session_.news->group(1).name_crc, kInactiveNameCrc);
  EXPECT_EQ(session_.news->group(2).name_crc, NameCrc("zelkora.general"));

  // Clearing the name of an existing group leaves an inactive <deleted>
  // entry; clearing a new group's name drops it.
  backend_.Keys({kKeyEnter, kKeyEnter, kKeyEnd, kKeyBackspace});
  for (int i = 0; i < 20; ++i) backend_.Key(kKeyBackspace);
  backend_.Keys({kKeyEnter, kKeyEsc});
  backend_.Keys({kKeyIns, kKeyEsc, kKeyEsc});
  EditNewsgroups(session_);
  list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, "<deleted>");
  EXPECT_EQ(list[0].second, kAreaInactive);
}

TEST_F(NewsgroupEditorTest, GroupLetterListAndLinks) {
  ASSERT_TRUE(ok_);
  session_.config->group_name(3) = "Computers";
  backend_.Keys({kKeyEnter, kKeyDown, kKeyDown, kKeyEnter});  // comp.lang.c: Group
  size_t letters = backend_.Mark();
  backend_.Keys({KeyForChar('c'), kKeyEnter});
  backend_.Keys({kKeyDown, kKeyEnter});                      // Links: the Sites check list
  backend_.Keys({kKeyEnter, kKeyDown, kKeyEnter, kKeyEsc});  // local off, host off
  size_t rebuilt = backend_.Mark();
  backend_.Keys({kKeyEsc, kKeyEsc});
  EditNewsgroups(session_);
  // Frame (50, 8)-(79, 21).
  const ScreenMemory& m = backend_.At(letters);
  EXPECT_NE(RowOf(m, 8, 50, 79).find(" Group "), std::string::npos);
  EXPECT_EQ(RowOf(m, 10, 51, 63), "  A - General");
  EXPECT_EQ(RowOf(m, 12, 51, 65), "  C - Computers");
  // Not stored locally any more: the path is not asked for.
  const ScreenMemory& r = backend_.At(rebuilt);
  EXPECT_EQ(RowOf(r, 15, 5, 15), "Path   n/a ");
  EXPECT_EQ(RowOf(r, 16, 5, 24), "Group  C - Computers");
  const NewsGroup& g = session_.news->group(1);
  EXPECT_EQ(g.record.letter, 3);
  EXPECT_FALSE(TestBit(kLinkLocalBit, g.links));
  EXPECT_FALSE(TestBit(kLinkHostBit, g.links));
  EXPECT_TRUE(TestBit(1, g.links));
  auto list = List();
  EXPECT_EQ(list[0].second, kAreaNoLocal | kAreaLinked);
}

}  // namespace
}  // namespace zk

#include "setup/maillist_editor.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "setup/setup_test_util.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadBytes;
using testing::RowOf;
using testing::SnapshotBackend;

class MailListEditorTest : public ::testing::Test {
 protected:
  MailListEditorTest() : in_(dir_.path()) {
    ApplyConfigDefaults(session_.config.get(), dir_.path(), 0);
    session_.config->identity.domains[0] = "zelkora.example.org";
  }
  static std::string PStr(const std::vector<uint8_t>& b, size_t off) {
    return std::string(b.begin() + off + 1, b.begin() + off + 1 + b[off]);
  }

  testing::TempDir dir_;
  testing::ScopedChdir in_;
  SnapshotBackend backend_;
  Screen screen_{backend_};
  SetupSession session_{screen_};
};

TEST_F(MailListEditorTest, HostedListWithSubscribers) {
  backend_.Key(kKeyIns);
  backend_.Edit("Zelkora users");
  backend_.Key(kKeyDown);
  backend_.Edit("users@zelkora.example.org");
  // Down goes by the rows of the form: Send replies to, Entry type.
  backend_.Keys({kKeyDown, kKeyDown, kKeyEnter});  // Entry type: Hosting (rebuilt)
  size_t hosting = backend_.Mark();
  backend_.Key(kKeyDown);  // Filename
  backend_.Edit("users");
  backend_.Keys({kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // Notification: Subscribe
  backend_.Keys({kKeyDown, kKeyEnter});                      // Subscribers
  // Ins opens the " User " form already editing; Esc closes it.
  backend_.Key(kKeyIns);
  backend_.Type("sam@example.com");
  backend_.Keys({kKeyEnter, kKeyEsc});
  backend_.Key(kKeyIns);
  backend_.Type("uli@example.com");
  backend_.Keys({kKeyEnter, kKeyEsc});
  backend_.Keys({kKeyEsc, KeyForChar('y')});  // save the users
  backend_.Keys({kKeyEsc});                   // the list form
  size_t listed = backend_.Mark();
  backend_.Keys({kKeyEsc, KeyForChar('y')});  // save the lists
  ListMailingLists(session_);
  // Frame (7, 6)-(74, 22).
  const ScreenMemory& m = backend_.At(hosting);
  EXPECT_EQ(RowOf(m, 8, 10, 26), "Description      ");
  EXPECT_EQ(RowOf(m, 10, 10, 26), "Header address   ");
  EXPECT_EQ(RowOf(m, 12, 10, 33), "Entry type       Hosting");
  EXPECT_EQ(RowOf(m, 13, 11, 27), "\xC3 Filename       ");
  EXPECT_EQ(RowOf(m, 15, 13, 54), "Errors-To     postmaster@zelkora.example.o");
  EXPECT_EQ(RowOf(m, 17, 11, 45), "\xC0 Subscribers   0 connected users  ");
  EXPECT_EQ(RowOf(backend_.At(listed), 8, 5, 76).substr(0, 70),
            "  users@zelkora.example.org           Zelkora users                  2");
  std::vector<uint8_t> lists = ReadBytes("MAILLIST.ZK");
  ASSERT_EQ(lists.size(), 341u);
  EXPECT_EQ(PStr(lists, 0), "users@zelkora.example.org");
  EXPECT_EQ(PStr(lists, 130), "postmaster@zelkora.example.org");
  EXPECT_EQ(PStr(lists, 330), "USERS");
  EXPECT_EQ(lists[339], 1 | 2 | 4 | 8);
  EXPECT_EQ(lists[340], 0);
  std::vector<uint8_t> index = ReadBytes("MAILIDX.ZK");
  ASSERT_EQ(index.size(), 61u);
  EXPECT_EQ(PStr(index, 0), "Zelkora users");
  std::vector<uint8_t> users = ReadBytes("USERS.ML");
  ASSERT_EQ(users.size(), 2u * 65);
  EXPECT_EQ(PStr(users, 0), "sam@example.com");
  EXPECT_EQ(PStr(users, 65), "uli@example.com");
  EXPECT_FALSE(FileExists("USERS.ML$"));
}

TEST_F(MailListEditorTest, MissingEntriesReopenTheFormWhereTheyAre) {
  MailingListTable t;
  t.count = 1;
  t.lists[0].trigger = "list@x";
  backend_.Key(kKeyEsc);  // no description: back on field 1
  size_t second = backend_.Mark();
  backend_.Edit("A list");
  backend_.Key(kKeyEsc);  // Capture without "Send replies to": field 5
  size_t third = backend_.Mark();
  backend_.Edit("replies@x");
  backend_.Key(kKeyEsc);
  EXPECT_TRUE(EditMailingList(session_, &t, 0));
  // Frame (7, 6)-(74, 22): the current label is in colour 14.
  EXPECT_EQ(testing::AttrOf(backend_.At(second), 10, 8), 14);  // Description
  EXPECT_EQ(testing::AttrOf(backend_.At(third), 10, 10), 14);  // Send replies to
  EXPECT_EQ(RowOf(backend_.At(third), 13, 13, 29), "Filename      n/a");
  EXPECT_EQ(t.lists[0].list_flags, 6);
  // Both trigger and description empty: false.
  MailingListTable empty;
  empty.count = 1;
  backend_.Key(kKeyEsc);
  EXPECT_FALSE(EditMailingList(session_, &empty, 0));
}

TEST_F(MailListEditorTest, UnusedSubscriberFilesAndDeletion) {
  MailingListTable t;
  t.count = 2;
  t.lists[0].trigger = "a@x";
  t.lists[0].file_name = "AAA";
  t.lists[0].list_flags = 7;
  t.lists[1].trigger = "b@x";
  t.descriptions[0].text = "first";
  t.descriptions[1].text = "second";
  SaveMailingLists(t);
  testing::WriteBytes("aaa.ml", {});
  testing::WriteBytes("OLD.ML", {});
  testing::WriteBytes("KEEP.ML", {});
  // Delete list 1; then the unused files come in name order: KEEP (Enter:
  // no), OLD (yes), aaa (yes); then the lists are saved.
  backend_.Keys({kKeyDel, kKeyEsc, kKeyEnter, KeyForChar('y'), KeyForChar('y'), KeyForChar('y')});
  ListMailingLists(session_);
  EXPECT_FALSE(FileExists("aaa.ml"));
  EXPECT_TRUE(FileExists("KEEP.ML"));
  EXPECT_FALSE(FileExists("OLD.ML"));
  std::vector<uint8_t> lists = ReadBytes("MAILLIST.ZK");
  ASSERT_EQ(lists.size(), 341u);
  EXPECT_EQ(PStr(lists, 0), "b@x");
  EXPECT_EQ(PStr(ReadBytes("MAILIDX.ZK"), 0), "second");
}

}  // namespace
}  // namespace zk

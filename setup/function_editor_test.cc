/*
 * Runs the function list and form from a script of keys and compares the resulting records, their
 * encoded bytes and pictures of the screen. The whole script, including its marks, is queued
 * before the editor is called, and the pictures are read after it has returned. A script has to
 * close each window it opened, from the innermost outwards. Type changes are counted in Enters
 * from Disable, so the tests depend on the order of the toggle list.
 */
#include "setup/function_editor.h"

#include <gtest/gtest.h>

#include "common/bits.h"
#include "setup/setup_test_util.h"

namespace zk {
namespace {

using testing::RowOf;
using testing::SnapshotBackend;

class FunctionEditorTest : public ::testing::Test {
 protected:
  FunctionEditorTest() {
    ApplyConfigDefaults(session_.config.get(), "/gw/", 0);  // qualification in force
    session_.config->identity.uucp_name = "zelkora";
    session_.config->uucp_host_name = "uuhost";
    // Downlinks are numbered from 1, unlike the function records.
    DownlinkTable& d = *session_.downlinks;
    d.count = 2;
    d[1].identity.uucp_name = "nina";
    d[2].identity.uucp_name = "uusite";
  }
  // Sets the type with `steps` Enters on the Type toggle (the form is
  // rebuilt after each).
  static void Type(SnapshotBackend& b, int steps) {
    // Starting at Disable, n Enters reach type number n.
    for (int i = 0; i < steps; ++i) b.Key(kKeyEnter);
  }

  // The order matters: the screen is built on the backend and the session on the screen.
  SnapshotBackend backend_;
  Screen screen_{backend_};
  SetupSession session_{screen_};
};

TEST_F(FunctionEditorTest, InsertReplyWithFileNameAndSites) {
  backend_.Key(kKeyIns);
  Type(backend_, 2);  // Disable -> Bounce -> Reply
  // Marks a place in the key script; At returns the screen as it was at that point.
  size_t reply = backend_.Mark();
  backend_.Key(kKeyDown);
  // Typed with capitals and a trailing blank; the record must hold it in lower case and trimmed.
  backend_.Edit("Info@Zelkora.Example.Org ");
  backend_.Key(kKeyDown);
  backend_.Edit("INFO.TXT");
  backend_.Keys({kKeyDown, kKeyEnter});  // Option: quote
  backend_.Keys({kKeyDown, kKeyEnter});  // Option: mailer-daemon
  backend_.Keys({kKeyDown, kKeyEnter});  // Systems: All -> Selected (rebuilt)
  size_t selected = backend_.Mark();
  // Define exists only now that Systems is Selected, and lies to the right on the same row.
  backend_.Keys({kKeyRight, kKeyEnter});  // Define
  size_t sites = backend_.Mark();
  // The sites stand in the order zelkora, uuhost, nina, uusite: one Down reaches the host, two
  // more reach uusite.
  backend_.Keys({kKeyDown, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter});  // host, uusite
  size_t marked = backend_.Mark();
  backend_.Key(kKeyEsc);
  // The Esc before closed the sites; these two close the form and then the list.
  backend_.Keys({kKeyEsc, kKeyEsc});
  EditModifier(session_);
  ASSERT_EQ(session_.functions->count, 1);
  auto image = session_.functions->records[0].Encode();
  // Trigger at 0, Argument at 65, type 130, options 131, qualification 132,
  // downlinks 134.
  EXPECT_EQ(std::string(image.begin() + 1, image.begin() + 1 + image[0]),
            "info@zelkora.example.org");
  EXPECT_EQ(std::string(image.begin() + 66, image.begin() + 66 + image[65]), "INFO.TXT");
  EXPECT_EQ(image[130], kFunctionReply);
  // Both options on: bit 0 for quoting, bit 1 for the mailer-daemon reply.
  EXPECT_EQ(image[131], 3);
  // The All flag is gone, and Local is not set because zelkora was left unmarked.
  EXPECT_EQ(image[132], kQualifyDefault | kQualifyHost);
  EXPECT_EQ(image[134], 1 << 2);  // downlink 2 only
  // Frame (3, 11)-(59, 23).
  const ScreenMemory& m = backend_.At(reply);
  // Form position (3, 2) inside the frame at (3, 11) is screen column 6, row 13.
  EXPECT_EQ(RowOf(m, 13, 6, 20), "Type      Reply");
  EXPECT_EQ(RowOf(m, 15, 6, 15), "Filename  ");
  EXPECT_EQ(RowOf(m, 16, 6, 25), "Option    Do not quo");
  EXPECT_EQ(RowOf(m, 17, 6, 25), "Option    Reply as \"");
  EXPECT_EQ(RowOf(m, 19, 6, 27), "Downlink qualification");
  EXPECT_EQ(RowOf(m, 20, 7, 20), "\xC3 Systems  All");
  EXPECT_EQ(RowOf(backend_.At(selected), 20, 27, 34), "\x10 Define");
  // Sites: label width 4 + 7 ("zelkora"), frame (55, 8)-(71, 15).
  const ScreenMemory& l = backend_.At(sites);
  EXPECT_NE(RowOf(l, 8, 55, 71).find(" Sites "), std::string::npos);
  EXPECT_EQ(RowOf(l, 15, 55, 55), "\xC0");
  EXPECT_EQ(RowOf(l, 10, 56, 68), "  zelkora    ");
  EXPECT_EQ(RowOf(l, 13, 56, 68), "  uusite     ");
  EXPECT_EQ(RowOf(backend_.At(marked), 11, 56, 68), "  uuhost    \xFE");
  EXPECT_EQ(FunctionLine(session_.functions->records[0]).substr(0, 38),
            "  info@zelkora.example.org   Reply    ");
}

TEST_F(FunctionEditorTest, EmptyArgumentDisablesOnlyWhereOneIsNeeded) {
  struct Case {
    int steps;  // Enters on the Type toggle from Disable
    uint8_t stored;
  } cases[] = {
      {2, kFunctionDisable},  // Reply without a file name
      {3, kFunctionDisable},  // Remap
      {5, kFunctionDisable},  // Run
      {1, kFunctionBounce},   // Bounce keeps its type
      {7, kFunctionKill},     // Kill needs no argument
      {8, kFunctionSave},
  };
  // Each round starts from a blank record and calls the form directly, so one Esc is enough.
  for (const Case& c : cases) {
    FunctionTable& t = *session_.functions;
    t.count = 1;
    t.records[0] = FunctionRecord();
    Type(backend_, c.steps);
    backend_.Key(kKeyDown);
    backend_.Edit("x@y");
    backend_.Key(kKeyEsc);
    // The result depends on the trigger alone: it is true even where the type fell back to
    // Disable.
    EXPECT_TRUE(EditFunction(session_, 0));
    EXPECT_EQ(t.records[0].function_type, c.stored) << c.steps;
  }
  // No trigger: false, and the list drops a new record.
  backend_.Keys({kKeyIns, kKeyEsc, kKeyEsc});
  session_.functions->count = 0;
  EditModifier(session_);
  EXPECT_EQ(session_.functions->count, 0);
}

TEST_F(FunctionEditorTest, DeleteMovesTheLaterOnesUp) {
  FunctionTable& t = *session_.functions;
  t.count = 3;
  t.records[0].trigger = "a";
  t.records[1].trigger = "b";
  t.records[2].trigger = "c";
  // Down selects the second line, so "b" is deleted and "c" moves into its slot.
  backend_.Keys({kKeyDown, kKeyDel, kKeyEsc});
  EditModifier(session_);
  ASSERT_EQ(t.count, 2);
  EXPECT_EQ(t.records[1].trigger, "c");
  // The checksum must equal that of a table that never held "b", so the deletion leaves no trace
  // in it.
  EXPECT_EQ(FunctionsCrc(t), [] {
    FunctionTable e;
    e.count = 2;
    e.records[0].trigger = "a";
    e.records[1].trigger = "c";
    return FunctionsCrc(e);
  }());
}

}  // namespace
}  // namespace zk

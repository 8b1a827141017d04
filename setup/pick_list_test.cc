/*
 * Scripts keys into a headless screen backend, lets Run consume them, and then checks the returned
 * number and the cells and colours left on the screen. Each script has to end with a key that
 * makes Run return. Several tests run the same list repeatedly, so the cursor left by one run is
 * the starting point of the next.
 */
#include "setup/pick_list.h"

#include <gtest/gtest.h>

#include "common/screen_headless.h"
#include "common/text.h"

namespace zk {
namespace {

class PickListTest : public ::testing::Test {
 protected:
  // Declared before screen_, which is built on it and must be destroyed first.
  HeadlessBackend backend_;
  Screen screen_{backend_};

  // A list of `n` lines "  ITEM k" in (10, 5)-(40, 12): four visible rows
  // (margin 1).
  void Fill(PickList& list, int n) {
    list.SetWindow(10, 5, 40, 12, 2, 15, 3, 14);
    list.SetTitle(" Items ", " Ins, Del, Enter ");
    for (int i = 1; i <= n; ++i) list.AddLine("  ITEM " + std::to_string(i));
  }
};

TEST_F(PickListTest, CapacityAndWidthDefaults) {
  PickList zero(screen_, 0, 0), big(screen_, 3000, 500);
  EXPECT_EQ(zero.capacity(), 255);
  EXPECT_EQ(big.capacity(), 2000);
  EXPECT_EQ(big.width(), 160);
  PickList small(screen_, 2, 5);
  small.AddLine("abcdefgh");
  small.AddLine("b");
  small.AddLine("c");  // full: ignored
  EXPECT_EQ(small.line_count(), 2);
  EXPECT_EQ(small.line(1), "abcde");
}

TEST_F(PickListTest, DrawsFrameMarginLinesAndHighlight) {
  PickList list(screen_, 10, 29);
  Fill(list, 2);
  // The two blanks fill columns 11 and 12 and the code takes none, so the R lands in column 13
  // with colour 0x0C, which is 12.
  list.AddLine(std::string("  ") + '\x0C' + "RED");
  backend_.AddKeys({kKeyDown, kKeyEsc});
  EXPECT_EQ(list.Run(), 0);
  EXPECT_NE(screen_.RowText(5, 10, 40).find(" Items "), std::string::npos);
  EXPECT_EQ(screen_.RowText(6, 11, 39), std::string(29, ' '));  // margin row
  EXPECT_EQ(screen_.RowText(7, 11, 20), "  ITEM 1  ");
  EXPECT_EQ(screen_.CellAttr(11, 7), 3);
  EXPECT_EQ(screen_.CellAttr(11, 8), 14);  // current line 2
  EXPECT_EQ(screen_.RowText(9, 11, 16), "  RED ");
  EXPECT_EQ(screen_.CellAttr(13, 9), 12);           // its colour code
  EXPECT_EQ(screen_.RowText(10, 11, 15), "     ");  // beyond the last line
  EXPECT_EQ(list.current(), 2);                     // kept for the next run
}

TEST_F(PickListTest, KeysMoveScrollWrapAndEnd) {
  PickList list(screen_, 20, 29);
  Fill(list, 10);
  struct Case {
    std::vector<KeyCode> keys;
    int result;
    int first_row_item;  // the item shown on the first row
  } cases[] = {
      {{kKeyEnter}, 1, 1},
      {{kKeyUp, kKeyEnter}, 10, 7},   // wrap to the last page
      {{kKeyDown, kKeyEnter}, 1, 1},  // and back to the first
      {{kKeyPgDn, kKeyEnter}, 5, 5},  // a page on
      {{kKeyEnd, kKeyEnter}, 10, 7},
      {{kKeyHome, kKeyDown, kKeyDown, kKeyEnter}, 3, 1},
      {{kKeyEsc}, 0, 1},
  };
  for (const Case& c : cases) {
    for (KeyCode k : c.keys) backend_.AddKey(k);
    EXPECT_EQ(list.Run(), c.result) << c.result;
    // Nine columns are read because "  ITEM 10" needs them; the shorter names are padded to match.
    EXPECT_EQ(screen_.RowText(7, 11, 19), PadText("  ITEM " + std::to_string(c.first_row_item), 9))
        << c.result;
  }
}

TEST_F(PickListTest, InsDelF1AndHotKeysEndWithTheirFlags) {
  PickList list(screen_, 20, 29);
  Fill(list, 3);
  // All four keys belong to one run: with the default options the first three are passed over and
  // Esc ends it.
  backend_.AddKeys({kKeyIns, kKeyDel, kKeyF1, kKeyEsc});
  EXPECT_EQ(list.Run(), 0);  // not allowed: ignored
  PickListOptions o;
  o.ins_del = true;
  o.help = true;
  o.hot_keys = {kKeyF2};
  list.SetOptions(o);
  backend_.AddKeys({kKeyDown, kKeyIns});
  EXPECT_EQ(list.Run(), 2);
  EXPECT_TRUE(list.InsPressed());
  backend_.AddKey(kKeyDel);
  EXPECT_EQ(list.Run(), 2);
  EXPECT_TRUE(list.DelPressed());
  // Each run clears the flags first, so the earlier Ins no longer shows.
  EXPECT_FALSE(list.InsPressed());
  backend_.AddKey(kKeyF1);
  EXPECT_EQ(list.Run(), 2);
  EXPECT_TRUE(list.HelpPressed());
  backend_.AddKey(kKeyF2);
  EXPECT_EQ(list.Run(), -1);
  EXPECT_EQ(list.hot_key(), kKeyF2);
  PickList empty(screen_, 5, 20);
  empty.SetWindow(10, 5, 40, 12, 2, 15, 3, 14);
  backend_.AddKeys({kKeyEnter, kKeyEsc});
  EXPECT_EQ(empty.Run(), 0);  // Enter on no line does nothing
}

TEST_F(PickListTest, TypeAheadSearch) {
  PickList list(screen_, 20, 29);
  list.SetWindow(10, 5, 40, 12, 2, 15, 3, 14);
  for (const char* name : {"  alt.test", "  comp.lang.c", "  comp.os.linux", "  zelkora"})
    list.AddLine(name);
  PickListOptions o;
  o.search = SearchMode::kAppend;
  o.search_length = 6;
  o.search_box_x = 30;
  o.search_box_y = 12;
  list.SetOptions(o);
  backend_.TypeText("comp.o");
  backend_.AddKey(kKeyEnter);
  EXPECT_EQ(list.Run(), 3);
  EXPECT_EQ(screen_.RowText(12, 30, 35), "COMP.O");
  backend_.TypeText("cx");
  backend_.AddKeys({kKeyBackspace, kKeyEnter});  // "C" again: first match
  EXPECT_EQ(list.Run(), 2);
  backend_.TypeText("z a");  // blank clears, then "A"
  backend_.AddKey(kKeyEnter);
  EXPECT_EQ(list.Run(), 1);
  o.search = SearchMode::kSingleLetter;
  list.SetOptions(o);
  backend_.TypeText("cz");
  backend_.AddKey(kKeyEnter);
  EXPECT_EQ(list.Run(), 4);
}

TEST_F(PickListTest, CheckListCyclesStatesAndStoresThem) {
  CheckList check(screen_, 3, 30);
  uint8_t states[3] = {0, 1, 0};
  check.LoadStates(states, 3);
  check.SetLabelWidth(8);
  for (const char* item : {"  local", "  host", "  nina"}) check.AddCheckItem(item);
  // Item 1 goes from 0 to 1, item 2 from 1 to 0, and item 3 gets two Enters. Every Enter ends a
  // run of the inner list, which keeps its cursor for the next.
  backend_.AddKeys({kKeyEnter, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyEnter});
  backend_.AddKey(kKeyEsc);
  check.RunCheckList(40, 8, 71, 14, 3, 14, " Sites ");
  check.StoreStates(states);
  EXPECT_EQ(states[0], 1);
  EXPECT_EQ(states[1], 0);
  EXPECT_EQ(states[2], 0);  // twice: back to state 0
  // The list is closed: the screen under it is back.
  EXPECT_EQ(screen_.RowText(8, 40, 71), std::string(32, ' '));
}

TEST_F(PickListTest, CheckListShowsMarks) {
  CheckList check(screen_, 2, 30);
  check.SetLabelWidth(6);
  check.AddCheckItem("  one");
  check.AddCheckItem("  two");
  check.set_state(2, 1);
  // Without a saved screen, closing the list leaves it visible, so its rows can still be read
  // below.
  check.list().options().save_screen = false;
  backend_.AddKey(kKeyEsc);
  check.RunCheckList(10, 5, 30, 10, 3, 14, " C ");
  EXPECT_EQ(screen_.RowText(7, 11, 18), "  one   ");
  // The label padded to 6 and one blank fill columns 11 to 17, which puts the mark in column 18.
  EXPECT_EQ(screen_.RowText(8, 11, 18), std::string("  two  ") + '\xFE');
}

}  // namespace
}  // namespace zk

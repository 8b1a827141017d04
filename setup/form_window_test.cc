/*
 * Plays queued keys into real forms on a headless screen, then checks the bound variables, the
 * drawn cells and the result of Run. The keys have to be queued before Run is called, because Run
 * takes them until one ends it; each queue therefore closes with Esc, F1 or F2. Variables are
 * bound by pointer, so an accepted edit shows up directly in the test's own locals. The last test
 * needs no keys: it provokes the fatal errors, which arrive here as exceptions.
 */
#include "setup/form_window.h"

#include <gtest/gtest.h>

#include "common/fatal.h"
#include "common/screen_headless.h"

namespace zk {
namespace {

class FormTest : public ::testing::Test {
 protected:
  // Has to stand before screen_: members are built in the order of declaration, and screen_ is
  // constructed from this object.
  HeadlessBackend backend_;
  Screen screen_{backend_};

  // A form as every screen sets it up.
  void Setup(FormWindow& form) {
    form.SetTitle(" Test ", 11);
    form.SetColors(3, 14, 7, 3);
    form.SetSeparator(" ");
    // Without this call the form's exit key stays 0, so tests that skip Setup end Run with Esc.
    form.SetExitKey(kScanF2);
  }
};

TEST(ToggleItemTest, ItemsAndMissingItems) {
  EXPECT_EQ(ToggleItem("Netmail|Uucp|Jam|", 0), "Netmail");
  EXPECT_EQ(ToggleItem("Netmail|Uucp|Jam|", 2), "Jam");
  EXPECT_EQ(ToggleItem("Netmail|Uucp|Jam|", 3), "????");
  EXPECT_EQ(ToggleItem("Netmail|Uucp|Jam|", -1), "????");
  // The closing bar ends the last item and does not open an empty third one.
  EXPECT_EQ(ToggleItemCount("A|B|"), 2);
}

TEST_F(FormTest, DrawsLabelsSeparatorsAndValuesInTheirColours) {
  std::string name = "Sam";
  bool flag = true;
  // Items count from 0, so 1 shows "High".
  uint8_t item = 1;
  int32_t number = 42;
  FormWindow form(screen_);
  Setup(form);
  form.Place(10, 5, 60, 12, 15, 2);
  // Given without the final bar, which RegisterToggle adds itself.
  form.RegisterToggle(1, "Low|High");
  form.AddField("Name", 3, 2, kKindString, 1, 10, 10, kFieldAny, &name);
  form.AddField("Flag", 3, 3, kKindBoolean, 1, 3, 3, 0, &flag);
  // The last argument is the field's minimum, which for a toggle holds the list number, here list
  // 1.
  form.AddField("Level", 3, 4, kKindToggle, 1, 6, 6, 0, &item, 1);
  form.AddField("Count", 3, 5, kKindLongint, 2, 5, 5, kFieldDigits, &number);
  // The same variable as the field above, but with justification 0: 42 in five columns becomes
  // 00042 instead of being padded with blanks.
  form.AddField("Zeros", 3, 6, kKindLongint, 0, 5, 5, kFieldDigits, &number);
  // A lone Esc edits nothing, yet Run has drawn all fields by then.
  backend_.AddKey(kKeyEsc);
  EXPECT_EQ(form.Run(), kFormEscape);
  // Inside of the frame starts at column 11, row 6: field (3, 2) is at
  // screen column 13, row 7.
  EXPECT_EQ(screen_.RowText(7, 13, 27), "Name Sam       ");
  EXPECT_EQ(screen_.CellAttr(13, 7), 3);  // Esc leaves no highlight behind
  // CellAttr takes the column first and RowText the row first. "Name" fills columns 13 to 16, so
  // the separator is at 17 and the value begins at 18.
  EXPECT_EQ(screen_.CellAttr(17, 7), 3);  // separator
  EXPECT_EQ(screen_.CellAttr(18, 7), 7);  // value
  EXPECT_EQ(screen_.RowText(8, 13, 20), "Flag Yes");
  EXPECT_EQ(screen_.CellAttr(13, 8), 3);
  EXPECT_EQ(screen_.RowText(9, 13, 23), "Level High ");
  EXPECT_EQ(screen_.RowText(10, 13, 23), "Count    42");
  EXPECT_EQ(screen_.RowText(11, 13, 23), "Zeros 00042");
  // Place saved a blank screen, so Close must bring back blanks where the form was.
  form.Close();
  EXPECT_EQ(screen_.RowText(7, 13, 27), std::string(15, ' '));  // screen restored
}

TEST_F(FormTest, EnterEditsEachKind) {
  std::string text = "old";
  bool flag = false;
  uint8_t item = 5;  // beyond the last item: "????", Enter goes to 0
  uint8_t color = 15;
  std::string secret = "pw";
  char letter = 'A';
  FormWindow form(screen_);
  Setup(form);
  form.Place(1, 1, 80, 12, 15, 2);
  form.RegisterToggle(2, "A|B|C");
  form.AddField("T", 2, 2, kKindString, 1, 10, 10, kFieldAny, &text);
  form.AddField("B", 2, 3, kKindBoolean, 1, 3, 3, 0, &flag);
  form.AddField("G", 2, 4, kKindToggle, 1, 4, 4, 0, &item, 2);
  form.AddField("C", 2, 5, kKindColor, 1, 3, 3, 0, &color);
  form.AddField("S", 2, 6, kKindSecret, 1, 8, 8, kFieldAny, &secret);
  form.AddTypedField("L", 2, 7, kKindChar, 1, &letter);
  ASSERT_EQ(form.toggle(2), "A|B|C|");
  // First run: Enter opens T, the typed text replaces "old" and Enter accepts it; Down and Enter
  // flip B; Down stops on G, which is left unpressed so that its out-of-range display can be
  // checked.
  backend_.AddKey(kKeyEnter);
  backend_.TypeText("new");
  backend_.AddKeys({kKeyEnter, kKeyDown, kKeyEnter, kKeyDown});
  backend_.AddKey(kKeyEsc);
  EXPECT_EQ(form.Run(), kFormEscape);
  EXPECT_EQ(text, "new");
  EXPECT_TRUE(flag);
  EXPECT_EQ(screen_.RowText(5, 3, 8), "G ????");
  form.set_current_field(3);
  // Second run, from G: Enter turns 5 into item 0, the next Enter steps the colour, then S and L
  // are each opened, typed into and accepted before Esc ends the run.
  backend_.AddKeys({kKeyEnter, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter});
  backend_.TypeText("x");
  backend_.AddKeys({kKeyEnter, kKeyDown, kKeyEnter});
  backend_.TypeText("q");
  backend_.AddKeys({kKeyEnter, kKeyEsc});
  form.Run();
  EXPECT_EQ(item, 0);
  EXPECT_EQ(color, 0);  // after the maximum, back to the minimum
  EXPECT_EQ(secret, "x");
  // AddTypedField gives a char field input class 4, and the typed q is stored as a capital.
  EXPECT_EQ(letter, 'Q');
  // One character is stored but all eight columns show a star, so the display does not give away
  // the length.
  EXPECT_EQ(screen_.RowText(7, 3, 12), "S ********");
  // The frame's inside starts at (2, 2), so the label C is at column 3, the separator at 4 and the
  // colour bar begins at 5, on row 6.
  EXPECT_EQ(screen_.CellChar(5, 6), 219);
}

TEST_F(FormTest, NumberOutOfRangeIsEditedAgainAndEscKeepsTheOldValue) {
  int32_t size = 50;
  FormWindow form(screen_);
  Setup(form);
  form.Place(1, 1, 40, 5, 15, 2);
  form.AddField("Size", 2, 2, kKindLongint, 1, 6, 6, kFieldDigits, &size, 0, 10000);
  backend_.AddKey(kKeyEnter);
  backend_.TypeText("20000");
  backend_.AddKey(kKeyEnter);  // out of range: edited again
  // This Esc leaves only the edit, not the form; the Enter after it opens the field again, still
  // holding 50.
  backend_.AddKey(kKeyEsc);    // keeps 50
  backend_.AddKey(kKeyEnter);
  backend_.TypeText("9999");
  backend_.AddKeys({kKeyEnter, kKeyEsc});
  form.Run();
  EXPECT_EQ(size, 9999);
  int32_t other = 7;
  // Placed over the first form, which is still open. Locals are destroyed in reverse order, so
  // this one puts its saved screen back first.
  FormWindow form2(screen_);
  form2.Place(1, 1, 40, 5, 15, 2);
  form2.AddField("N", 2, 2, kKindLongint, 1, 6, 6, kFieldDigits, &other, 0, 10000);
  backend_.AddKey(kKeyEnter);
  backend_.TypeText("20000");
  // After the refused 20000 two Escs are needed: one gives up the edit, the other ends Run.
  backend_.AddKeys({kKeyEnter, kKeyEsc, kKeyEsc});
  form2.Run();
  EXPECT_EQ(other, 7);
}

TEST_F(FormTest, ResultsOfEscF1AndTheExitKey) {
  std::string s;
  FormWindow form(screen_);
  Setup(form);
  form.Place(1, 1, 40, 5, 15, 2);
  form.AddField("A", 2, 2, kKindString, 1, 5, 5, 1, &s);
  backend_.AddKey(kKeyF1);  // help not enabled: ignored
  backend_.AddKey(kKeyF2);
  EXPECT_EQ(form.Run(), kFormExitKey);
  // Run can be called again on the same form, and the help switch takes effect on the next call.
  form.EnableHelp();
  backend_.AddKey(kKeyF1);
  EXPECT_EQ(form.Run(), kFormHelp);
  backend_.AddKey(kKeyEsc);
  EXPECT_EQ(form.Run(), kFormEscape);
}

TEST_F(FormTest, ActionRefusingAnEditStartsItAgain) {
  std::string s;
  int calls = 0;
  FormWindow form(screen_);
  form.Place(1, 1, 40, 5, 15, 2);
  // The action reads the variable through the field, which works because the new text is stored
  // before the action runs. A refused text is therefore already in `s` while the edit starts over.
  form.AddField("A", 2, 2, kKindString, 1, 5, 5, 1, &s, 0, 0, [&](FormField& f) {
    ++calls;
    return *std::get<std::string*>(f.data) == "ok";
  });
  backend_.AddKey(kKeyEnter);
  backend_.TypeText("bad");
  backend_.AddKey(kKeyEnter);
  // No Enter comes before this text: the refusal has reopened the edit by itself, and typing
  // replaces "bad".
  backend_.TypeText("ok");
  backend_.AddKeys({kKeyEnter, kKeyEsc});
  form.Run();
  EXPECT_EQ(s, "ok");
  EXPECT_EQ(calls, 2);
}

// Two columns of fields like the Headers screen: 1..3 left, 4..6 right.
TEST_F(FormTest, NavigationPairsWrapAndGeometricSearch) {
  std::string v[6];
  FormWindow form(screen_);
  form.Place(1, 1, 80, 10, 15, 2);
  // The left column gets numbers 1 to 3 on rows 2 to 4; the next loop puts 4 to 6 on the same
  // rows, so each field has a neighbour across.
  for (int i = 0; i < 3; ++i) form.AddField("L", 2, 2 + i, kKindString, 1, 5, 5, 1, &v[i]);
  for (int i = 0; i < 3; ++i) form.AddField("R", 40, 2 + i, kKindString, 1, 5, 5, 1, &v[3 + i]);
  // The two pairs join the columns into a ring: Down leads from 3 to 4 and from 6 back to 1, and
  // Up runs the other way.
  form.SetNavigation("3-4 6-1");
  struct Case {
    int from;
    KeyCode key;
    int to;
  } cases[] = {
      {3, kKeyDown, 4},   // pair 3-4
      {4, kKeyUp, 3},     // back
      {6, kKeyDown, 1},   // pair 6-1
      {1, kKeyUp, 6},     // pair 6-1 upwards (before the wrap)
      {2, kKeyDown, 3},   // geometric
      {5, kKeyUp, 4},     // geometric in the right column
      {2, kKeyRight, 5},  // across on the same row
      {5, kKeyLeft, 2},  {1, kKeyEnd, 6}, {5, kKeyHome, 1}, {4, kKeyPgUp, 1},
  };
  for (const Case& c : cases) {
    form.set_current_field(c.from);
    // One key moves, then Esc ends Run; the field reached stays readable through current_field.
    backend_.AddKeys({c.key, kKeyEsc});
    form.Run();
    EXPECT_EQ(form.current_field(), c.to) << "from " << c.from;
  }
  // Has no pairs, so Down on the last field depends on the wrap setting alone.
  FormWindow plain(screen_);
  plain.Place(1, 1, 80, 10, 15, 2);
  for (int i = 0; i < 3; ++i) plain.AddField("L", 2, 2 + i, kKindString, 1, 5, 5, 1, &v[i]);
  plain.set_current_field(3);
  backend_.AddKeys({kKeyDown, kKeyEsc});
  plain.Run();
  EXPECT_EQ(plain.current_field(), 1);  // wrap
  plain.SetWrap(false);
  plain.set_current_field(3);
  backend_.AddKeys({kKeyDown, kKeyEsc});
  plain.Run();
  EXPECT_EQ(plain.current_field(), 3);  // nothing below: stays
}

TEST_F(FormTest, ProgrammingErrorsEndTheProgram) {
  std::string s;
  FormWindow form(screen_);
  // Fields can be added before Place, and all sixty may share one variable since the form is not
  // run.
  for (int i = 0; i < kMaxFormFields; ++i) form.AddField("x", 1, 1, kKindString, 1, 1, 1, 1, &s);
  try {
    form.AddField("x", 1, 1, kKindString, 1, 1, 1, 1, &s);
    // Reached only when the call before it did not throw, so a missing error fails the test.
    FAIL();
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "SETUPLIB: Out of range inserting fields into Window.Def(61)");
  }
  try {
    // One past the last list number, 10.
    form.RegisterToggle(11, "A|");
    FAIL();
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "SETUPLIB: Invalid toggle value");
  }
  try {
    form.RegisterToggle(1, std::string(200, 'a'));  // 201 with the bar
    FAIL();
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "SETUPLIB: Length of toggle string is too long.");
  }
}

}  // namespace
}  // namespace zk

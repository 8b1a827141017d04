// The field editor, driven by key scripts on the headless back end.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/screen.h"
#include "common/screen_headless.h"

namespace zk {
namespace {

// One step of a key script: typed text or a single key.
struct Step {
  // Both constructors convert implicitly, so a brace list can mix strings and key codes: {"x",
  // kEnter} becomes a text step followed by a key step.
  Step(const char* typed) : text(typed) {}  // NOLINT: implicit for tables
  Step(KeyCode k) : key(k) {}               // NOLINT
  std::string text;
  // Zero marks a text step; Script looks at nothing else to tell the two kinds apart.
  KeyCode key = 0;
};

// Queues the whole script before the editor starts. Keys are added at the current fake time, so
// they are ready at once and come out in script order.
void Script(HeadlessBackend& backend, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.key != 0) {
      backend.AddKey(s.key);
    } else {
      // Each byte becomes a key of its own: "abc" gives three keys, and a byte such as \x84 gives
      // one, which is how the accented characters of code page 437 are typed.
      backend.TypeText(s.text);
    }
  }
}

const KeyCode kEnter = kKeyEnter;
const KeyCode kEsc = kKeyEsc;
const KeyCode kBs = kKeyBackspace;

// One row of the table: the arguments for EditLine, the keys to press, and what the call must
// leave behind.
struct EditCase {
  const char* label;
  int type;
  const char* initial;
  // Limits the initial text as well as the typing: "abcdef" with 3 is edited as "abc". Esc still
  // gives the whole "abcdef" back, so the editor has to keep the uncut text. The slash that type
  // 10 adds counts too, so "/abc" with 4 stays without one.
  int max_length;
  std::vector<Step> keys;
  const char* want;
  // The value EditLine returns: true when Enter ended the field, false when Esc did.
  bool want_enter;
};

// clang-format off
const EditCase kEditCases[] = {
    // The first character before any editing key replaces the text.
    {"replace", 1, "OLD", 20, {"x", kEnter}, "x", true},
    {"End then type appends", 1, "OLD", 20, {kKeyEnd, "x", kEnter}, "OLDx", true},
    {"cursor starts at the start", 1, "OLD", 20, {kKeyRight, "x", kEnter}, "OxLD", true},
    {"Home counts as editing key", 1, "OLD", 20, {kKeyHome, "x", kEnter}, "xOLD", true},
    {"Esc puts the text back", 1, "OLD", 20, {"abc", kEsc}, "OLD", false},
    {"Esc after editing", 4, "old ", 20, {kKeyEnd, kBs, kBs, kEsc}, "old ", false},
    {"Enter without change", 4, "OLD", 20, {kEnter}, "OLD", true},
    {"refused first char keeps replace", 6, "123", 20, {"a", "9", kEnter}, "9", true},
    {"extended non-editing key keeps replace", 1, "OLD", 20, {kKeyF1, "x", kEnter}, "x", true},
    {"control characters ignored", 1, "OLD", 20, {kKeyTab, "\x01", "x", kEnter}, "x", true},
    // Blanks.
    {"type 1 keeps leading blank", 1, "", 20, {" a", kEnter}, " a", true},
    {"type 1 keeps trailing blank", 1, "", 20, {"ab ", kEnter}, "ab ", true},
    {"type 4 loses trailing blank", 4, "", 20, {"ab ", kEnter}, "AB", true},
    {"leading blank refused, replace stays", 4, "OLD", 20, {" ", "x", kEnter}, "X", true},
    {"blank at start after Home refused", 4, "OLD", 20, {kKeyHome, " ", kEnter}, "OLD", true},
    {"inner blank accepted", 3, "", 20, {"a b", kEnter}, "a b", true},
    {"untyped trailing blanks cut", 9, "ab  ", 20, {kKeyEnd, kEnter}, "ab", true},
    // Editing keys.
    {"Del", 1, "abcd", 20, {kKeyDel, kEnter}, "bcd", true},
    {"Backspace at end", 1, "abcd", 20, {kKeyEnd, kBs, kEnter}, "abc", true},
    {"Backspace at start", 1, "abcd", 20, {kBs, kEnter}, "abcd", true},
    {"Right Del", 1, "abcd", 20, {kKeyRight, kKeyDel, kEnter}, "acd", true},
    {"Left stops at start", 1, "ab", 20, {kKeyLeft, kKeyLeft, "x", kEnter}, "xab", true},
    {"Right stops at end", 1, "ab", 20, {kKeyRight, kKeyRight, kKeyRight, "x", kEnter}, "abx",
     true},
    {"Ctrl-Right to the blank", 1, "one two,three", 30, {kKeyCtrlRight, "X", kEnter},
     "oneX two,three", true},
    {"Ctrl-Right twice to the comma", 1, "one two,three", 30,
     {kKeyCtrlRight, kKeyCtrlRight, "X", kEnter}, "one twoX,three", true},
    {"Ctrl-Right to the end", 1, "ab", 30, {kKeyCtrlRight, "X", kEnter}, "abX", true},
    {"Ctrl-Right moves at least one", 1, "a.b", 30, {kKeyRight, kKeyCtrlRight, "X", kEnter},
     "a.bX", true},
    {"Ctrl-Left back to the comma", 1, "one two,three", 30, {kKeyEnd, kKeyCtrlLeft, "X", kEnter},
     "one twoX,three", true},
    {"Ctrl-Left to the start", 1, "one", 30, {kKeyEnd, kKeyCtrlLeft, "X", kEnter}, "Xone", true},
    {"Ctrl-Left stops at backslash", 1, "a\\bc", 30, {kKeyEnd, kKeyCtrlLeft, "X", kEnter},
     "aX\\bc", true},
    // Maximum length, insert and overwrite.
    {"max length cuts typing", 1, "", 3, {"abcd", kEnter}, "abc", true},
    {"full text refuses insert", 1, "abc", 3, {kKeyHome, "x", kEnter}, "abc", true},
    {"full text overwrite inside", 1, "abc", 3, {kKeyHome, kKeyIns, "x", kEnter}, "xbc", true},
    {"full text overwrite at end refused", 1, "abc", 3, {kKeyEnd, kKeyIns, "x", kEnter}, "abc",
     true},
    {"overwrite then append at end", 1, "abc", 5, {kKeyHome, kKeyIns, "xy", kKeyEnd, "z", kEnter},
     "xycz", true},
    {"Ins twice is insert again", 1, "abc", 5, {kKeyHome, kKeyIns, kKeyIns, "x", kEnter}, "xabc",
     true},
    {"long initial text cut", 1, "abcdef", 3, {kKeyEnd, kEnter}, "abc", true},
    {"long initial text back on Esc", 1, "abcdef", 3, {kKeyEnd, kEsc}, "abcdef", false},
    // Field types.
    {"type 2 any", 2, "", 20, {"Se cret", kEnter}, "Se cret", true},
    {"type 3 lower", 3, "", 20, {"AbC\x8E", kEnter}, "abc\x8E", true},
    {"type 4 upper with accents", 4, "", 20, {"ab\x84", kEnter}, "AB\x8E", true},
    {"type 5 proper case", 5, "", 30, {"hELLO wORLD-x(y", kEnter}, "Hello World-X(Y", true},
    {"type 5 refuses digits", 5, "", 30, {"a1b", kEnter}, "Ab", true},
    {"type 5 first replacing char", 5, "Old", 30, {"x", kEnter}, "X", true},
    {"type 5 after slash", 5, "", 30, {"a/b.c", kEnter}, "A/B.C", true},
    {"type 6 digits", 6, "", 20, {"12a3 ", kEnter}, "123", true},
    {"type 7 letters", 7, "", 20, {"ab1c", kEnter}, "ABC", true},
    {"type 8 phone", 8, "", 20, {"(0)1-2 34x", kEnter}, "(0)1-2 34", true},
    {"type 8 needs 7 characters", 8, "", 20, {"123456", kEnter, "7", kEnter}, "1234567", true},
    {"type 8 Esc still works", 8, "99", 20, {"123", kEnter, kEsc}, "99", false},
    {"type 9 first upper", 9, "", 20, {"hELLO", kEnter}, "HELLO", true},
    {"type 9 inner not upper", 9, "", 20, {"ab", kEnter}, "Ab", true},
    {"type 10 adds slash", 10, "", 30, {"/var/spool", kEnter}, "/var/spool/", true},
    {"type 10 keeps one slash", 10, "/tmp/", 30, {kKeyEnd, kEnter}, "/tmp/", true},
    {"type 10 empty stays empty", 10, "", 30, {kEnter}, "", true},
    {"type 10 keeps case, refuses backslash and blank", 10, "", 30, {"Ab\\c d!#$-.:_~9", kEnter},
     "Abcd!#$-.:_~9/", true},
    {"type 10 slash needs room", 10, "", 4, {"/abc", kEnter}, "/abc", true},
    {"type 11 file name", 11, "", 40, {"Zip -9 a;b<c>d?e{f|g}h~", kEnter}, "Zip -9 a;bcdefgh~", true},
    {"type 12 signed", 12, "", 20, {"-12a.3", kEnter}, "-123", true},
    {"type 13 time", 13, "", 20, {"12:3a0", kEnter}, "12:30", true},
    {"type 14 address", 14, "", 20, {"2:250/1.5x,*", kEnter}, "2:250/1.5", true},
    {"type 15 address list", 15, "", 20, {"2:* /*,1.x", kEnter}, "2:*/*,1.", true},
    {"type 16 dotted", 16, "", 20, {"1.2.3a:", kEnter}, "1.2.3", true},
    {"type 17 hex", 17, "", 20, {"1aFg9", kEnter}, "1AF9", true},
    {"type 0 any", 0, "", 20, {"a B!", kEnter}, "a B!", true},
    {"type 99 any, no leading blank", 99, "", 20, {" a ", kEnter}, "a", true},
};
// clang-format on

TEST(EditLineTest, KeyScripts) {
  for (const EditCase& c : kEditCases) {
    // A new back end and screen for each row, so that leftover keys, cursor position or overwrite
    // mode cannot carry over into the next one.
    HeadlessBackend backend;
    Screen screen(backend);
    // The keys have to be queued first: the headless back end throws as soon as it is asked for a
    // key it does not hold.
    Script(backend, c.keys);
    std::string text = c.initial;
    bool result = false;
    try {
      // The width is 20 for every row, so the rows with a maximum of 30 or 40 have room for more
      // text than the field can show. The two colours play no part in the checks below.
      result = screen.EditLine(&text, c.max_length, 20, 0x07, 0x1F, c.type);
    } catch (const std::logic_error& e) {
      // The script ran dry, so the editor did not accept the last Enter or Esc. The text and the
      // result mean nothing then; the row is reported and the remaining rows still run.
      ADD_FAILURE() << c.label << ": the editor did not end (" << e.what() << ")";
      continue;
    }
    EXPECT_EQ(text, c.want) << c.label;
    EXPECT_EQ(result, c.want_enter) << c.label;
    // Catches an editor that ended too early. In "type 8 needs 7 characters" the first Enter comes
    // after six digits and must be refused; if it were accepted, the "7" and the second Enter
    // would still be queued here.
    EXPECT_EQ(backend.KeysLeft(), 0u) << c.label << ": keys left after the editor ended";
  }
}

// Checks what the field looks like, in cells, colours and cursor, where the table above checks the
// resulting text.
class EditLineScreenTest : public ::testing::Test {
 protected:
  // Runs the editor with `keys` and no final Enter, so that it stops
  // (the script runs dry) while the field is on screen mid-edit.
  void EditUntilScriptEnds(std::string text, int max_length, int width, int type,
                           const std::vector<Step>& keys) {
    // `text` is a copy, so a caller learns nothing about the edited string; what it can examine is
    // the state of screen_ and backend_.
    Script(backend_, keys);
    // The exception comes from the headless back end when the editor asks for one key more. It
    // skips the redraw done on leaving, so the cells stay as they were during editing.
    EXPECT_THROW(screen_.EditLine(&text, max_length, width, kFill, kEdit, type), std::logic_error);
  }
  // Reads screen row 5, both columns included, so a test using it must put its field in that row.
  // Cells(10, 17) returns 8 characters.
  std::string Cells(int first, int last) { return screen_.RowText(5, first, last); }

  // Neither colour is 7, the attribute of an untouched cell, and they differ from each other. A
  // cell's attribute therefore tells whether the field painted it for editing, painted it on
  // leaving, or left it alone.
  static constexpr uint8_t kFill = 0x70;
  static constexpr uint8_t kEdit = 0x1E;
  // Must stay declared before screen_, which is constructed from it; members are initialised in
  // order of declaration.
  HeadlessBackend backend_;
  Screen screen_{backend_};
};

TEST_F(EditLineScreenTest, ShowsTextAndFillCharacters) {
  screen_.GotoXY(10, 5);
  EditUntilScriptEnds("", 8, 8, 1, {"ab"});
  // Two typed characters and six fill characters make up the 8 columns 10 to 17.
  EXPECT_EQ(Cells(10, 17), "ab" + std::string(6, '\xB0'));
  for (int x = 10; x <= 17; ++x) EXPECT_EQ(screen_.CellAttr(x, 5), kEdit) << x;
  // The field ends at 10 + 8 - 1 = 17, so column 18 keeps its initial attribute.
  EXPECT_EQ(screen_.CellAttr(18, 5), 7);
  // The terminal saw it too, with the cursor after "ab".
  EXPECT_EQ(backend_.shown(), screen_.memory());
  // Start column 10 plus two characters typed.
  EXPECT_EQ(backend_.shown_cursor().column, 12);
  EXPECT_EQ(backend_.shown_cursor().row, 5);
  EXPECT_EQ(backend_.shown_cursor().shape, CursorShape::kUnderline);
}

TEST_F(EditLineScreenTest, ScrollsToKeepTheCursorInTheWidth) {
  screen_.GotoXY(1, 5);
  // Six characters put the cursor at position 6, counted from 0. With that position in the last of
  // 4 columns, the first one visible is 6 - 3 = 3, which leaves "def" and one fill character for
  // the free place under the cursor.
  EditUntilScriptEnds("", 10, 4, 1, {"abcdef"});
  // Position 6 is shown in the last of the 4 columns.
  EXPECT_EQ(Cells(1, 4), "def\xB0");
  EXPECT_EQ(screen_.WhereX(), 4);
  EXPECT_EQ(screen_.CellAttr(5, 5), 7);  // nothing beyond the width
}

TEST_F(EditLineScreenTest, ScrollsBackOnHome) {
  screen_.GotoXY(1, 5);
  // Home moves to position 0, which lies left of the visible part, so the field must scroll back
  // to its beginning.
  EditUntilScriptEnds("", 10, 4, 1, {"abcdef", kKeyHome});
  EXPECT_EQ(Cells(1, 4), "abcd");
  EXPECT_EQ(screen_.WhereX(), 1);
}

TEST_F(EditLineScreenTest, FullFieldAsWideAsItsMaximumDoesNotScroll) {
  screen_.GotoXY(1, 5);
  // Nothing can be typed after "d", so there is no free position to scroll into view. The cursor
  // rests on the last column instead of pushing the "a" out on the left.
  EditUntilScriptEnds("", 4, 4, 1, {"abcd"});
  EXPECT_EQ(Cells(1, 4), "abcd");
  EXPECT_EQ(screen_.WhereX(), 4);
}

TEST_F(EditLineScreenTest, InsTogglesBlockCursor) {
  // One Ins switches to overwriting, which the block cursor signals. The position of the field
  // does not matter here, so the cursor is not placed first.
  EditUntilScriptEnds("abc", 10, 10, 1, {kKeyIns});
  EXPECT_EQ(screen_.cursor_shape(), CursorShape::kBlock);
}

TEST_F(EditLineScreenTest, WidthAboveMaximumClearsTheWholeWidth) {
  // Maximum 5 in a width of 20: 20 cells cleared, 5 edited.
  screen_.GotoXY(1, 5);
  // The marks in columns 1 to 30 reveal exactly which cells get cleared. The field covers 3 to 3 +
  // 20 - 1 = 22, so the marks in 1 to 2 and 23 to 30 must survive.
  screen_.Write(std::string(30, '#'));
  screen_.GotoXY(3, 5);
  // Five of the seven characters fit; "f" and "g" are refused without ending the editor.
  Script(backend_, {"abcdefg", kEnter});
  std::string text;
  EXPECT_TRUE(screen_.EditLine(&text, 5, 20, kFill, kEdit, 1));
  EXPECT_EQ(text, "abcde");
  EXPECT_EQ(Cells(1, 2), "##");
  EXPECT_EQ(Cells(3, 7), "abcde");
  EXPECT_EQ(Cells(8, 22), std::string(15, ' '));
  // On leaving, the five edited cells take the fill colour too, so the whole width looks alike.
  for (int x = 3; x <= 22; ++x) EXPECT_EQ(screen_.CellAttr(x, 5), kFill) << x;
  EXPECT_EQ(Cells(23, 30), std::string(8, '#'));
  EXPECT_EQ(screen_.CellAttr(23, 5), 7);
}

TEST_F(EditLineScreenTest, WidthAboveMaximumEditsInMaximumColumns) {
  screen_.GotoXY(3, 5);
  // The state during editing: fill characters reach only to the maximum of 5 columns, and the 15
  // columns after them are plain blanks in the fill colour.
  EditUntilScriptEnds("", 5, 20, 1, {"ab"});
  EXPECT_EQ(Cells(3, 7), "ab\xB0\xB0\xB0");
  EXPECT_EQ(Cells(8, 22), std::string(15, ' '));
  EXPECT_EQ(screen_.CellAttr(8, 5), kFill);
}

TEST_F(EditLineScreenTest, LeavingRedrawsInFillColourPaddedWithBlanks) {
  screen_.GotoXY(4, 5);
  // End comes first because a character typed at once would replace "ab" instead of extending it.
  Script(backend_, {kKeyEnd, "x", kEnter});
  std::string text = "ab";
  EXPECT_TRUE(screen_.EditLine(&text, 10, 6, kFill, kEdit, 1));
  // Three characters and three blanks fill the width of 6; the fill characters shown during
  // editing are gone.
  EXPECT_EQ(Cells(4, 9), "abx   ");
  for (int x = 4; x <= 9; ++x) EXPECT_EQ(screen_.CellAttr(x, 5), kFill) << x;
  EXPECT_EQ(screen_.cursor_shape(), CursorShape::kUnderline);
  // The cursor returns to the first column of the field, not to the end of the text.
  EXPECT_EQ(screen_.WhereX(), 4);
  EXPECT_EQ(screen_.WhereY(), 5);
}

TEST_F(EditLineScreenTest, EscRedrawsTheOldText) {
  screen_.GotoXY(1, 5);
  Script(backend_, {"new", kEsc});
  std::string text = "old";
  // The "n" had already replaced "old" on screen, so Esc has to restore the display as well as the
  // string.
  EXPECT_FALSE(screen_.EditLine(&text, 10, 5, kFill, kEdit, 1));
  EXPECT_EQ(Cells(1, 5), "old  ");
}

TEST_F(EditLineScreenTest, LeavingRestoresNormalCursorAfterOverwrite) {
  Script(backend_, {kKeyIns, kEnter});
  std::string text = "a";
  screen_.EditLine(&text, 10, 5, kFill, kEdit, 1);
  EXPECT_EQ(screen_.cursor_shape(), CursorShape::kUnderline);
}

TEST_F(EditLineScreenTest, HiddenFieldShowsNothing) {
  screen_.GotoXY(1, 5);
  EditUntilScriptEnds("", 8, 8, 2, {"pw"});
  // Edit colour 0: black on black, whatever the caller asked for.
  for (int x = 1; x <= 8; ++x) EXPECT_EQ(screen_.CellAttr(x, 5), 0) << x;

  // A second pair of objects, because the exception left the fixture's editor in the middle of a
  // field. This run ends with Enter and so covers the redraw on leaving.
  HeadlessBackend backend;
  Screen screen(backend);
  screen.GotoXY(1, 5);
  backend.TypeText("pw");
  backend.AddKey(kKeyEnter);
  std::string text;
  EXPECT_TRUE(screen.EditLine(&text, 8, 8, kFill, kEdit, 2));
  EXPECT_EQ(text, "pw");
  // The caller receives "pw", yet the screen memory holds blanks, so the text cannot be read back
  // from the cells afterwards.
  EXPECT_EQ(screen.RowText(5, 1, 8), std::string(8, ' '));
}

TEST_F(EditLineScreenTest, FieldInsideAWindow) {
  // GotoXY counts from the window's corner while RowText counts from the screen's. Column 2, row 3
  // in a window starting at 11, 6 is screen column 11 + 2 - 1 = 12 and row 6 + 3 - 1 = 8.
  screen_.SetWindow(11, 6, 40, 10);
  screen_.GotoXY(2, 3);
  Script(backend_, {"hi", kEnter});
  std::string text;
  screen_.EditLine(&text, 4, 4, kFill, kEdit, 1);
  EXPECT_EQ(screen_.RowText(8, 12, 15), "hi  ");
}

}  // namespace
}  // namespace zk

/*
 * Checks the screen layer by drawing into a HeadlessBackend and reading cells, attributes, window
 * and cursor back. Cell, frame and window coordinates count from 1 at the top left of the whole
 * screen, whereas GotoXY, WhereX and WhereY count within the current window. Drawing a frame makes
 * its inside the current window, so later writes in a test land there until the window is set or
 * restored. The backend also counts how often it was shown, which lets one test prove that batched
 * changes go out together.
 */
#include "common/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "common/fatal.h"
#include "common/screen_headless.h"

namespace zk {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  // Must stay declared before screen_, which is constructed from it: members are built in this
  // order and destroyed in reverse.
  HeadlessBackend backend_;
  Screen screen_{backend_};

  // The character codes of a row segment, for comparing frame lines.
  std::string Cells(int row, int first, int last) { return screen_.RowText(row, first, last); }
};

// Builds the expected text from numeric codes, so zero bytes and codes above 127 can be compared
// with what RowText returns. push_back keeps a zero byte where a plain string literal would end.
std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

TEST_F(ScreenTest, StartsBlankInColour7) {
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenColumns; ++x) {
      ASSERT_EQ(screen_.CellChar(x, y), ' ') << x << "," << y;
      ASSERT_EQ(screen_.CellAttr(x, y), 7) << x << "," << y;
    }
  }
  EXPECT_EQ(screen_.WindowWidth(), 80);
  EXPECT_EQ(screen_.WindowHeight(), 25);
}

// Every frame style, checked cell by cell on a 6 x 4 frame.
TEST_F(ScreenTest, DrawWindowFrameCharactersOfEachStyle) {
  struct Case {
    int style;
    int tl, tr, bl, br, h, v;
  };
  const Case rows[] = {
      {1, 201, 187, 200, 188, 205, 186},
      {2, 218, 191, 192, 217, 196, 179},
      {3, 214, 183, 211, 189, 196, 186},
      {4, 213, 184, 212, 190, 205, 179},
      {0, 0, 0, 0, 0, 0, 0},
  };
  // Every style is drawn over the previous one in the same place. That shows a frame replaces all
  // its cells, including with code 0 for style 0, and that frame coordinates are not relative to
  // the window the last frame left behind.
  for (const Case& r : rows) {
    screen_.DrawWindow(3, 2, 8, 5, 0x1E, r.style);
    EXPECT_EQ(Cells(2, 3, 8), Bytes({r.tl, r.h, r.h, r.h, r.h, r.tr})) << "style " << r.style;
    for (int y = 3; y <= 4; ++y) {
      EXPECT_EQ(Cells(y, 3, 8), Bytes({r.v, ' ', ' ', ' ', ' ', r.v})) << "style " << r.style;
    }
    EXPECT_EQ(Cells(5, 3, 8), Bytes({r.bl, r.h, r.h, r.h, r.h, r.br})) << "style " << r.style;
    for (int y = 2; y <= 5; ++y) {
      for (int x = 3; x <= 8; ++x) {
        ASSERT_EQ(screen_.CellAttr(x, y), 0x1E) << "style " << r.style << " at " << x << "," << y;
      }
    }
    // Cells around the frame are untouched.
    EXPECT_EQ(screen_.CellAttr(2, 2), 7);
    EXPECT_EQ(screen_.CellAttr(9, 5), 7);
    EXPECT_EQ(screen_.CellAttr(3, 6), 7);
  }
}

TEST_F(ScreenTest, DrawWindowLeavesWindowColourAndCursorInside) {
  screen_.SetColor(7);
  screen_.DrawWindow(10, 5, 30, 9, 0x30, 2);
  // The frame takes one cell on each side, so columns 10 to 30 leave a window from 11 to 29.
  // Position 1,1 in it is screen column 11, row 6, which is where "ab" appears.
  EXPECT_EQ(screen_.WindowLeft(), 11);
  EXPECT_EQ(screen_.WindowTop(), 6);
  EXPECT_EQ(screen_.WindowRight(), 29);
  EXPECT_EQ(screen_.WindowBottom(), 8);
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 1);
  EXPECT_EQ(screen_.color(), 0x30);
  screen_.Write("ab");
  EXPECT_EQ(Cells(6, 10, 13), Bytes({179, 'a', 'b', ' '}));
}

TEST_F(ScreenTest, DrawWindowClearsTheInside) {
  screen_.Write("XXXXXXXXXX");
  screen_.SetWindow(1, 1, 80, 25);
  screen_.DrawWindow(1, 1, 6, 3, 0x17, 1);
  EXPECT_EQ(Cells(2, 1, 7), Bytes({186, ' ', ' ', ' ', ' ', 186, ' '}));
  // Ten letters filled columns 1 to 10 of row 1. The frame covers columns 1 to 6, so four letters
  // remain.
  EXPECT_EQ(Cells(1, 7, 10), "XXXX");  // beyond the frame
}

TEST_F(ScreenTest, FullScreenFrameDoesNotScroll) {
  screen_.DrawWindow(1, 1, 80, 25, 0x07, 1);
  // A corner put at column 80, row 25 as ordinary text could push the screen up by a line. The top
  // corners still being in row 1 shows that this did not happen.
  EXPECT_EQ(screen_.CellChar(1, 1), 201);
  EXPECT_EQ(screen_.CellChar(80, 1), 187);
  EXPECT_EQ(screen_.CellChar(1, 25), 200);
  EXPECT_EQ(screen_.CellChar(80, 25), 188);
  EXPECT_EQ(screen_.CellChar(40, 25), 205);
  EXPECT_EQ(screen_.CellChar(1, 24), 186);
  EXPECT_EQ(screen_.CellChar(80, 2), 186);
}

// Both routines get the same bad arguments and must name themselves in the message, for example
// "LIB: Range error in DrawWindow". A null `what` marks a call that has to succeed.
TEST_F(ScreenTest, FrameErrorsEndTheProgramWithTheirMessages) {
  struct Case {
    int x1, y1, x2, y2, style;
    const char* what;
  };
  const Case rows[] = {
      {5, 5, 5, 10, 1, "Range error"},    // x2 = x1
      {5, 5, 10, 5, 1, "Range error"},    // y2 = y1
      {5, 5, 4, 10, 1, "Range error"},    // x2 < x1
      {5, 5, 81, 10, 1, "Range error"},   // x2 = 81
      {81, 5, 82, 10, 1, "Range error"},  // x1 above 80
      {5, 5, 10, 26, 1, "Range error"},   // y2 above 25
      {5, 26, 10, 27, 1, "Range error"},  // y1 above 25
      {0, 5, 10, 10, 1, "Range error"},   // left of the screen
      {5, 0, 10, 10, 1, "Range error"},   // above the screen
      {5, 5, 10, 10, 251, "Invalid frame type"},
      {5, 5, 10, 10, 254, "Invalid frame type"},
      {5, 5, 10, 10, 255, nullptr},  // not checked
      {5, 5, 10, 10, 250, nullptr},
  };
  for (const Case& r : rows) {
    for (const char* routine : {"DrawWindow", "DrawTitledWindow"}) {
      std::string label = std::string(routine) + " " + std::to_string(r.x1) + "," +
                          std::to_string(r.y1) + "," + std::to_string(r.x2) + "," +
                          std::to_string(r.y2) + " style " + std::to_string(r.style);
      try {
        // The names are compared as std::string because comparing two char pointers would compare
        // addresses, not text.
        if (std::string(routine) == "DrawWindow") {
          screen_.DrawWindow(r.x1, r.y1, r.x2, r.y2, 7, r.style);
        } else {
          screen_.DrawTitledWindow(r.x1, r.y1, r.x2, r.y2, 7, r.style, "T", 7, "F", 7, 1);
        }
        // Reached only when nothing was thrown, so an expected message here means the error is
        // missing.
        EXPECT_EQ(r.what, nullptr) << label << ": no error";
      } catch (const FatalErrorException& e) {
        ASSERT_NE(r.what, nullptr) << label << ": " << e.what();
        EXPECT_EQ(std::string(e.what()), std::string("LIB: ") + r.what + " in " + routine) << label;
      }
    }
  }
}

TEST_F(ScreenTest, UnknownFrameStyleDrawsBlankFrame) {
  // An unknown style is no error: the frame cells get code 0 in place of line characters, and the
  // inside is still cleared to blanks.
  screen_.DrawWindow(1, 1, 4, 3, 7, 9);
  EXPECT_EQ(Cells(1, 1, 4), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(Cells(2, 1, 4), Bytes({0, ' ', ' ', 0}));
}

TEST_F(ScreenTest, TitledWindowTopAndBottomLines) {
  // Frame style 2, connectors of style 1; 20 columns wide.
  screen_.DrawTitledWindow(1, 1, 20, 4, 0x0F, 2, " Ab ", 0x0B, "Ft", 0x0C, 1);
  // TL H H ┤(185) " Ab " ╠... no: right junction of style 1 is 185, left 204.
  std::string top = Bytes({218, 196, 196, 185}) + " Ab " + Bytes({204});
  // The lead-in, title and junction take 4 + 4 + 1 = 9 columns, so 20 - 1 - 9 = 10 horizontals
  // follow and the corner lands in column 20. The footer is two characters shorter and gets 12.
  top += std::string(20 - 1 - static_cast<int>(top.size()), static_cast<char>(196));
  top += static_cast<char>(191);
  EXPECT_EQ(Cells(1, 1, 20), top);
  std::string bottom = Bytes({192, 196, 196, 185}) + "Ft" + Bytes({204});
  bottom += std::string(20 - 1 - static_cast<int>(bottom.size()), static_cast<char>(196));
  bottom += static_cast<char>(217);
  EXPECT_EQ(Cells(4, 1, 20), bottom);
  // Colours: frame parts in the frame colour, the texts in theirs.
  EXPECT_EQ(screen_.CellAttr(4, 1), 0x0F);
  EXPECT_EQ(screen_.CellAttr(5, 1), 0x0B);
  EXPECT_EQ(screen_.CellAttr(8, 1), 0x0B);
  EXPECT_EQ(screen_.CellAttr(9, 1), 0x0F);
  EXPECT_EQ(screen_.CellAttr(5, 4), 0x0C);
  EXPECT_EQ(screen_.CellAttr(7, 4), 0x0F);
  EXPECT_EQ(Cells(2, 1, 20), Bytes({179}) + std::string(18, ' ') + Bytes({179}));
  EXPECT_EQ(screen_.WindowLeft(), 2);
  EXPECT_EQ(screen_.WindowBottom(), 3);
  EXPECT_EQ(screen_.color(), 0x0F);
}

// The title literal is split after \x0E because "b" is a hexadecimal digit and would otherwise
// become part of the escape.
TEST_F(ScreenTest, TitledWindowTitleColourCodes) {
  // "\x0E" switches to yellow inside the title; codes take no cell.
  screen_.DrawTitledWindow(1, 1, 20, 3, 0x03, 1, std::string("a\x0E") + "b", 0x07, "", 0, 1);
  EXPECT_EQ(Cells(1, 5, 6), "ab");
  EXPECT_EQ(screen_.CellAttr(5, 1), 0x07);
  EXPECT_EQ(screen_.CellAttr(6, 1), 0x0E);
  EXPECT_EQ(screen_.CellChar(7, 1), 204);
  EXPECT_EQ(screen_.CellAttr(7, 1), 0x03);
  EXPECT_EQ(screen_.CellChar(8, 1), 205);
  EXPECT_EQ(screen_.CellChar(20, 1), 187);
  // Empty footer: a plain bottom line.
  EXPECT_EQ(Cells(3, 1, 3), Bytes({200, 205, 205}));
}

TEST_F(ScreenTest, TitleTooLongStillEndsWithCornerAtX2) {
  screen_.DrawTitledWindow(1, 1, 10, 3, 7, 1, "ABCDEFGHIJKLMNOP", 7, "", 7, 1);
  // Four columns of lead-in and one for the corner leave 5 of the 10 for the title. It is cut to
  // "ABCDE" and the right junction is dropped, since the corner has priority.
  EXPECT_EQ(Cells(1, 1, 10), Bytes({201, 205, 205, 185}) + "ABCDE" + Bytes({187}));
  // Nothing spilled into the next row or beyond the frame.
  EXPECT_EQ(Cells(2, 1, 10), Bytes({186}) + std::string(8, ' ') + Bytes({186}));
  EXPECT_EQ(screen_.CellChar(11, 1), ' ');
}

TEST_F(ScreenTest, TitleFillingTheLineExactly) {
  // 12 columns: TL HH ┤ title(5) ├ TR = 1 + 2 + 1 + 5 + 1 + 1 + 1 = 12 with
  // one horizontal left; a 6-character title leaves none.
  screen_.DrawTitledWindow(1, 1, 12, 3, 7, 2, "ABCDEF", 7, "", 7, 2);
  // The lead-in and the title use columns 1 to 10, leaving exactly one for the junction and one
  // for the corner.
  EXPECT_EQ(Cells(1, 1, 12), Bytes({218, 196, 196, 180}) + "ABCDEF" + Bytes({195, 191}));
}

TEST_F(ScreenTest, MessageBoxOneLine) {
  screen_.MessageBox1("Hello", false);
  // The box spans columns 10 to 70 from row 10 on, which leaves 59 columns inside. Attribute 79 is
  // 0x4F, bright white on red.
  EXPECT_EQ(screen_.CellChar(10, 10), 213);
  EXPECT_EQ(screen_.CellChar(70, 12), 190);
  EXPECT_EQ(screen_.CellChar(10, 13), ' ');  // one-line box ends on row 12
  EXPECT_EQ(screen_.CellAttr(10, 10), 79);
  // CenterText(…, 60): (59 - 5) / 2 = 27 blanks, then the text at column 38.
  EXPECT_EQ(screen_.RowText(11, 38, 42), "Hello");
  EXPECT_EQ(screen_.CellChar(37, 11), ' ');
  EXPECT_EQ(screen_.CellAttr(38, 11), 79);
  // Without keep-state the window stays at the box's inside.
  EXPECT_EQ(screen_.WindowLeft(), 11);
  EXPECT_EQ(screen_.WindowTop(), 11);
  EXPECT_EQ(screen_.WindowRight(), 69);
  EXPECT_EQ(screen_.color(), 79);
}

TEST_F(ScreenTest, MessageBoxTwoLinesKeepsState) {
  screen_.SetWindow(5, 3, 40, 8);
  screen_.SetColor(0x1F);
  screen_.GotoXY(4, 2);
  screen_.MessageBox("First", "Second line", true);
  EXPECT_EQ(screen_.CellChar(10, 13), 212);
  EXPECT_EQ(screen_.CellChar(70, 13), 190);
  EXPECT_EQ(screen_.RowText(11, 38, 42), "First");
  // The inside starts in column 11, so 24 blanks put this text at column 35.
  EXPECT_EQ(screen_.RowText(12, 35, 45), "Second line");  // (59 - 11) / 2 = 24
  // Keeping the state brings back the colour, window and cursor, but the box itself stays on the
  // screen, as the cells checked above show.
  EXPECT_EQ(screen_.color(), 0x1F);
  EXPECT_EQ(screen_.WindowLeft(), 5);
  EXPECT_EQ(screen_.WindowTop(), 3);
  EXPECT_EQ(screen_.WindowRight(), 40);
  EXPECT_EQ(screen_.WindowBottom(), 8);
  EXPECT_EQ(screen_.WhereX(), 4);
  EXPECT_EQ(screen_.WhereY(), 2);
}

TEST_F(ScreenTest, MessageBoxLongLinesStayInTheBox) {
  // A line longer than the inside is cut to 59 characters; the first line
  // must not be scrolled away by the second.
  std::string a(70, 'a'), b(70, 'b');
  screen_.MessageBox(a, b, false);
  // 59 characters fill the inside from column 11 to 69 exactly, and both side lines survive.
  EXPECT_EQ(screen_.RowText(11, 11, 69), std::string(59, 'a'));
  EXPECT_EQ(screen_.RowText(12, 11, 69), std::string(59, 'b'));
  EXPECT_EQ(screen_.CellChar(10, 11), 179);
  EXPECT_EQ(screen_.CellChar(70, 11), 179);
  EXPECT_EQ(screen_.CellChar(11, 13), 205);
}

TEST_F(ScreenTest, SaveAndRestoreSlots) {
  screen_.Write("one");
  screen_.SetWindow(2, 2, 20, 10);
  screen_.GotoXY(3, 4);
  // A slot keeps the window and cursor along with the cells, so this copy includes the small
  // window and position 3,4.
  screen_.SaveScreen(0);
  screen_.SetWindow(1, 1, 80, 25);
  screen_.ClearWindow();
  screen_.Write("two");
  screen_.SaveScreen(5);
  // Overwrites the whole screen so that the restores below have something to undo. Slots run from
  // 0 to 5, and the two numbers outside that range change nothing.
  screen_.DrawWindow(1, 1, 80, 25, 0x40, 1);
  screen_.SaveScreen(6);   // ignored
  screen_.SaveScreen(-1);  // ignored

  screen_.RestoreScreen(0);
  EXPECT_EQ(screen_.RowText(1, 1, 4), "one ");
  EXPECT_EQ(screen_.WindowLeft(), 2);
  EXPECT_EQ(screen_.WindowBottom(), 10);
  EXPECT_EQ(screen_.WhereX(), 3);
  EXPECT_EQ(screen_.WhereY(), 4);
  screen_.RestoreScreen(5);
  EXPECT_EQ(screen_.RowText(1, 1, 4), "two ");
  EXPECT_EQ(screen_.CellAttr(1, 25), 7);
  EXPECT_EQ(screen_.WindowRight(), 80);
  screen_.RestoreScreen(6);  // ignored: the screen stays
  EXPECT_EQ(screen_.RowText(1, 1, 4), "two ");
  // A slot keeps its copy after being restored.
  screen_.Write("xyz");
  screen_.RestoreScreen(0);
  EXPECT_EQ(screen_.RowText(1, 1, 4), "one ");
}

TEST_F(ScreenTest, UnusedSlotHoldsABlankScreen) {
  screen_.DrawWindow(1, 1, 80, 25, 0x40, 1);
  // Slot 3 was never saved to. Restoring it still works and also resets the window, which the
  // frame had reduced to its inside.
  screen_.RestoreScreen(3);
  EXPECT_EQ(screen_.CellChar(1, 1), ' ');
  EXPECT_EQ(screen_.CellAttr(80, 25), 7);
  EXPECT_EQ(screen_.WindowRight(), 80);
  EXPECT_EQ(screen_.WindowBottom(), 25);
}

TEST_F(ScreenTest, StateCopiesNestBeyondTheSlots) {
  std::vector<ScreenState> saved;
  // Eight states are more than the six slots hold. Each is taken before its window is drawn, so
  // saved[i] contains windows 0 to i-1, and going backwards removes one window per step.
  for (int i = 0; i < 8; ++i) {
    saved.push_back(screen_.SaveState());
    screen_.DrawWindow(1 + i, 1 + i, 20 + i, 10 + i, static_cast<uint8_t>(0x10 + i), 1);
  }
  for (int i = 7; i >= 0; --i) {
    screen_.RestoreState(saved[i]);
    // Windows 0..i-1 are there, the last of them the current window.
    EXPECT_EQ(screen_.CellChar(i, i), i == 0 ? 0 : 201) << i;
    EXPECT_EQ(screen_.CellChar(20 + i, 10 + i), ' ') << i;  // window i's corner is gone
    EXPECT_EQ(screen_.WindowLeft(), i == 0 ? 1 : i + 1) << i;
  }
}

TEST_F(ScreenTest, AbortPromptPattern) {
  // Save, box, restore: the screen is as before the box.
  screen_.Write("status");
  screen_.SaveScreen(1);
  screen_.MessageBox1("Abort?", true);
  EXPECT_NE(screen_.memory(), ScreenMemory{});
  // MessageBox1 with keep-state leaves its cells on the screen, so it takes the saved slot to
  // remove the box.
  screen_.RestoreScreen(1);
  EXPECT_EQ(screen_.CellChar(10, 10), ' ');
  EXPECT_EQ(screen_.RowText(1, 1, 6), "status");
}

TEST_F(ScreenTest, WriteWrapsAndScrollsInTheWindow) {
  screen_.SetWindow(1, 1, 5, 2);
  screen_.SetColor(0x12);
  screen_.Write("abcdefgh");
  EXPECT_EQ(screen_.RowText(1, 1, 5), "abcde");
  EXPECT_EQ(screen_.RowText(2, 1, 5), "fgh  ");
  // The cursor is on the bottom row of the window, so ending the line there cannot move down and
  // scrolls instead.
  screen_.WriteLine();
  screen_.Write("ij");
  // The line end on the bottom row scrolled the window up by one.
  EXPECT_EQ(screen_.RowText(1, 1, 6), "fgh   ");
  EXPECT_EQ(screen_.RowText(2, 1, 5), "ij   ");
  EXPECT_EQ(screen_.CellAttr(5, 2), 0x12);       // the new row in the current colour
  EXPECT_EQ(screen_.RowText(3, 1, 5), "     ");  // outside the window
}

TEST_F(ScreenTest, FullLineThenLineEndMovesOneRow) {
  screen_.SetWindow(1, 1, 4, 3);
  // The text fills the row exactly. The wrap waits until another character comes, so the line end
  // moves down one row, not two, and "e" lands in row 2.
  screen_.WriteLine("abcd");
  screen_.Write("e");
  EXPECT_EQ(screen_.RowText(2, 1, 4), "e   ");
  // Filling the last cell of the window does not scroll it.
  screen_.GotoXY(1, 3);
  screen_.Write("wxyz");
  EXPECT_EQ(screen_.RowText(1, 1, 4), "abcd");
  EXPECT_EQ(screen_.RowText(3, 1, 4), "wxyz");
}

TEST_F(ScreenTest, ControlCharactersInWrite) {
  // Step by step: "ab" is written, CR returns to column 1, X replaces "a", the glyph of code 4
  // replaces "b", BEL does nothing, BS steps back to column 2 and Y replaces the glyph.
  screen_.Write(std::string("ab\rX") + "\x04\x07\x08" + "Y");
  // CR back to column 1, 4 drawn as its glyph, BEL dropped, BS back one.
  EXPECT_EQ(screen_.RowText(1, 1, 3), "XY ");
}

TEST_F(ScreenTest, WriteGlyphsDrawsControls) {
  screen_.SetWindow(1, 1, 3, 2);
  // CR, LF, BEL and BS each take a cell here, unlike in Write. Five glyphs in a window 3 wide put
  // three in the first row and two in the second.
  screen_.WriteGlyphs(std::string("\x04\x0D\x0A\x07\x08", 5));
  EXPECT_EQ(screen_.RowText(1, 1, 3), "\x04\x0D\x0A");
  EXPECT_EQ(screen_.RowText(2, 1, 2), "\x07\x08");  // wrapped like text
}

// The literals are split before b, c and d because these are hexadecimal digits and would lengthen
// the escape in front of them. A colour code stays in force until the next one and is left as the
// current colour afterwards.
TEST_F(ScreenTest, WriteCodedColourCodes) {
  screen_.SetColor(7);
  // 14 -> yellow, 19 4 -> blinking red, 20 200 -> colour 200, 16 written.
  screen_.WriteCoded(std::string("a\x0E") + "b\x13\x04" + "c\x14\xC8" + "d\x10");
  EXPECT_EQ(screen_.RowText(1, 1, 5), "abcd\x10");
  EXPECT_EQ(screen_.CellAttr(1, 1), 7);
  EXPECT_EQ(screen_.CellAttr(2, 1), 14);
  EXPECT_EQ(screen_.CellAttr(3, 1), 4 + 128);
  EXPECT_EQ(screen_.CellAttr(4, 1), 200);
  EXPECT_EQ(screen_.CellAttr(5, 1), 200);
  EXPECT_EQ(screen_.color(), 200);
  // Line end codes are colours here; WriteCodedLine ends the line itself.
  screen_.WriteCodedLine(std::string("\x0A") + "e");
  screen_.Write("f");
  // Code 10 set the colour of "e" and took no cell. The line end came from WriteCodedLine, so "f"
  // starts row 2.
  EXPECT_EQ(screen_.CellAttr(6, 1), 10);
  EXPECT_EQ(screen_.CellChar(1, 2), 'f');
}

TEST_F(ScreenTest, VisibleLengthCountsBytesAbove16) {
  EXPECT_EQ(VisibleLength(""), 0);
  EXPECT_EQ(VisibleLength("abc"), 3);
  // Colour codes below 16 take no width; the markers 19 and 20 do count.
  EXPECT_EQ(VisibleLength(std::string("\x0E") + "ab\x04" + "c"), 3);
  // Counted are a, b, the marker 19 and c. The 4 after the marker is below 16 and adds nothing.
  EXPECT_EQ(VisibleLength(std::string("\x0E") + "ab\x13\x04" + "c"), 4);
  EXPECT_EQ(VisibleLength(std::string("\x10\x11")), 1);
}

TEST_F(ScreenTest, ClearToEndOfLineAndClearWindow) {
  screen_.Write("abcdef");
  screen_.GotoXY(3, 1);
  screen_.SetColor(0x20);
  // Clears from the cursor in column 3 to the window's right edge at column 80 in the current
  // colour, without moving the cursor.
  screen_.ClearToEndOfLine();
  EXPECT_EQ(screen_.RowText(1, 1, 6), "ab    ");
  EXPECT_EQ(screen_.CellAttr(80, 1), 0x20);
  EXPECT_EQ(screen_.WhereX(), 3);
  screen_.SetWindow(2, 2, 3, 3);
  screen_.ClearWindow();
  EXPECT_EQ(screen_.CellAttr(3, 3), 0x20);
  // The window covers columns and rows 2 to 3, so column 4 is just outside it and keeps its old
  // attribute.
  EXPECT_EQ(screen_.CellAttr(4, 3), 7);
}

TEST_F(ScreenTest, InvalidWindowAndGotoAreIgnored) {
  screen_.SetWindow(10, 10, 20, 15);
  // The three calls fail on a left edge of 0, a right edge of 81 and a left edge beyond the right
  // one. Unlike a bad frame, a bad window raises no error and the old window stays.
  screen_.SetWindow(0, 1, 5, 5);
  screen_.SetWindow(5, 5, 81, 5);
  screen_.SetWindow(6, 5, 5, 5);
  EXPECT_EQ(screen_.WindowLeft(), 10);
  EXPECT_EQ(screen_.WindowRight(), 20);
  screen_.GotoXY(3, 2);
  screen_.GotoXY(12, 1);  // the window is 11 wide
  // The window has rows 10 to 15, so 6 is the last valid row.
  screen_.GotoXY(1, 7);
  EXPECT_EQ(screen_.WhereX(), 3);
  EXPECT_EQ(screen_.WhereY(), 2);
}

TEST_F(ScreenTest, BackendShowsEachRoutinesResult) {
  screen_.DrawWindow(2, 2, 6, 4, 0x1F, 1);
  EXPECT_EQ(backend_.shown(), screen_.memory());
  // The backend gets the cursor in screen coordinates: position 1,1 of the window inside this
  // frame is column 3, row 3.
  EXPECT_EQ(backend_.shown_cursor().column, 3);
  EXPECT_EQ(backend_.shown_cursor().row, 3);
  int shows = backend_.show_count();
  // One batch, one presentation.
  {
    // While the batch object lives, writes change only the screen memory. The end of its scope
    // makes the single presentation.
    Screen::UpdateBatch batch(screen_);
    screen_.Write("a");
    screen_.Write("b");
    EXPECT_EQ(backend_.show_count(), shows);
  }
  EXPECT_EQ(backend_.show_count(), shows + 1);
  EXPECT_EQ(backend_.shown()[CellOffset(4, 3)], 'b');
  // Nothing changed: nothing sent.
  screen_.Present();
  EXPECT_EQ(backend_.show_count(), shows + 1);
  // The cells are the same as before, yet a change of cursor shape reaches the backend at once,
  // without a call to Present.
  screen_.HideCursor();
  EXPECT_EQ(backend_.shown_cursor().shape, CursorShape::kHidden);
  screen_.BlockCursor();
  EXPECT_EQ(backend_.shown_cursor().shape, CursorShape::kBlock);
  screen_.NormalCursor();
  EXPECT_EQ(backend_.shown_cursor().shape, CursorShape::kUnderline);
}

TEST(FrameCharTest, JunctionsOfTheTable) {
  EXPECT_EQ(FrameChar(1, kFrameLeftJunction), 204);
  EXPECT_EQ(FrameChar(1, kFrameCross), 206);
  EXPECT_EQ(FrameChar(2, kFrameTopJunction), 194);
  EXPECT_EQ(FrameChar(2, kFrameBottomJunction), 193);
  EXPECT_EQ(FrameChar(3, kFrameRightJunction), 182);
  EXPECT_EQ(FrameChar(4, kFrameCross), 216);
  EXPECT_EQ(FrameChar(4, kFrameExtra), 0);
  EXPECT_EQ(FrameChar(3, kFrameExtra), 11);
  // Style 0 and the unknown style 200 both give 0 instead of failing, which matches the frames of
  // code 0 that DrawWindow draws for such styles.
  EXPECT_EQ(FrameChar(0, kFrameTopLeft), 0);
  EXPECT_EQ(FrameChar(200, kFrameTopLeft), 0);
}

}  // namespace
}  // namespace zk

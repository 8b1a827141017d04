// The text screen: the system's own 80 x 25 screen memory of character and
// attribute cells, a current window with its cursor, the current colour,
// the cursor shape, six save slots, framed windows, the message box, text
// with embedded colour codes, the keyboard helpers and the single-line
// field editor on which every input field of zksetup is built.
//
// All drawing goes into the screen memory; the ScreenBackend given to the
// constructor shows it (a terminal, or nothing in tests and unattended
// runs) and supplies the keys.  Nothing here depends on the terminal.
//
// Coordinates: screen columns 1..80 and rows 1..25.  Text output (Write,
// WriteCoded, ...) goes through the current window: the cursor is
// relative to the window's top-left cell, text wraps at its right edge and
// a line end on its bottom row scrolls the window up.  A character written
// into the last column leaves the wrap pending until the next character,
// so a line that exactly fills the window followed by a line end moves
// down one row, not two, and filling the bottom-right cell never scrolls.
//
// Texts are code page 437 bytes.  In Write, CR (13) returns to the first
// column, LF (10) moves down a row (scrolling at the bottom), BS (8) moves
// left one column and BEL (7) is dropped; every other byte, including the
// other controls and 0, is drawn as its code page 437 glyph.
#ifndef ZK_COMMON_SCREEN_H_
#define ZK_COMMON_SCREEN_H_

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "common/keys.h"
#include "common/screen_backend.h"

namespace zk {

// Frame styles 1..4 (style 0 and every unknown style: all zero characters,
// drawn as a blank frame).  The parts of a style, in table order.
enum FramePart {
  kFrameTopLeft = 0,
  kFrameTopRight,
  kFrameBottomLeft,
  kFrameBottomRight,
  kFrameHorizontal,
  kFrameVertical,
  kFrameLeftJunction,    // the "├" of a single frame
  kFrameRightJunction,   // the "┤"
  kFrameBottomJunction,  // the "┴"
  kFrameTopJunction,     // the "┬"
  kFrameCross,
  kFrameExtra,  // the twelfth byte of the table, drawn by nobody
};
inline constexpr int kFrameDouble = 1;
inline constexpr int kFrameSingle = 2;
inline constexpr int kFrameDoubleVertical = 3;    // double vertical, single horizontal
inline constexpr int kFrameDoubleHorizontal = 4;  // single vertical, double horizontal
// The code page 437 character of `part` in `style`.
uint8_t FrameChar(int style, FramePart part);

// Message-box settings: white on red, single vertical / double horizontal.
inline constexpr uint8_t kMessageBoxColor = 79;
inline constexpr uint8_t kMessageBoxTextColor = 79;
inline constexpr int kMessageBoxFrameStyle = 4;

inline constexpr int kScreenSlots = 6;
// The fill character of an edit field (light shade).
inline constexpr uint8_t kEditFillChar = 176;

// Field types of EditLine; see EditLine for what each accepts.
enum EditFieldType {
  kFieldAny = 1,     // any character, leading and trailing blanks kept
  kFieldHidden = 2,  // any character, shown invisibly
  kFieldLower = 3,   // A-Z lower-cased
  kFieldUpper = 4,   // upper-cased
  kFieldName = 5,    // letters, blank, ( ) * + , - . / in proper case
  kFieldDigits = 6,
  kFieldLetters = 7,       // letters, upper-cased
  kFieldPhone = 8,         // blank ( ) - digits; Enter needs more than 6 characters
  kFieldCapitalized = 9,   // first character upper-cased
  kFieldDirectory = 10,    // a directory path; a final "/" is added on leaving
  kFieldFileName = 11,     // file names and command lines
  kFieldSigned = 12,       // "-" and digits
  kFieldTime = 13,         // digits and ":"
  kFieldAddress = 14,      // an FTN address: digits : / .
  kFieldAddressList = 15,  // FTN address patterns: digits : / . , *
  kFieldDotted = 16,       // "." and digits
  kFieldHex = 17,          // hexadecimal digits, upper-cased
};

// The number of bytes above code 16 in `text`: the width a colour-coded
// text takes on the screen.
int VisibleLength(std::string_view text);

// A copy of everything a save slot holds: the screen memory, the window
// and the cursor position (not its shape).
struct ScreenState {
  ScreenMemory memory{};
  int win_x1 = 1, win_y1 = 1, win_x2 = kScreenColumns, win_y2 = kScreenRows;
  int cur_x = 1, cur_y = 1;
  bool wrap_pending = false;
};

class Screen {
 public:
  // Starts with a blank screen in colour 7, the whole screen as window,
  // the cursor at (1, 1) with the normal shape, and empty save slots (each
  // holding that blank screen).
  // REQUIRES: `backend` outlives the Screen.
  explicit Screen(ScreenBackend& backend);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // --- Screen memory ---------------------------------------------------

  const ScreenMemory& memory() const { return memory_; }
  // Character and attribute of a cell; 0 outside the screen.
  uint8_t CellChar(int column, int row) const;
  uint8_t CellAttr(int column, int row) const;
  // The characters of columns first..last of a row (for tests and
  // diagnostics).
  std::string RowText(int row, int first = 1, int last = kScreenColumns) const;
  // Stores a cell straight into screen memory, bypassing window, cursor
  // and scrolling.  Cells outside the screen are ignored.
  void PutCell(int column, int row, uint8_t character, uint8_t attribute);

  // --- Colour, window, cursor -----------------------------------------

  // The attribute used by every write.
  void SetColor(uint8_t attribute) { color_ = attribute; }
  uint8_t color() const { return color_; }

  // Makes (x1, y1)..(x2, y2) the current window and puts the cursor at its
  // top-left cell.  Ignored unless 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25.
  void SetWindow(int x1, int y1, int x2, int y2);
  int WindowLeft() const { return win_x1_; }
  int WindowTop() const { return win_y1_; }
  int WindowRight() const { return win_x2_; }
  int WindowBottom() const { return win_y2_; }
  int WindowWidth() const { return win_x2_ - win_x1_ + 1; }
  int WindowHeight() const { return win_y2_ - win_y1_ + 1; }

  // Cursor position relative to the window, 1-based.  GotoXY outside the
  // window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const { return cur_x_; }
  int WhereY() const { return cur_y_; }

  // Cursor shape: hidden, block (overwrite), underline (normal).
  void HideCursor() { SetCursorShape(CursorShape::kHidden); }
  void BlockCursor() { SetCursorShape(CursorShape::kBlock); }
  void NormalCursor() { SetCursorShape(CursorShape::kUnderline); }
  void SetCursorShape(CursorShape shape);
  CursorShape cursor_shape() const { return shape_; }

  // --- Text output through the window ---------------------------------

  void Write(std::string_view text);
  // As Write, but every byte is drawn as its glyph, controls included (a
  // label made of character 4 or 13 shows a diamond or a note).
  void WriteGlyphs(std::string_view text);
  // Write, then a line end (CR LF).
  void WriteLine(std::string_view text = {});
  // Text with colour codes: a byte below 16 sets the current colour to its
  // value (plus 128 when the byte before it was 19) instead of being
  // written; 19 marks the next colour code as blinking; 20 makes the
  // following byte a colour value whatever its code; every other byte is
  // written as with Write.  The colour stays changed afterwards.
  void WriteCoded(std::string_view text);
  void WriteCodedLine(std::string_view text);
  // Fills the window with blanks in the current colour; cursor to (1, 1).
  void ClearWindow();
  // Blanks from the cursor to the window's right edge; the cursor stays.
  void ClearToEndOfLine();

  // --- Windows -----------------------------------------------------------

  // Draws a frame with corners (x1, y1) and (x2, y2) in `color`, clears its
  // inside, and leaves the current window at the inside with the cursor at
  // its top-left and the current colour set to `color`.
  // Ends the program (FatalError) with "LIB: Range error in DrawWindow"
  // when a corner lies outside the screen or x2 <= x1 or y2 <= y1, and with
  // "LIB: Invalid frame type in DrawWindow" for styles 251 to 254.
  void DrawWindow(int x1, int y1, int x2, int y2, uint8_t color, int style);
  // As DrawWindow, with `title` (colour-coded, started in title_color) set
  // into the top line as  TL HH ┤title├ HH...H TR  (junctions of
  // `connector_style`) and `footer` likewise into the bottom line.  An
  // empty title or footer leaves that line plain.  A text too long for
  // its line is cut so that the corner still stands in column x2.
  // Errors as DrawWindow, with "DrawTitledWindow" in the messages.
  void DrawTitledWindow(int x1, int y1, int x2, int y2, uint8_t color, int style,
                        std::string_view title, uint8_t title_color, std::string_view footer,
                        uint8_t footer_color, int connector_style);

  // A box (10, 10)-(70, 12) with `line1` centred in it, or (10, 10)-(70, 13)
  // with both lines when `line2` is not empty, in the message-box colours.
  // With `keep_state` the colour, window and cursor are restored
  // afterwards; otherwise the window stays at the box's inside.  The box
  // stays on the screen until the caller restores a saved screen.
  void MessageBox(std::string_view line1, std::string_view line2, bool keep_state);
  void MessageBox1(std::string_view text, bool keep_state) { MessageBox(text, {}, keep_state); }

  // Copy the screen memory, the window and the cursor position into slot
  // 0..5, or back (the cursor shape is not part of a slot).  Other slot
  // numbers are ignored.
  void SaveScreen(int slot);
  void RestoreScreen(int slot);
  // The same without a slot, for callers that nest deeper than six
  // levels (a form keeps the screen it covered).
  ScreenState SaveState() const;
  void RestoreState(const ScreenState& state);

  // --- Keyboard -------------------------------------------------------

  // Places a keystroke into the keyboard buffer so that the next read
  // returns it; keys placed this way come before anything typed.  The
  // buffer holds 15 keystrokes, like the PC's; when it is full the key is
  // dropped and false returned (nothing can empty the buffer while the
  // program is busy placing keys, so trying again cannot help).
  bool PushKey(KeyCode key);
  // The reading routines below first show pending changes, so that the
  // user sees the screen the program waits on.
  //
  // True when a keystroke is waiting (placed or typed); does not wait.
  bool KeyPressed();
  // The next keystroke (character in the low byte, scan code in the high
  // byte), waiting for one.
  KeyCode ReadKeyCode();
  // Waits until a key is pressed or `seconds` have passed (0 or less: no
  // limit), then reads and discards every waiting keystroke.
  void WaitKeyOrTime(int seconds);
  // Reads keys until the upper-cased character is "Y" or "N" (Enter counts
  // as `default_answer`), writes "Yes" or "No " at the cursor and returns
  // the letter.
  char AskYesNo(char default_answer);
  // Reads keys until the upper-cased character is one of `allowed` (Enter
  // counts as `default_answer`) and returns it.  Extended keys are never
  // allowed.
  char AskChoice(std::string_view allowed, char default_answer);

  // --- Field editor ---------------------------------------------------

  // Edits `*text` in a field that starts at the cursor: at most
  // `max_length` characters shown in `width` columns (scrolling), in
  // `edit_color` with the unused part of the field in the fill character;
  // afterwards the field is redrawn in `fill_color`, padded with blanks.
  // Returns true when left with Enter, false with Esc (which puts back the
  // text the field had on entry).  When `width` exceeds `max_length`, the
  // whole width is first cleared in `fill_color` and the edit uses
  // `max_length` columns.  The edit starts with the cursor on the first
  // character; afterwards the cursor stands at the field's start with the
  // normal shape.  `max_length` is taken as 1..255 and `width` as at least 1.
  //
  // Keys: Home, End, Left, Right; Ctrl-Left and Ctrl-Right move at least one
  // character and then on to a separator (blank , - . / \) or the end of
  // the text; Del, Backspace; Ins toggles insert mode (the start mode,
  // underline cursor) and overwrite mode (block cursor).  The first
  // character typed before any of these keys replaces the whole text.
  // Characters below 32 and other extended keys are ignored.
  //
  // `field_type` (EditFieldType) filters each typed character:
  //   1 any; a blank may start the text and trailing blanks are kept
  //   2 any, shown invisibly (edit colour 0; the text is not shown on
  //     leaving either)
  //   3 any, A-Z lower-cased          4 any, upper-cased
  //   5 blank, ( ) * + , - . / and letters: lower-cased, then upper-cased
  //     at the start and after a blank or one of ( .. /
  //   6 digits                        7 letters, upper-cased
  //   8 blank ( ) - digits; Enter is accepted only with more than 6
  //     characters
  //   9 any; the first character upper-cased
  //  10 a directory: ! # $ - . digits : letters / _ ~ (case kept); a "/"
  //     is appended on leaving to a non-empty text without one when it
  //     still fits
  //  11 characters from blank to ";", "=", "@" to "z", "~" (case kept)
  //  12 - and digits   13 digits and :   14 . / digits :
  //  15 * , . / digits :   16 . and digits   17 hex digits, upper-cased
  //  other types: any character.
  // A blank at the start of the text is refused except in type 1; trailing
  // blanks are removed on leaving except in type 1.
  // REQUIRES: the field fits in the current window's row.
  bool EditLine(std::string* text, int max_length, int width, uint8_t fill_color,
                uint8_t edit_color, int field_type);

  // --- Presentation -----------------------------------------------------

  // Every public routine shows its result on the back end when it returns.
  // An UpdateBatch defers that until the outermost batch ends, so that a
  // caller drawing a whole form sends it at once.
  class UpdateBatch {
   public:
    explicit UpdateBatch(Screen& screen) : screen_(screen) { ++screen_.batch_depth_; }
    ~UpdateBatch() {
      if (--screen_.batch_depth_ == 0) screen_.Present();
    }
    UpdateBatch(const UpdateBatch&) = delete;
    UpdateBatch& operator=(const UpdateBatch&) = delete;

   private:
    Screen& screen_;
  };
  // Shows pending changes now (also inside a batch).
  void Present();

 private:
  static constexpr size_t kKeyBufferSize = 15;

  // Output primitives; they do not present.
  void PutChar(uint8_t c);
  void PutGlyph(uint8_t c);
  void LineFeed();
  void ScrollWindowUp();
  void CheckFrame(int x1, int y1, int x2, int y2, int style, std::string_view routine);
  void DrawFrameSides(int x1, int y1, int x2, int y2, uint8_t color, int style);
  // Draws one frame line (top or bottom) with an optional coded text.
  void DrawFrameLine(int x1, int y, int x2, uint8_t color, int style, FramePart left,
                     FramePart right, std::string_view text, uint8_t text_color,
                     int connector_style);
  // Writes coded text straight into row `y` from column `x`, stopping at
  // column `limit`; returns the next free column.
  int PutCodedRun(int x, int y, int limit, std::string_view text);
  void MarkDirty() { dirty_ = true; }
  CursorState Cursor() const;
  bool PopKey(KeyCode* key);

  ScreenBackend& backend_;
  ScreenMemory memory_{};
  uint8_t color_ = 7;
  int win_x1_ = 1, win_y1_ = 1, win_x2_ = kScreenColumns, win_y2_ = kScreenRows;
  int cur_x_ = 1, cur_y_ = 1;
  bool wrap_pending_ = false;
  CursorShape shape_ = CursorShape::kUnderline;
  std::array<ScreenState, kScreenSlots> slots_{};
  std::deque<KeyCode> pushed_keys_;
  bool dirty_ = true;
  CursorState shown_cursor_;
  int batch_depth_ = 0;
};

}  // namespace zk

#endif  // ZK_COMMON_SCREEN_H_

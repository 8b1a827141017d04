/*
 * Keeps a text screen in memory, a character byte and an attribute byte per cell, and hands it to
 * a backend when it has changed. Write and WriteCoded send text through PutChar, which acts on
 * control codes, to PutGlyph, which stores a cell at the cursor and advances it. The cursor counts
 * from 1 within the current window, while PutCell and the frame routines use screen coordinates
 * and leave the cursor alone. Colour, window, cursor and the pending wrap are shared by the text
 * methods, so those that draw a box must set or restore them in the right order.
 */
#include "common/screen.h"

#include <algorithm>
#include <string>

#include "common/fatal.h"
#include "common/text.h"

namespace zk {

namespace {

// Twelve characters per style: corners TL TR BL BR, horizontal, vertical,
// junctions left, right, bottom, top, cross, and the twelfth byte.
constexpr uint8_t kFrameStyles[5][12] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {201, 187, 200, 188, 205, 186, 204, 185, 202, 203, 206, 11},
    {218, 191, 192, 217, 196, 179, 195, 180, 193, 194, 197, 11},
    {214, 183, 211, 189, 196, 186, 199, 182, 208, 210, 215, 11},
    {213, 184, 212, 190, 205, 179, 198, 181, 207, 209, 216, 0},
};

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

}  // namespace

uint8_t FrameChar(int style, FramePart part) {
  // Styles beyond the table would read past it; they draw blank like 0.
  if (style < 0 || style > 4) style = 0;
  return kFrameStyles[style][part];
}

int VisibleLength(std::string_view text) {
  int n = 0;
  for (char c : text) {
    if (static_cast<uint8_t>(c) > 16) ++n;
  }
  return n;
}

Screen::Screen(ScreenBackend& backend) : backend_(backend) {
  // Starts with blanks in attribute 7. The slots receive the same memory, so restoring one that
  // was never saved brings back a blank screen.
  for (size_t i = 0; i < kScreenBytes; i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 7;
  }
  for (ScreenState& slot : slots_) slot.memory = memory_;
}

// --- Screen memory -------------------------------------------------------

uint8_t Screen::CellChar(int column, int row) const {
  // Off-screen positions read as 0 instead of addressing memory outside the array.
  return OnScreen(column, row) ? memory_[CellOffset(column, row)] : 0;
}

uint8_t Screen::CellAttr(int column, int row) const {
  return OnScreen(column, row) ? memory_[CellOffset(column, row) + 1] : 0;
}

// Columns are clipped to the screen, so first = -3 starts at column 1, and first beyond last gives
// an empty string. The row is not clipped: one off the screen yields a zero byte per column.
std::string Screen::RowText(int row, int first, int last) const {
  std::string out;
  for (int x = std::max(first, 1); x <= std::min(last, kScreenColumns); ++x) {
    out.push_back(static_cast<char>(CellChar(x, row)));
  }
  return out;
}

// Writes in screen coordinates with its own attribute, ignoring window, cursor and current colour.
// It can therefore neither wrap nor scroll, and a cell off the screen is dropped.
void Screen::PutCell(int column, int row, uint8_t character, uint8_t attribute) {
  if (!OnScreen(column, row)) return;
  UpdateBatch batch(*this);
  size_t off = CellOffset(column, row);
  memory_[off] = character;
  memory_[off + 1] = attribute;
  MarkDirty();
}

// --- Colour, window, cursor ---------------------------------------------

void Screen::SetWindow(int x1, int y1, int x2, int y2) {
  // An invalid rectangle leaves the old window and cursor in force; DrawTitledWindow relies on
  // this for frames without an inside. A valid one sends the cursor to its top left, so a cursor
  // to be kept must be set afterwards.
  if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  UpdateBatch batch(*this);
  win_x1_ = x1;
  win_y1_ = y1;
  win_x2_ = x2;
  win_y2_ = y2;
  cur_x_ = 1;
  cur_y_ = 1;
  wrap_pending_ = false;
}

// Positions are relative to the window; one outside it is ignored and the cursor stays.
void Screen::GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > WindowWidth() || y > WindowHeight()) return;
  UpdateBatch batch(*this);
  cur_x_ = x;
  cur_y_ = y;
  wrap_pending_ = false;
}

void Screen::SetCursorShape(CursorShape shape) {
  UpdateBatch batch(*this);
  shape_ = shape;
}

// Both origins count from 1, hence the - 1: column 1 of a window starting at 10 is screen column
// 10. While a wrap is pending, the cursor is reported on the last column.
CursorState Screen::Cursor() const { return {win_x1_ + cur_x_ - 1, win_y1_ + cur_y_ - 1, shape_}; }

// --- Text output ----------------------------------------------------------

void Screen::ScrollWindowUp() {
  // Goes from top to bottom so that each row is read before it is overwritten; the other way
  // round, the bottom row would spread over the whole window. In a window of one row only the
  // blanking below takes place.
  for (int y = win_y1_; y < win_y2_; ++y) {
    for (int x = win_x1_; x <= win_x2_; ++x) {
      size_t to = CellOffset(x, y);
      size_t from = CellOffset(x, y + 1);
      memory_[to] = memory_[from];
      memory_[to + 1] = memory_[from + 1];
    }
  }
  for (int x = win_x1_; x <= win_x2_; ++x) {
    size_t off = CellOffset(x, win_y2_);
    memory_[off] = ' ';
    memory_[off + 1] = color_;
  }
  MarkDirty();
}

// Keeps the column, as the return to column 1 is a separate code. On the last row the cursor stays
// and the contents move up instead.
void Screen::LineFeed() {
  wrap_pending_ = false;
  if (cur_y_ < WindowHeight()) {
    ++cur_y_;
  } else {
    ScrollWindowUp();
  }
}

void Screen::PutChar(uint8_t c) {
  switch (c) {
    case 13:
      cur_x_ = 1;
      wrap_pending_ = false;
      return;
    case 10:
      LineFeed();
      return;
    case 8:
      // With a wrap pending the cursor logically stands one past the last column, so stepping back
      // only cancels the wrap and leaves it on that column.
      if (wrap_pending_) {
        wrap_pending_ = false;
      } else if (cur_x_ > 1) {
        --cur_x_;
      }
      return;
    case 7:
      return;
    default:
      PutGlyph(c);
      return;
  }
}

// The wrap is put off until a further character arrives. In a window 5 wide, "abcdef" puts "e" in
// column 5 and sets the flag; only "f" moves on to the next row. Thus filling the bottom right
// cell does not scroll, and a carriage return and line feed after a full row advance one row, not
// two.
void Screen::PutGlyph(uint8_t c) {
  if (wrap_pending_) {
    cur_x_ = 1;
    LineFeed();
  }
  size_t off = CellOffset(win_x1_ + cur_x_ - 1, win_y1_ + cur_y_ - 1);
  memory_[off] = c;
  memory_[off + 1] = color_;
  MarkDirty();
  if (cur_x_ < WindowWidth()) {
    ++cur_x_;
  } else {
    wrap_pending_ = true;
  }
}

void Screen::Write(std::string_view text) {
  UpdateBatch batch(*this);
  for (char c : text) PutChar(static_cast<uint8_t>(c));
}

// Bypasses PutChar, so that bytes 7, 8, 10 and 13 are stored as characters instead of acting as
// control codes.
void Screen::WriteGlyphs(std::string_view text) {
  UpdateBatch batch(*this);
  for (char c : text) PutGlyph(static_cast<uint8_t>(c));
}

void Screen::WriteLine(std::string_view text) {
  UpdateBatch batch(*this);
  Write(text);
  PutChar(13);
  PutChar(10);
}

// Bytes below 16 set the colour, so 7, 8, 10 and 13 are colours here and not control codes. Byte
// 19 adds 128 to a colour directly after it: 19, 14 gives 142. Byte 20 takes the next byte as the
// whole attribute, whatever its value. The last colour stays in force after the call, but a 19 or
// 20 at the very end of the text has no effect on the next call.
void Screen::WriteCoded(std::string_view text) {
  UpdateBatch batch(*this);
  bool blink = false;   // the byte before was 19
  bool escape = false;  // the byte before was 20
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (escape) {
      color_ = c;
      escape = false;
      blink = false;
      continue;
    }
    if (c == 19) {
      blink = true;
      continue;
    }
    if (c == 20) {
      escape = true;
      blink = false;
      continue;
    }
    if (c < 16) {
      color_ = static_cast<uint8_t>(blink ? c + 128 : c);
    } else {
      PutChar(c);
    }
    blink = false;
  }
}

void Screen::WriteCodedLine(std::string_view text) {
  UpdateBatch batch(*this);
  WriteCoded(text);
  // Sent straight to PutChar, because WriteCoded would take 13 and 10 for colours.
  PutChar(13);
  PutChar(10);
}

// Fills with the current colour, so that has to be set beforehand, and then homes the cursor.
void Screen::ClearWindow() {
  UpdateBatch batch(*this);
  for (int y = win_y1_; y <= win_y2_; ++y) {
    for (int x = win_x1_; x <= win_x2_; ++x) {
      size_t off = CellOffset(x, y);
      memory_[off] = ' ';
      memory_[off + 1] = color_;
    }
  }
  cur_x_ = 1;
  cur_y_ = 1;
  wrap_pending_ = false;
  MarkDirty();
}

void Screen::ClearToEndOfLine() {
  // With a wrap pending the cursor stands past the last column: nothing
  // is left to clear on this line.
  if (wrap_pending_) return;
  UpdateBatch batch(*this);
  int y = win_y1_ + cur_y_ - 1;
  // Runs from the cursor to the right edge of the window, not of the screen, and leaves the cursor
  // where it is.
  for (int x = win_x1_ + cur_x_ - 1; x <= win_x2_; ++x) {
    size_t off = CellOffset(x, y);
    memory_[off] = ' ';
    memory_[off + 1] = color_;
  }
  MarkDirty();
}

// --- Windows ----------------------------------------------------------------

void Screen::CheckFrame(int x1, int y1, int x2, int y2, int style, std::string_view routine) {
  // A corner left of or above the screen would address cells outside it,
  // so it counts as a range error as well.
  if (x1 < 1 || y1 < 1 || x1 > kScreenColumns || x2 > kScreenColumns || y1 > kScreenRows ||
      y2 > kScreenRows || x2 <= x1 || y2 <= y1) {
    FatalError("LIB: Range error in " + std::string(routine));
  }
  // These four values are refused outright, whereas other styles outside 0..4 pass and are drawn
  // as style 0 by FrameChar.
  if (style >= 251 && style <= 254) {
    FatalError("LIB: Invalid frame type in " + std::string(routine));
  }
}

// Fills the rows strictly between the top and bottom lines and blanks the inside as well. A frame
// two rows high has none, so nothing is drawn.
void Screen::DrawFrameSides(int x1, int y1, int x2, int y2, uint8_t color, int style) {
  uint8_t vertical = FrameChar(style, kFrameVertical);
  for (int y = y1 + 1; y < y2; ++y) {
    PutCell(x1, y, vertical, color);
    for (int x = x1 + 1; x < x2; ++x) PutCell(x, y, ' ', color);
    PutCell(x2, y, vertical, color);
  }
}

// Follows the colour codes of WriteCoded but keeps the colour in a local, so color_ is only the
// starting value. Cells beyond `limit` are not drawn yet still counted: from x = 5 with limit 8,
// six characters fill 5 to 8 and the result is 11. The caller's next part then falls beyond the
// limit too.
int Screen::PutCodedRun(int x, int y, int limit, std::string_view text) {
  uint8_t color = color_;
  bool blink = false;
  bool escape = false;
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (escape) {
      color = c;
      escape = blink = false;
    } else if (c == 19) {
      blink = true;
    } else if (c == 20) {
      escape = true;
      blink = false;
    } else if (c < 16) {
      color = static_cast<uint8_t>(blink ? c + 128 : c);
      blink = false;
    } else {
      if (x <= limit) PutCell(x, y, c, color);
      ++x;
      blink = false;
    }
  }
  return x;
}

// Draws a top or bottom line with an optional text set into it. From x1 = 10 to x2 = 30 with
// "News", the corner is at 10, horizontals at 11 and 12, a junction at 13, the text at 14 to 17,
// the other junction at 18, horizontals up to 29 and the corner at 30. A text that is too long is
// cut before the corner.
void Screen::DrawFrameLine(int x1, int y, int x2, uint8_t color, int style, FramePart left,
                           FramePart right, std::string_view text, uint8_t text_color,
                           int connector_style) {
  const uint8_t horizontal = FrameChar(style, kFrameHorizontal);
  const int limit = x2 - 1;  // the last column before the corner
  auto put = [&](int x, uint8_t c) {
    if (x <= limit) PutCell(x, y, c, color);
  };
  PutCell(x1, y, FrameChar(style, left), color);
  int x = x1 + 1;
  if (!text.empty()) {
    put(x++, horizontal);
    put(x++, horizontal);
    put(x++, FrameChar(connector_style, kFrameRightJunction));
    // PutCodedRun starts from color_, so the text colour goes there; DrawTitledWindow sets the
    // window's own colour after both lines.
    color_ = text_color;
    x = PutCodedRun(x, y, limit, text);
    put(x++, FrameChar(connector_style, kFrameLeftJunction));
  }
  for (; x <= limit; ++x) put(x, horizontal);
  // The corner goes straight into screen memory, so that the last cell of
  // the screen never scrolls it.
  PutCell(x2, y, FrameChar(style, right), color);
}

void Screen::DrawWindow(int x1, int y1, int x2, int y2, uint8_t color, int style) {
  // Checked here as well as in DrawTitledWindow so that an error names the routine that was
  // called.
  CheckFrame(x1, y1, x2, y2, style, "DrawWindow");
  DrawTitledWindow(x1, y1, x2, y2, color, style, {}, 0, {}, 0, style);
}

void Screen::DrawTitledWindow(int x1, int y1, int x2, int y2, uint8_t color, int style,
                              std::string_view title, uint8_t title_color, std::string_view footer,
                              uint8_t footer_color, int connector_style) {
  CheckFrame(x1, y1, x2, y2, style, "DrawTitledWindow");
  UpdateBatch batch(*this);
  // Selects the whole frame area first, as the later call for the inside is refused when there is
  // none. The drawing itself does not depend on the window.
  SetWindow(x1, y1, x2, y2);
  DrawFrameLine(x1, y1, x2, color, style, kFrameTopLeft, kFrameTopRight, title, title_color,
                connector_style);
  DrawFrameSides(x1, y1, x2, y2, color, style);
  DrawFrameLine(x1, y2, x2, color, style, kFrameBottomLeft, kFrameBottomRight, footer, footer_color,
                connector_style);
  // The title and footer may have left their own colours behind; text written into the new window
  // is to start in the window's colour.
  color_ = color;
  // A frame without an inside (x2 = x1 + 1 or y2 = y1 + 1) leaves the
  // window at the frame area.
  SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}

void Screen::MessageBox(std::string_view line1, std::string_view line2, bool keep_state) {
  UpdateBatch batch(*this);
  // Colour, window and cursor are kept here, but not the cells: with keep_state the box stays on
  // the screen and only the writing position returns. A caller that wants the old picture back
  // must save it beforehand.
  const uint8_t old_color = color_;
  const int old_x1 = win_x1_, old_y1 = win_y1_, old_x2 = win_x2_, old_y2 = win_y2_;
  const int old_x = cur_x_, old_y = cur_y_;
  const bool old_pending = wrap_pending_;

  DrawWindow(10, 10, 70, line2.empty() ? 12 : 13, kMessageBoxColor, kMessageBoxFrameStyle);
  SetColor(kMessageBoxTextColor);
  // CenterText cuts to 59 characters, the width of the box's inside.
  Write(CenterText(line1, 60));
  if (!line2.empty()) {
    // If the first line fills its row, a wrap is pending; the carriage return cancels it, so the
    // second line lands on the next row without a gap.
    WriteLine();
    Write(CenterText(line2, 60));
  }

  if (keep_state) {
    color_ = old_color;
    // Must come before the cursor is put back, since SetWindow homes it and clears the pending
    // wrap. The fields are then set directly, as GotoXY would clear that flag too.
    SetWindow(old_x1, old_y1, old_x2, old_y2);
    cur_x_ = old_x;
    cur_y_ = old_y;
    wrap_pending_ = old_pending;
  }
}

// Copies the cells, window, cursor and pending wrap, but neither the current colour nor the cursor
// shape. The values are given by position and must follow the order of the fields in ScreenState.
ScreenState Screen::SaveState() const {
  return {memory_, win_x1_, win_y1_, win_x2_, win_y2_, cur_x_, cur_y_, wrap_pending_};
}

void Screen::RestoreState(const ScreenState& state) {
  UpdateBatch batch(*this);
  // Assigned field by field, because SetWindow would move the cursor to the top left.
  memory_ = state.memory;
  win_x1_ = state.win_x1;
  win_y1_ = state.win_y1;
  win_x2_ = state.win_x2;
  win_y2_ = state.win_y2;
  cur_x_ = state.cur_x;
  cur_y_ = state.cur_y;
  wrap_pending_ = state.wrap_pending;
  MarkDirty();
}

void Screen::SaveScreen(int slot) {
  if (slot < 0 || slot >= kScreenSlots) return;
  slots_[slot] = SaveState();
}

// The slot keeps its contents and can be restored again. A slot number out of range is ignored, as
// in SaveScreen.
void Screen::RestoreScreen(int slot) {
  if (slot < 0 || slot >= kScreenSlots) return;
  RestoreState(slots_[slot]);
}

// --- Presentation -----------------------------------------------------------

void Screen::Present() {
  CursorState cursor = Cursor();
  // A moved cursor alone is enough to show the screen again, even when no cell has changed.
  if (!dirty_ && cursor == shown_cursor_) return;
  backend_.Show(memory_, cursor);
  dirty_ = false;
  shown_cursor_ = cursor;
}

}  // namespace zk

/*
 * Draws a PC text screen, two bytes to a cell, on a curses terminal and turns what curses reads
 * into PC key codes. Open sets curses up and chooses how colours are handled; Show then compares
 * the new screen with the copy of the last one and sends the differing cells through PutCell,
 * which maps attribute and character. Input runs from ReadOne through PcKeyFromTerminal into a
 * one-key lookahead, which WaitForKey fills and ReadKey empties. Curses keeps its state for the
 * whole process, so one terminal can be open at a time. OpenScreenBackend falls back to the
 * headless back end when Open fails.
 */
#include "common/screen_terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifndef NCURSES_WIDECHAR
// Has to be defined before curses.h is included, or the header may leave out the wide-character
// types and functions used below.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "common/cp437.h"
#include "common/fatal.h"
#include "common/screen_headless.h"

namespace zk {

// --- Mappings ----------------------------------------------------------------

int CursesColor(int pc_color) {
  // PC order: black, blue, green, cyan, red, magenta, brown, light grey.
  static constexpr int kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  // The PC numbers have blue as 1 and red as 4, curses the other way round, hence the table. Bit 3
  // selects the bright half: light red, 12, becomes COLOR_RED + 8 = 9.
  return kCurses[pc_color & 7] + (pc_color & 8);
}

// Eight backgrounds in both colour modes, because the attribute has three bits for them; only the
// number of foregrounds differs. Without colours pair 0 is enough.
int ColorPairsNeeded(TerminalColors colors) {
  switch (colors) {
    case TerminalColors::kSixteen:
      return 8 * 16;
    case TerminalColors::kEight:
      return 8 * 8;
    case TerminalColors::kNone:
      break;
  }
  return 1;
}

// An attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blinking in
// bit 7. Attribute 0x1F has foreground 15 on background 1: with sixteen colours that is pair 1 *
// 16 + 15 = 31, with eight it is pair 1 * 8 + 7 = 15 in bold.
TerminalStyle StyleForAttribute(uint8_t attribute, TerminalColors colors) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  TerminalStyle style;
  style.blink = (attribute & 0x80) != 0;
  if (colors == TerminalColors::kNone) {
    // Keeps hidden fields hidden without colours. The comparison uses all four foreground bits, so
    // 0x08, dark grey on black, is not hidden and comes out bold.
    style.invisible = fg == bg;
    // A background with a higher number than the foreground counts as inverse: 0x70 is shown
    // reversed, 0x1F is not, as 1 is less than 7.
    style.reverse = !style.invisible && bg > (fg & 7);
    style.bold = (fg & 8) != 0;
    return style;
  }
  const int per_background = colors == TerminalColors::kSixteen ? 16 : 8;
  const int fg_index = colors == TerminalColors::kSixteen ? fg : (fg & 7);
  // Eight colours have no bright half, so bold stands in for the bright foregrounds.
  style.bold = colors == TerminalColors::kEight && (fg & 8) != 0;
  // Pair 0 is fixed to the terminal's default colours, set up as light
  // grey on black: it takes attribute 7, and black on black takes pair 7.
  int pair = bg * per_background + fg_index;
  // The two pairs trade places, so every combination of colours keeps a pair of its own.
  if (pair == 7) {
    pair = 0;
  } else if (pair == 0) {
    pair = 7;
  }
  style.pair = pair;
  return style;
}

// `function_key` is needed because the two kinds of value overlap: 258 is KEY_DOWN as a function
// key, but an accented letter as a character. An empty result means that the PC keyboard has no
// such key.
std::optional<KeyCode> PcKeyFromTerminal(int value, bool function_key,
                                         const TerminalKeyCodes& codes) {
  if (!function_key) {
    switch (value) {
      case 10:
      case 13:
        return kKeyEnter;
      case 27:
        return kKeyEsc;
      case 8:
      // Terminals differ in what Backspace sends, so both codes are taken.
      case 127:
        return kKeyBackspace;
      case 9:
        return kKeyTab;
      default:
        break;
    }
    if (value < 0) return std::nullopt;
    // The remaining control characters are Ctrl with a letter or sign; 1 becomes Ctrl-A, 0x1E01.
    if (value < 32) return KeyForChar(static_cast<uint8_t>(value));
    uint8_t c;
    // The screen works in code page 437, so a character outside it cannot be passed on.
    if (!UnicodeToCp437(static_cast<char32_t>(value), &c)) return std::nullopt;
    return KeyForChar(c);
  }
  if (value >= KEY_F(1) && value <= KEY_F(10)) {
    // Works by distance from F1, since both numberings are consecutive: KEY_F(3) gives kScanF1 +
    // 2.
    return MakeKey(0, static_cast<uint8_t>(kScanF1 + value - KEY_F(1)));
  }
  if (value == KEY_F(11)) return MakeKey(0, kScanF11);
  if (value == KEY_F(12)) return MakeKey(0, kScanF12);
  // xterm and its kin number Shift-F1.. as F13.. and Ctrl-F1.. as F25...
  if (value >= KEY_F(13) && value <= KEY_F(22)) {
    return MakeKey(0, static_cast<uint8_t>(kScanShiftF1 + value - KEY_F(13)));
  }
  if (value >= KEY_F(25) && value <= KEY_F(34)) {
    return MakeKey(0, static_cast<uint8_t>(kScanCtrlF1 + value - KEY_F(25)));
  }
  switch (value) {
    case KEY_HOME:
    case KEY_A1:
    // Some terminals report Home and End as Find and Select; A1, A3, C1 and C3 are the corners of
    // the numeric keypad.
    case KEY_FIND:
      return kKeyHome;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return kKeyEnd;
    case KEY_UP:
      return kKeyUp;
    case KEY_DOWN:
      return kKeyDown;
    case KEY_LEFT:
      return kKeyLeft;
    case KEY_RIGHT:
      return kKeyRight;
    case KEY_PPAGE:
    case KEY_A3:
      return kKeyPgUp;
    case KEY_NPAGE:
    case KEY_C3:
      return kKeyPgDn;
    case KEY_IC:
      return kKeyIns;
    case KEY_DC:
      return kKeyDel;
    case KEY_BACKSPACE:
      return kKeyBackspace;
    case KEY_ENTER:
      return kKeyEnter;
    case KEY_BTAB:
      return kKeyShiftTab;
    default:
      break;
  }
  // A code of 0 in `codes` stands for a key the terminal lacks, so a value of 0 must not reach the
  // comparisons. These codes are known only at run time and cannot be case labels.
  if (value == 0) return std::nullopt;
  if (value == codes.ctrl_left) return kKeyCtrlLeft;
  if (value == codes.ctrl_right) return kKeyCtrlRight;
  if (value == codes.ctrl_home) return MakeKey(0, kScanCtrlHome);
  if (value == codes.ctrl_end) return MakeKey(0, kScanCtrlEnd);
  if (value == codes.ctrl_page_up) return MakeKey(0, kScanCtrlPgUp);
  if (value == codes.ctrl_page_down) return MakeKey(0, kScanCtrlPgDn);
  return std::nullopt;
}

// --- The back end -------------------------------------------------------------

namespace {

// Set at the end of a successful Open and cleared by the destructor.
bool g_terminal_open = false;

// Polls with a timeout of 0, so it reports the state of standard input without waiting.
bool TerminalGone() {
  struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, 0) < 0 || (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The key code curses gives the terminfo key `name` ("kLFT5" is
// Ctrl-Left in xterm's extended names), 0 when the terminal lacks it.
int KeyCodeOf(const char* name) {
  char* sequence = tigetstr(const_cast<char*>(name));
  // tigetstr gives a null pointer for a key the terminal lacks and -1 for a name that is not a
  // string capability.
  if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) return 0;
  int code = key_defined(sequence);
  // key_defined returns 0 for an unbound sequence and -1 for one that conflicts with a longer one;
  // both count as lacking.
  return code > 0 ? code : 0;
}

// Line-drawing stand-ins for the code page 437 box and block characters,
// for a terminal whose character set is not UTF-8 (LANG=C and the like):
// curses draws them with the terminal's alternate character set, double
// lines as single ones where the terminal has no double lines.
const cchar_t* LineDrawingFor(uint8_t c) {
  // A null result sends PutCell on to try the character itself. Corners and tees that mix single
  // and double lines become single ones, and the half blocks 220 to 223 become full blocks.
  switch (c) {
    case 176:
      return WACS_BOARD;
    case 177:
    case 178:
      return WACS_CKBOARD;
    case 179:
      return WACS_VLINE;
    case 180:
    case 181:
    case 182:
      return WACS_RTEE;
    case 183:
    case 184:
    case 191:
      return WACS_URCORNER;
    case 185:
      return WACS_D_RTEE;
    case 186:
      return WACS_D_VLINE;
    case 187:
      return WACS_D_URCORNER;
    case 188:
      return WACS_D_LRCORNER;
    case 189:
    case 190:
    case 217:
      return WACS_LRCORNER;
    case 192:
    case 211:
    case 212:
      return WACS_LLCORNER;
    case 193:
    case 207:
    case 208:
      return WACS_BTEE;
    case 194:
    case 209:
    case 210:
      return WACS_TTEE;
    case 195:
    case 198:
    case 199:
      return WACS_LTEE;
    case 196:
      return WACS_HLINE;
    case 197:
    case 215:
    case 216:
      return WACS_PLUS;
    case 200:
      return WACS_D_LLCORNER;
    case 201:
      return WACS_D_ULCORNER;
    case 202:
      return WACS_D_BTEE;
    case 203:
      return WACS_D_TTEE;
    case 204:
      return WACS_D_LTEE;
    case 205:
      return WACS_D_HLINE;
    case 206:
      return WACS_D_PLUS;
    case 213:
    case 214:
    case 218:
      return WACS_ULCORNER;
    case 219:
    case 220:
    case 221:
    case 222:
    case 223:
      return WACS_BLOCK;
    case 254:
      return WACS_BULLET;
    default:
      return nullptr;
  }
}

}  // namespace

struct TerminalBackend::Impl {
  SCREEN* screen = nullptr;
  bool utf8 = true;  // the terminal's character set holds every glyph
  TerminalColors colors = TerminalColors::kNone;
  TerminalKeyCodes codes;
  // The last screen passed to Show, kept whole: Show compares against it, and Repaint can redraw
  // from it without the caller.
  ScreenMemory shown{};
  bool repaint_all = true;  // the terminal shows nothing of ours yet
  CursorState cursor;
  // False until the first Show, which therefore sets the cursor shape whatever it is.
  bool cursor_known = false;
  // A key that WaitForKey has read and ReadKey has not yet handed out. It lets KeyWaiting look for
  // a key without losing it.
  std::optional<KeyCode> lookahead;

  void PutCell(int column, int row, uint8_t c, uint8_t attribute);
  void Repaint();
  // One wget_wch with `timeout_ms` (-1: block): a key that maps (in
  // *key), a timeout (or an interrupted wait), or input without a PC key.
  enum class ReadResult { kKey, kTimeout, kIgnored };
  ReadResult ReadOne(int timeout_ms, KeyCode* key);
};

// Column and row count from 1 as on the PC screen, while curses counts from 0.
void TerminalBackend::Impl::PutCell(int column, int row, uint8_t c, uint8_t attribute) {
  TerminalStyle style = StyleForAttribute(attribute, colors);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.blink) attrs |= A_BLINK;
  if (style.reverse) attrs |= A_REVERSE;
  if (style.invisible) attrs |= A_INVIS;
  // Larger than one character needs, because getcchar below may store a full cell's text in it.
  wchar_t text[CCHARW_MAX + 1] = {static_cast<wchar_t>(Cp437ToUnicode(c)), 0};
  if (!utf8) {
    if (const cchar_t* line = LineDrawingFor(c)) {
      attr_t line_attrs;
      short line_pair;
      getcchar(line, text, &line_attrs, &line_pair, nullptr);
      // Takes over the alternate character set flag alone, so the cell keeps its own colour and
      // style.
      attrs |= line_attrs & A_ALTCHARSET;
    } else {
      char bytes[MB_LEN_MAX];
      // The conversion is a trial and its bytes are not used: a character the terminal's character
      // set cannot express is drawn as a question mark.
      if (wctomb(bytes, text[0]) < 0) text[0] = L'?';
    }
  }
  cchar_t cell;
  setcchar(&cell, text, attrs, static_cast<short>(style.pair), nullptr);
  // Writing the terminal's last cell reports an error (the cursor cannot
  // advance) although the cell is drawn; nothing to do about it.
  mvwadd_wch(stdscr, row - 1, column - 1, &cell);
}

// Redraws everything from `shown`. The loops stop at the smaller of the PC screen and the
// terminal, so a terminal that has been made smaller shows the upper left part.
void TerminalBackend::Impl::Repaint() {
  erase();
  const ScreenMemory& memory = shown;
  int rows, columns;
  getmaxyx(stdscr, rows, columns);
  for (int y = 1; y <= kScreenRows && y <= rows; ++y) {
    for (int x = 1; x <= kScreenColumns && x <= columns; ++x) {
      size_t off = CellOffset(x, y);
      PutCell(x, y, memory[off], memory[off + 1]);
    }
  }
  // Outside a terminal that has become too small, the cursor stays where the drawing left it.
  if (cursor.row <= rows && cursor.column <= columns) move(cursor.row - 1, cursor.column - 1);
  refresh();
}

TerminalBackend::Impl::ReadResult TerminalBackend::Impl::ReadOne(int timeout_ms, KeyCode* key) {
  wtimeout(stdscr, timeout_ms);
  wint_t value;
  // Cleared so that the test for EINTR below sees the outcome of this read and not an older error.
  errno = 0;
  int result = wget_wch(stdscr, &value);
  if (result == ERR) {
    // A blocking read fails without a signal only when the terminal has
    // gone (hang-up); waiting on would spin forever.
    if (timeout_ms < 0 && errno != EINTR && TerminalGone()) {
      FatalError("The terminal was closed.");
    }
    return ReadResult::kTimeout;
  }
  bool function_key = result == KEY_CODE_YES;
  if (function_key && value == KEY_RESIZE) {
    // A resize arrives as a key. It is answered here with a redraw and reported as ignored, so
    // callers do not see it.
    Repaint();
    return ReadResult::kIgnored;
  }
  std::optional<KeyCode> mapped = PcKeyFromTerminal(static_cast<int>(value), function_key, codes);
  if (!mapped) return ReadResult::kIgnored;
  *key = *mapped;
  return ReadResult::kKey;
}

// Returns null with a reason in *error on each failing path. The checks that need no curses come
// first, so they fail before the terminal has been touched.
std::unique_ptr<TerminalBackend> TerminalBackend::Open(int min_columns, int min_rows,
                                                       std::string* error) {
  if (g_terminal_open) {
    *error = "The terminal is already in use.";
    return nullptr;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "Standard input and output are not a terminal.";
    return nullptr;
  }
  // Wide-character output needs the user's character set.
  setlocale(LC_CTYPE, "");
  auto impl = std::make_unique<Impl>();
  // newterm, unlike initscr, returns an error instead of ending the
  // program.
  impl->screen = newterm(nullptr, stdout, stdin);
  if (impl->screen == nullptr) {
    *error = "The terminal type is unknown (check TERM).";
    return nullptr;
  }
  set_term(impl->screen);
  // Valid only after setlocale above; before it, the answer would describe the "C" locale.
  impl->utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  int rows, columns;
  getmaxyx(stdscr, rows, columns);
  if (columns < min_columns || rows < min_rows) {
    // Gives the terminal its normal state back before the caller can print the message. Impl does
    // not free the screen itself, so it is done here.
    endwin();
    delscreen(impl->screen);
    *error = "The terminal has " + std::to_string(columns) + " x " + std::to_string(rows) +
             " characters; at least " + std::to_string(min_columns) + " x " +
             std::to_string(min_rows) + " are needed.";
    return nullptr;
  }
  // cbreak delivers keys without waiting for Enter, noecho leaves drawing them to the screen
  // routines, nonl lets Enter arrive as 13, and keypad turns escape sequences into key codes.
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  // Long enough for a key's escape sequence to arrive whole over a slow
  // connection, short enough that Esc itself feels immediate.
  set_escdelay(100);
  if (has_colors() && start_color() == OK) {
    // Colours and pairs must both suffice. A terminal with 16 colours but only 64 pairs cannot
    // hold the 128 combinations and is used with eight.
    if (COLORS >= 16 && COLOR_PAIRS >= ColorPairsNeeded(TerminalColors::kSixteen)) {
      impl->colors = TerminalColors::kSixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= ColorPairsNeeded(TerminalColors::kEight)) {
      impl->colors = TerminalColors::kEight;
    }
  }
  if (impl->colors != TerminalColors::kNone) {
    // Gives pair 0 the light grey on black that StyleForAttribute expects of it.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int per_background = impl->colors == TerminalColors::kSixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < per_background; ++fg) {
        // Asks the same function that PutCell uses for drawing, so the pairs defined here match
        // those used later, the exchange of 0 and 7 included.
        int pair = StyleForAttribute(static_cast<uint8_t>(bg << 4 | fg), impl->colors).pair;
        if (pair != 0) {
          init_pair(static_cast<short>(pair), static_cast<short>(CursesColor(fg)),
                    static_cast<short>(CursesColor(bg)));
        }
      }
    }
  }
  // These names can be looked up only once newterm has loaded the terminal's description.
  impl->codes.ctrl_left = KeyCodeOf("kLFT5");
  impl->codes.ctrl_right = KeyCodeOf("kRIT5");
  impl->codes.ctrl_home = KeyCodeOf("kHOM5");
  impl->codes.ctrl_end = KeyCodeOf("kEND5");
  impl->codes.ctrl_page_up = KeyCodeOf("kPRV5");
  impl->codes.ctrl_page_down = KeyCodeOf("kNXT5");
  g_terminal_open = true;
  return std::unique_ptr<TerminalBackend>(new TerminalBackend(std::move(impl)));
}

TerminalBackend::TerminalBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The cursor is made visible while curses still runs; endwin then restores the terminal, and the
// screen is freed last.
TerminalBackend::~TerminalBackend() {
  curs_set(1);
  endwin();
  delscreen(impl_->screen);
  g_terminal_open = false;
}

void TerminalBackend::Show(const ScreenMemory& memory, const CursorState& cursor) {
  Impl& t = *impl_;
  int rows, columns;
  getmaxyx(stdscr, rows, columns);
  bool changed = false;
  for (int y = 1; y <= kScreenRows && y <= rows; ++y) {
    for (int x = 1; x <= kScreenColumns && x <= columns; ++x) {
      size_t off = CellOffset(x, y);
      // A cell is skipped when both its character and its attribute are unchanged, which keeps the
      // output small on a slow connection.
      if (!t.repaint_all && memory[off] == t.shown[off] && memory[off + 1] == t.shown[off + 1]) {
        continue;
      }
      t.PutCell(x, y, memory[off], memory[off + 1]);
      changed = true;
    }
  }
  t.shown = memory;
  t.repaint_all = false;
  if (!t.cursor_known || cursor.shape != t.cursor.shape) {
    curs_set(cursor.shape == CursorShape::kHidden  ? 0
             : cursor.shape == CursorShape::kBlock ? 2
                                                   : 1);
  }
  if (!t.cursor_known || cursor != t.cursor) changed = true;
  t.cursor = cursor;
  t.cursor_known = true;
  // Nothing differs from what the terminal shows, so the refresh is saved. A moved or reshaped
  // cursor counts as a change.
  if (!changed) return;
  if (cursor.row <= rows && cursor.column <= columns) move(cursor.row - 1, cursor.column - 1);
  refresh();
}

// Hands the terminal to another program. def_prog_mode saves the modes that Resume brings back, so
// it must run before endwin. The flush puts the pending output ahead of the other program's.
void TerminalBackend::Suspend() {
  def_prog_mode();
  curs_set(1);
  endwin();
  fflush(stdout);
}

void TerminalBackend::Resume() {
  reset_prog_mode();
  // The child may have written anywhere: repaint every cell.
  clearok(curscr, TRUE);
  Impl& t = *impl_;
  // Suspend made the cursor visible, so the shape last asked for has to be set again.
  curs_set(t.cursor.shape == CursorShape::kHidden  ? 0
           : t.cursor.shape == CursorShape::kBlock ? 2
                                                   : 1);
  t.Repaint();
}

// May read a key into the lookahead, where the next ReadKey finds it.
bool TerminalBackend::KeyWaiting() { return WaitForKey(0); }

// A negative timeout waits without limit, and 0 just looks. True means that the lookahead holds a
// key.
bool TerminalBackend::WaitForKey(int timeout_ms) {
  Impl& t = *impl_;
  if (t.lookahead) return true;
  using Clock = std::chrono::steady_clock;
  // Fixed once, so that ignored input does not prolong the wait: after 300 ms of a 1000 ms
  // timeout, the next read gets about 700. Without a limit the value is not used.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Held at 0 once the deadline has passed, since a negative value would make curses block.
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    KeyCode key;
    switch (t.ReadOne(wait, &key)) {
      case Impl::ReadResult::kKey:
        t.lookahead = key;
        return true;
      case Impl::ReadResult::kTimeout:
        if (timeout_ms >= 0) return false;
        break;  // an interrupted blocking read: keep waiting
      case Impl::ReadResult::kIgnored:
        break;  // input without a PC key: look at the rest
    }
  }
}

// Takes its key from the lookahead, so a key found by KeyWaiting or WaitForKey comes first and is
// delivered once.
KeyCode TerminalBackend::ReadKey() {
  Impl& t = *impl_;
  while (!t.lookahead) WaitForKey(-1);
  KeyCode key = *t.lookahead;
  t.lookahead.reset();
  return key;
}

// The caller gets a usable back end either way; *why_headless receives the reason when it is the
// headless one. That one has no keys of its own, and reading one from it throws.
std::unique_ptr<ScreenBackend> OpenScreenBackend(int min_columns, int min_rows,
                                                 std::string* why_headless) {
  std::unique_ptr<ScreenBackend> terminal =
      TerminalBackend::Open(min_columns, min_rows, why_headless);
  if (terminal) return terminal;
  return std::make_unique<HeadlessBackend>();
}

}  // namespace zk

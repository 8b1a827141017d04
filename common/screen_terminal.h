// The terminal back end: shows the screen memory on the controlling
// terminal through ncursesw and reads the keyboard as PC key codes.
// Cells are shown as the Unicode equivalents of their code page 437
// characters (box drawing included) in the colours of their attributes;
// typed characters are converted to code page 437, and those without an
// equivalent are refused.  On a terminal whose character set is not UTF-8
// the box and block characters are drawn with its line-drawing set and
// other characters it cannot show as "?".  Function, cursor and editing keys arrive as
// extended keys with their PC scan codes (F1 = 59, ..., Ctrl-Left = 115).
//
// Only one terminal back end can exist at a time (curses has one
// terminal).  Destroy it before writing to standard output (a fatal
// error's message, a usage text), or the text lands in the curses screen.
// Reading a key after the terminal has hung up ends the program with
// FatalError("The terminal was closed.").  It keeps Ctrl-C, Ctrl-Z and Ctrl-\ as signals, so a
// program's own signal handlers still see them; install them before Open so that curses leaves them
// alone.
#ifndef ZK_COMMON_SCREEN_TERMINAL_H_
#define ZK_COMMON_SCREEN_TERMINAL_H_

#include <memory>
#include <optional>
#include <string>

#include "common/screen_backend.h"

namespace zk {

// --- Mappings, exposed for tests --------------------------------------

// What the terminal can show in colour.
enum class TerminalColors {
  kNone,     // attributes become bold, reverse, blink and invisible
  kEight,    // eight colours; a bright foreground becomes bold
  kSixteen,  // sixteen foreground colours
};

// How a PC attribute is shown.  `pair` is the curses colour pair (0 with
// TerminalColors::kNone); pair 0 is light grey on black, the PC's normal
// attribute 7.
struct TerminalStyle {
  int pair = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool invisible = false;

  bool operator==(const TerminalStyle&) const = default;
};
TerminalStyle StyleForAttribute(uint8_t attribute, TerminalColors colors);
// The number of colour pairs StyleForAttribute uses (pairs 0..n-1).
int ColorPairsNeeded(TerminalColors colors);
// The curses colour number of PC colour 0..15 (blue 1, green 2, cyan 3,
// red 4, ...; 8..15 the bright ones).
int CursesColor(int pc_color);

// Terminal-specific key codes that curses assigns at run time (from the
// terminfo entry); 0 when the terminal has no such key.
struct TerminalKeyCodes {
  int ctrl_left = 0;
  int ctrl_right = 0;
  int ctrl_home = 0;
  int ctrl_end = 0;
  int ctrl_page_up = 0;
  int ctrl_page_down = 0;
};

// Maps what wget_wch returned to a PC key code: `value` is a curses key
// code (KEY_F(1), KEY_LEFT, ...) when `function_key` is true, else a
// Unicode character.  std::nullopt for keys without a PC equivalent and
// for characters outside code page 437.
std::optional<KeyCode> PcKeyFromTerminal(int value, bool function_key,
                                         const TerminalKeyCodes& codes);

// --- The back end -------------------------------------------------------

class TerminalBackend : public ScreenBackend {
 public:
  // Takes over the terminal of standard input and output.  Returns null
  // with a message in *error when they are not a terminal, when curses
  // cannot start on it, when another terminal back end is open, or when
  // the terminal has fewer than `min_columns` x `min_rows` cells (0: any
  // size; cells beyond a smaller terminal are not shown).
  static std::unique_ptr<TerminalBackend> Open(int min_columns, int min_rows, std::string* error);
  // Gives the terminal back in its normal state.
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Show(const ScreenMemory& memory, const CursorState& cursor) override;
  bool KeyWaiting() override;
  bool WaitForKey(int timeout_ms) override;
  KeyCode ReadKey() override;
  void Suspend() override;
  void Resume() override;

 private:
  struct Impl;
  explicit TerminalBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The back end a program starts with: the terminal when TerminalBackend::
// Open succeeds, else a HeadlessBackend (nothing shown, no key ever
// waiting) with Open's reason in *why_headless.
std::unique_ptr<ScreenBackend> OpenScreenBackend(int min_columns, int min_rows,
                                                 std::string* why_headless);

}  // namespace zk

#endif  // ZK_COMMON_SCREEN_TERMINAL_H_

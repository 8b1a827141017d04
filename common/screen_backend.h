// The device behind the system's text screen.  The screen routines
// (common/screen.h) draw into their own 80 x 25 screen memory; a back end
// only shows that memory and delivers keystrokes.  Two back ends exist: the
// terminal (common/screen_terminal.h, ncursesw) and the headless one for
// tests and unattended runs (common/screen_headless.h).  The program picks
// one at start and hands it to its Screen.
#ifndef ZK_COMMON_SCREEN_BACKEND_H_
#define ZK_COMMON_SCREEN_BACKEND_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/keys.h"

namespace zk {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
// Screen memory: 25 rows of 80 cells, each cell a code page 437 character
// byte followed by its attribute byte (foreground in bits 0-3, background
// in bits 4-6, blink in bit 7), row by row from the top-left corner.
inline constexpr size_t kScreenBytes = 2 * kScreenColumns * kScreenRows;  // 4000
using ScreenMemory = std::array<uint8_t, kScreenBytes>;

// Byte offset of the character of cell (column, row), both 1-based; the
// attribute follows it.
constexpr size_t CellOffset(int column, int row) {
  return 2 * static_cast<size_t>((row - 1) * kScreenColumns + (column - 1));
}

enum class CursorShape {
  kHidden,     // start line 32
  kUnderline,  // lines 6 to 7: the normal cursor
  kBlock,      // lines 1 to 31: overwrite mode in the field editor
};

// Where the terminal's cursor stands: an absolute 1-based screen cell.
struct CursorState {
  int column = 1;
  int row = 1;
  CursorShape shape = CursorShape::kUnderline;

  bool operator==(const CursorState&) const = default;
};

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;

  // Makes the device show `memory` and the cursor.  Called by the Screen
  // after changes; a back end sends only the cells that differ from what
  // it shows already.
  virtual void Show(const ScreenMemory& memory, const CursorState& cursor) = 0;

  // True when a keystroke is waiting; does not remove it.
  virtual bool KeyWaiting() = 0;
  // Waits until a keystroke is waiting or `timeout_ms` milliseconds have
  // passed (timeout_ms < 0: no limit).  Returns KeyWaiting().
  virtual bool WaitForKey(int timeout_ms) = 0;
  // Removes and returns the next keystroke, waiting for one if necessary.
  virtual KeyCode ReadKey() = 0;

  // Hands the device to a child program for the duration of its run (the
  // terminal in its normal mode), and takes it back, showing again what
  // was shown before.  Nothing to do for a device that is no terminal.
  virtual void Suspend() {}
  virtual void Resume() {}
};

}  // namespace zk

#endif  // ZK_COMMON_SCREEN_BACKEND_H_

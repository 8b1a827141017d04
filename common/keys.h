// Keystrokes as the PC keyboard reports them.  A key code holds the
// character in its low byte and the keyboard scan code in its high byte;
// keys without a character (function keys, cursor and editing keys) have
// character 0 and are called extended.  Every back end delivers keys in
// this form, so the screen routines and the forms never see terminal
// escape sequences.
#ifndef ZK_COMMON_KEYS_H_
#define ZK_COMMON_KEYS_H_

#include <cstdint>

namespace zk {

using KeyCode = uint16_t;

constexpr KeyCode MakeKey(uint8_t character, uint8_t scan) {
  return static_cast<KeyCode>(scan << 8 | character);
}
constexpr uint8_t KeyChar(KeyCode key) { return static_cast<uint8_t>(key & 0xFF); }
constexpr uint8_t KeyScan(KeyCode key) { return static_cast<uint8_t>(key >> 8); }
// True for keys without a character: compare their KeyScan with kScan*.
constexpr bool IsExtendedKey(KeyCode key) { return KeyChar(key) == 0; }

// Scan codes of the extended keys.
inline constexpr uint8_t kScanF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kScanF2 = 60;
inline constexpr uint8_t kScanF10 = 68;
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPgDn = 81;
inline constexpr uint8_t kScanIns = 82;
inline constexpr uint8_t kScanDel = 83;
inline constexpr uint8_t kScanShiftF1 = 84;  // Shift-F1..F10 are 84..93
inline constexpr uint8_t kScanCtrlF1 = 94;   // Ctrl-F1..F10 are 94..103
inline constexpr uint8_t kScanAltF1 = 104;   // Alt-F1..F10 are 104..113
inline constexpr uint8_t kScanCtrlLeft = 115;
inline constexpr uint8_t kScanCtrlRight = 116;
inline constexpr uint8_t kScanCtrlEnd = 117;
inline constexpr uint8_t kScanCtrlPgDn = 118;
inline constexpr uint8_t kScanCtrlHome = 119;
inline constexpr uint8_t kScanCtrlPgUp = 132;
inline constexpr uint8_t kScanF11 = 133;
inline constexpr uint8_t kScanF12 = 134;

// The function key Fn (1..10) as a scan code.
constexpr uint8_t FunctionKeyScan(int n) { return static_cast<uint8_t>(kScanF1 + n - 1); }

// Keys with a character.
inline constexpr KeyCode kKeyEsc = MakeKey(27, 1);
inline constexpr KeyCode kKeyBackspace = MakeKey(8, 14);
inline constexpr KeyCode kKeyTab = MakeKey(9, 15);
inline constexpr KeyCode kKeyEnter = MakeKey(13, 28);
// Extended keys.
inline constexpr KeyCode kKeyShiftTab = MakeKey(0, 15);
inline constexpr KeyCode kKeyF1 = MakeKey(0, kScanF1);
inline constexpr KeyCode kKeyF2 = MakeKey(0, kScanF2);
inline constexpr KeyCode kKeyHome = MakeKey(0, kScanHome);
inline constexpr KeyCode kKeyUp = MakeKey(0, kScanUp);
inline constexpr KeyCode kKeyPgUp = MakeKey(0, kScanPgUp);
inline constexpr KeyCode kKeyLeft = MakeKey(0, kScanLeft);
inline constexpr KeyCode kKeyRight = MakeKey(0, kScanRight);
inline constexpr KeyCode kKeyEnd = MakeKey(0, kScanEnd);
inline constexpr KeyCode kKeyDown = MakeKey(0, kScanDown);
inline constexpr KeyCode kKeyPgDn = MakeKey(0, kScanPgDn);
inline constexpr KeyCode kKeyIns = MakeKey(0, kScanIns);
inline constexpr KeyCode kKeyDel = MakeKey(0, kScanDel);
inline constexpr KeyCode kKeyCtrlLeft = MakeKey(0, kScanCtrlLeft);
inline constexpr KeyCode kKeyCtrlRight = MakeKey(0, kScanCtrlRight);

// The key code the PC keyboard gives for typing the code page 437
// character `c`: the character with the scan code of its key on a US
// layout (letters, digits, punctuation, blank, Enter, Esc, Tab, Backspace
// and Ctrl-letters 1..26); scan code 0 for characters without a key of
// their own (entered on a PC with Alt and the numeric keypad).
KeyCode KeyForChar(uint8_t c);

}  // namespace zk

#endif  // ZK_COMMON_KEYS_H_

#include "common/keys.h"

namespace zk {

namespace {

// Scan codes of the US keyboard by ASCII code 0..127; 0 where the key has
// none.  Shifted characters share the scan code of their unshifted key.
// clang-format off
constexpr uint8_t kAsciiScan[128] = {
    // 0..31: Ctrl-@, Ctrl-A..Ctrl-Z (Backspace, Tab and Enter where the PC
    // gives them), Esc, and the rest.
    3, 30, 48, 46, 32, 18, 33, 34, 14, 15, 36, 37, 38, 28, 49, 24,
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 1, 43, 27, 7, 12,
    // ' ' ! " # $ % & ' ( ) * + , - . /
    57, 2, 40, 4, 5, 6, 8, 40, 10, 11, 9, 13, 51, 12, 52, 53,
    // 0 1 2 3 4 5 6 7 8 9 : ; < = > ?
    11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 39, 39, 51, 13, 52, 53,
    // @ A..O
    3, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,
    // P..Z [ \ ] ^ _
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7, 12,
    // ` a..o
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,
    // p..z { | } ~ DEL (Ctrl-Backspace)
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41, 14,
};
// clang-format on

}  // namespace

KeyCode KeyForChar(uint8_t c) {
  if (c < 128) return MakeKey(c, kAsciiScan[c]);
  return MakeKey(c, 0);
}

}  // namespace zk

// The keyboard half of Screen: the buffer of placed keystrokes and the
// small prompts built on reading keys.
#include <string_view>

#include "common/screen.h"
#include "common/text.h"

namespace zk {

// Returns false and drops the key when the buffer is full; the keys already in it stay as they
// are.
bool Screen::PushKey(KeyCode key) {
  if (pushed_keys_.size() >= kKeyBufferSize) return false;
  pushed_keys_.push_back(key);
  return true;
}

bool Screen::PopKey(KeyCode* key) {
  if (pushed_keys_.empty()) return false;
  *key = pushed_keys_.front();
  pushed_keys_.pop_front();
  return true;
}

bool Screen::KeyPressed() {
  Present();
  return !pushed_keys_.empty() || backend_.KeyWaiting();
}

// Placed keys come before typed ones. With none placed, the call blocks in the back end until a
// key arrives.
KeyCode Screen::ReadKeyCode() {
  Present();
  KeyCode key;
  if (PopKey(&key)) return key;
  return backend_.ReadKey();
}

void Screen::WaitKeyOrTime(int seconds) {
  Present();
  // A placed key ends the wait at once. Zero or negative seconds become -1, a wait without limit.
  if (pushed_keys_.empty()) backend_.WaitForKey(seconds > 0 ? seconds * 1000 : -1);
  pushed_keys_.clear();
  while (backend_.KeyWaiting()) backend_.ReadKey();
}

char Screen::AskYesNo(char default_answer) {
  for (;;) {
    KeyCode key = ReadKeyCode();
    if (IsExtendedKey(key)) continue;
    char c = static_cast<char>(KeyChar(key));
    if (c == 13) c = default_answer;
    c = UpperChar(c);
    if (c == 'Y' || c == 'N') {
      // "No " is padded so that both answers cover three cells.
      Write(c == 'Y' ? "Yes" : "No ");
      return c;
    }
  }
}

char Screen::AskChoice(std::string_view allowed, char default_answer) {
  for (;;) {
    KeyCode key = ReadKeyCode();
    if (IsExtendedKey(key)) continue;
    char c = static_cast<char>(KeyChar(key));
    if (c == 13) c = default_answer;
    c = UpperChar(c);
    // Zero is refused even when `allowed` contains it, so Enter without a default cannot choose
    // anything.
    if (c != 0 && allowed.find(c) != std::string_view::npos) return c;
  }
}

}  // namespace zk

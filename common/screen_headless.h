// A screen back end without a device: it keeps what it was last asked to
// show, delivers keystrokes from a script, and runs on a fake clock, so
// that tests can drive every screen routine and nothing waits for real
// time.  It also serves a program that runs without a terminal (the
// gateway under cron): nothing is shown and no key is ever waiting.
#ifndef ZK_COMMON_SCREEN_HEADLESS_H_
#define ZK_COMMON_SCREEN_HEADLESS_H_

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>

#include "common/screen_backend.h"

namespace zk {

class HeadlessBackend : public ScreenBackend {
 public:
  HeadlessBackend();

  // Key script.  Keys are delivered in the order added; each becomes
  // available when the fake clock reaches its time.
  void AddKey(KeyCode key) { AddKeyAt(now_ms_, key); }
  void AddKeys(std::initializer_list<KeyCode> keys);
  // Each byte of `text` as the key that types it (KeyForChar).
  void TypeText(std::string_view text);
  // The key arrives `delay_ms` after the current fake time.
  void AddKeyAfter(int64_t delay_ms, KeyCode key) { AddKeyAt(now_ms_ + delay_ms, key); }
  // Keys not yet read, including those whose time has not come.
  size_t KeysLeft() const { return keys_.size(); }

  // Fake clock in milliseconds; it moves only while WaitForKey waits.
  int64_t now_ms() const { return now_ms_; }

  // What was shown last, and how often Show was called.
  const ScreenMemory& shown() const { return shown_; }
  const CursorState& shown_cursor() const { return shown_cursor_; }
  int show_count() const { return show_count_; }

  void Show(const ScreenMemory& memory, const CursorState& cursor) override;
  bool KeyWaiting() override;
  // Moves the fake clock to the arrival of the next key when it comes
  // within the timeout, else by the whole timeout.
  // Throws std::logic_error when asked to wait without limit for a key
  // that the script does not hold (a test that would hang).
  bool WaitForKey(int timeout_ms) override;
  // Throws std::logic_error when the script holds no further key.
  KeyCode ReadKey() override;

 private:
  struct ScriptedKey {
    int64_t at_ms;
    KeyCode key;
  };
  void AddKeyAt(int64_t at_ms, KeyCode key);

  std::deque<ScriptedKey> keys_;
  int64_t now_ms_ = 0;
  ScreenMemory shown_{};
  CursorState shown_cursor_;
  int show_count_ = 0;
};

}  // namespace zk

#endif  // ZK_COMMON_SCREEN_HEADLESS_H_

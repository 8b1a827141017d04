#include "common/screen_headless.h"

#include <algorithm>
#include <stdexcept>

namespace zk {

HeadlessBackend::HeadlessBackend() {
  for (size_t i = 0; i < kScreenBytes; i += 2) {
    shown_[i] = ' ';
    shown_[i + 1] = 7;
  }
}

void HeadlessBackend::AddKeys(std::initializer_list<KeyCode> keys) {
  for (KeyCode key : keys) AddKey(key);
}

void HeadlessBackend::TypeText(std::string_view text) {
  for (char c : text) AddKey(KeyForChar(static_cast<uint8_t>(c)));
}

void HeadlessBackend::AddKeyAt(int64_t at_ms, KeyCode key) {
  // A key scripted for an earlier time than the one before it still comes
  // after it: the script is a queue.
  if (!keys_.empty()) at_ms = std::max(at_ms, keys_.back().at_ms);
  keys_.push_back({at_ms, key});
}

void HeadlessBackend::Show(const ScreenMemory& memory, const CursorState& cursor) {
  shown_ = memory;
  shown_cursor_ = cursor;
  ++show_count_;
}

bool HeadlessBackend::KeyWaiting() { return !keys_.empty() && keys_.front().at_ms <= now_ms_; }

bool HeadlessBackend::WaitForKey(int timeout_ms) {
  if (KeyWaiting()) return true;
  if (timeout_ms < 0) {
    if (keys_.empty())
      throw std::logic_error("headless screen: waiting for a key that never comes");
    now_ms_ = keys_.front().at_ms;
    return true;
  }
  if (!keys_.empty() && keys_.front().at_ms <= now_ms_ + timeout_ms) {
    now_ms_ = keys_.front().at_ms;
    return true;
  }
  now_ms_ += timeout_ms;
  return false;
}

KeyCode HeadlessBackend::ReadKey() {
  if (keys_.empty()) throw std::logic_error("headless screen: key script exhausted");
  // Reading blocks until the key's time has come.
  now_ms_ = std::max(now_ms_, keys_.front().at_ms);
  KeyCode key = keys_.front().key;
  keys_.pop_front();
  return key;
}

}  // namespace zk

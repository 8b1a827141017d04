// Shared by the headless tests of the setup screens: a back end that keeps
// what the screen showed whenever the program waited for a key, so that a
// test can look at a form while it was open.
#ifndef ZK_SETUP_SETUP_TEST_UTIL_H_
#define ZK_SETUP_SETUP_TEST_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"
#include "common/screen_headless.h"

namespace zk::testing {

class SnapshotBackend : public ScreenBackend {
 public:
  void Show(const ScreenMemory& memory, const CursorState& cursor) override {
    keys_.Show(memory, cursor);
  }
  bool KeyWaiting() override { return keys_.KeyWaiting(); }
  bool WaitForKey(int timeout_ms) override { return keys_.WaitForKey(timeout_ms); }
  KeyCode ReadKey() override {
    snapshots_.push_back(keys_.shown());
    return keys_.ReadKey();
  }

  HeadlessBackend& keys() { return keys_; }
  void Key(KeyCode k) { keys_.AddKey(k); }
  void Keys(std::initializer_list<KeyCode> k) { keys_.AddKeys(k); }
  void Type(std::string_view text) { keys_.TypeText(text); }
  // Enter, the text, Enter: one field edited.
  void Edit(std::string_view text) {
    Key(kKeyEnter);
    Type(text);
    Key(kKeyEnter);
  }
  // The index of the next snapshot: the screen as shown when the next key
  // is read.
  size_t Mark() const { return snapshots_.size() + keys_.KeysLeft(); }
  const ScreenMemory& At(size_t index) const { return snapshots_.at(index); }
  size_t count() const { return snapshots_.size(); }

 private:
  HeadlessBackend keys_;
  std::vector<ScreenMemory> snapshots_;
};

// Columns first..last of a row of a snapshot.
inline std::string RowOf(const ScreenMemory& m, int row, int first, int last) {
  std::string s;
  for (int x = first; x <= last; ++x) s.push_back(static_cast<char>(m[CellOffset(x, row)]));
  return s;
}
inline uint8_t AttrOf(const ScreenMemory& m, int column, int row) {
  return m[CellOffset(column, row) + 1];
}
// True when the text stands somewhere on the row.
inline bool RowHas(const ScreenMemory& m, int row, std::string_view text) {
  return RowOf(m, row, 1, 80).find(text) != std::string::npos;
}

}  // namespace zk::testing

#endif  // ZK_SETUP_SETUP_TEST_UTIL_H_

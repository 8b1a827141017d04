// The fixed-capacity byte buffers that carry a message's header lines and
// body through the gateway, and the two editing operations the routers and
// templates use on them.  Lines end with CR (0x0D); LF and the soft CR 0x8D
// are ordinary bytes until a routine removes them.
#ifndef ZK_GATEWAY_MESSAGE_TEXT_BUFFER_H_
#define ZK_GATEWAY_MESSAGE_TEXT_BUFFER_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace zk {

// Storage of the two buffers of the message in flight.  One byte of each
// stays unused so that a terminating byte always fits behind the text.
inline constexpr size_t kHeaderBufferSize = 32000;
inline constexpr size_t kBodyBufferSize = 64000;

// A byte array allocated once, with the number of bytes in use.  Every
// member keeps size() <= limit() (= capacity() - 1): text that does not fit
// is cut or refused as each routine states, never written past the end.
class TextBuffer {
 public:
  // REQUIRES: capacity >= 1.
  explicit TextBuffer(size_t capacity);
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return bytes_.size(); }
  // The most bytes that may be in use.
  size_t limit() const { return bytes_.size() - 1; }
  // Bytes that can still be added.
  size_t room() const { return limit() - size_; }

  // The whole storage is addressable (capacity() bytes), so routines may
  // write filler behind the text without changing its length.
  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  std::string_view view() const { return std::string_view(bytes_.data(), size_); }

  void Clear() { size_ = 0; }
  // Replaces the text; the part beyond limit() is cut.  True when all of it
  // fit.
  bool Assign(std::string_view text);
  // Adds at the end; the part beyond limit() is cut.  True when all of it
  // fit.
  bool Append(std::string_view text);
  // Sets the length, at most limit(); the bytes keep what they hold.
  void SetSize(size_t size);

 private:
  std::vector<char> bytes_;
  size_t size_ = 0;
};

// Inserts `text` before the 1-based `position` (size() + 1 appends).  An
// insertion that does not fit is refused as a whole, because half a header
// line or half a template variable is worse than none; so is a position
// outside 1..size()+1.  True when the text was inserted.
bool InsertText(TextBuffer& buffer, size_t position, std::string_view text);

// Replaces old_text.size() bytes at the 1-based `position` by `new_text`;
// the tail moves by the difference.  The bytes at the position are not
// compared with old_text.  Refused as a whole (buffer unchanged, false) when
// the replaced range passes the end of the text or the result would not fit.
bool ReplaceText(TextBuffer& buffer, size_t position, std::string_view old_text,
                 std::string_view new_text);

// Removes NUL, CR and LF bytes from the start, and NUL, CR, LF and blanks
// from the end.
void TrimBuffer(TextBuffer& buffer);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_TEXT_BUFFER_H_

/*
 * Edits text inside storage that is allocated once and never grows. Appending cuts what does not
 * fit, while inserting and replacing check position and room before touching a byte, so a refusal
 * leaves the text as it was. Bytes are moved first and the length is set last.
 */
#include "gateway/message/text_buffer.h"

#include <algorithm>
#include <cstring>

namespace zk {

// A capacity of 0 becomes 1, since limit() subtracts one from an unsigned size and would wrap.
TextBuffer::TextBuffer(size_t capacity) : bytes_(capacity < 1 ? 1 : capacity, '\0') {}

bool TextBuffer::Assign(std::string_view text) {
  size_ = 0;
  return Append(text);
}

bool TextBuffer::Append(std::string_view text) {
  size_t n = std::min(text.size(), room());
  if (n > 0) std::memmove(bytes_.data() + size_, text.data(), n);
  size_ += n;
  return n == text.size();
}

void TextBuffer::SetSize(size_t size) { size_ = std::min(size, limit()); }

bool InsertText(TextBuffer& buffer, size_t position, std::string_view text) {
  size_t size = buffer.size();
  if (position < 1 || position > size + 1 || text.size() > buffer.room()) return false;
  char* at = buffer.data() + (position - 1);
  // The tail must move before the text is copied, or it would be overwritten.
  std::memmove(at + text.size(), at, size - (position - 1));
  if (!text.empty()) std::memmove(at, text.data(), text.size());
  buffer.SetSize(size + text.size());
  return true;
}

bool ReplaceText(TextBuffer& buffer, size_t position, std::string_view old_text,
                 std::string_view new_text) {
  size_t size = buffer.size();
  if (position < 1 || position - 1 > size || old_text.size() > size - (position - 1)) return false;
  size_t start = position - 1;
  // Replacing "%X%" by "hello" in "a%X%b" gives 5 - 3 + 5 = 7.
  size_t new_size = size - old_text.size() + new_text.size();
  if (new_size > buffer.limit()) return false;
  char* at = buffer.data() + start;
  std::memmove(at + new_text.size(), at + old_text.size(), size - start - old_text.size());
  if (!new_text.empty()) std::memmove(at, new_text.data(), new_text.size());
  buffer.SetSize(new_size);
  return true;
}

void TrimBuffer(TextBuffer& buffer) {
  const char* d = buffer.data();
  size_t begin = 0;
  // Both loops stop where the ends meet, so text of only trimmable bytes becomes empty.
  size_t end = buffer.size();
  while (begin < end && (d[begin] == '\0' || d[begin] == '\r' || d[begin] == '\n')) ++begin;
  while (end > begin &&
         (d[end - 1] == '\0' || d[end - 1] == '\r' || d[end - 1] == '\n' || d[end - 1] == ' '))
    --end;
  if (begin > 0) std::memmove(buffer.data(), d + begin, end - begin);
  buffer.SetSize(end - begin);
}

}  // namespace zk

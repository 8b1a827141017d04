#include "gateway/sources/buffered_file.h"

#include <algorithm>

namespace zk {

void BufferedFile::SetRecordSize(int32_t n) {
  if (n <= 0) return;
  record_size_ = n;
  buffer_fill_ = 0;
}

void BufferedFile::SetCapacity(int32_t n) {
  if (n <= 0) return;
  capacity_ = n;
  buffer_fill_ = 0;
}

bool BufferedFile::Open(std::string_view name, std::string_view mode) {
  Close();
  if (!OpenFile(file_, name, mode, 1, kReadWriteDenyNone)) return false;
  buffer_.assign(static_cast<size_t>(record_size_) * static_cast<size_t>(capacity_), 0);
  buffer_start_ = 0;
  buffer_fill_ = 0;
  position_ = 0;
  limit_ = kNoLimit;
  read_error_ = false;
  return true;
}

bool BufferedFile::Close() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  buffer_fill_ = 0;
  if (!file_.IsOpen()) return false;
  return file_.Close();
}

int64_t BufferedFile::FileSize() {
  if (!file_.IsOpen()) return -1;
  return file_.SizeBytes() / record_size_;
}

bool BufferedFile::SetPosition(int64_t value, int origin) {
  if (!file_.IsOpen()) return false;
  if (origin == 0) position_ = value;
  else if (origin == 1) position_ += value;
  else position_ = FileSize() - value;
  return true;
}

bool BufferedFile::Fill() {
  buffer_start_ = position_;
  buffer_fill_ = 0;
  if (position_ < 0) return false;
  ++buffer_loads_;
  int64_t offset = static_cast<int64_t>(position_) * record_size_;
  if (!file_.Seek(offset)) return false;
  size_t got = file_.ReadBytes(buffer_.data(), buffer_.size());
  // A read error reads as the end of the file, and is remembered.
  if (file_.last_error() != 0) {
    read_error_ = true;
    return false;
  }
  buffer_fill_ = static_cast<int32_t>(got / static_cast<size_t>(record_size_));
  return buffer_fill_ > 0;
}

bool BufferedFile::ReadRecord(void* destination) {
  if (!file_.IsOpen() || position_ >= limit_) return false;
  if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_fill_) {
    if (!Fill()) return false;
  }
  size_t at = static_cast<size_t>(position_ - buffer_start_) * static_cast<size_t>(record_size_);
  std::copy_n(buffer_.data() + at, record_size_, static_cast<uint8_t*>(destination));
  ++position_;
  return true;
}

bool BufferedFile::ReadLine(std::string* text, size_t max_length, bool keep_rest) {
  text->clear();
  line_cut_ = false;
  if (record_size_ != 1) return false;
  bool any = false;
  char c = 0;
  while (ReadRecord(&c)) {
    any = true;
    if (c == '\0' || c == '\n') return true;
    if (c == '\r') {
      char next = 0;
      if (ReadRecord(&next) && next != '\n') --position_;
      return true;
    }
    if (text->size() < max_length) {
      text->push_back(c);
    } else if (keep_rest) {
      --position_;  // the first character of the next piece
      line_cut_ = true;
      return true;
    }
  }
  return any;
}

bool BufferedFile::ReadBlock(void* destination, int32_t limit, int32_t* count) {
  *count = 0;
  auto* out = static_cast<uint8_t*>(destination);
  while (*count < limit && ReadRecord(out + static_cast<size_t>(*count) * record_size_)) ++*count;
  return *count > 0;
}

}  // namespace zk

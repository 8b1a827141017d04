/*
 * Reads a file as fixed-size records through one memory buffer, at a logical position of its own.
 * ReadRecord, ReadLine and ReadBlock ask Buffered how many records lie ready from that position
 * on; Buffered calls Fill when the position is outside the buffer, and the readers then copy and
 * advance. Open allocates the buffer from the record size and the capacity, so a capacity set
 * later waits for the next Open.
 */
#include "gateway/sources/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"

namespace zk {

void BufferedFile::SetRecordSize(int32_t n) {
  if (n <= 0) return;
  record_size_ = n;
  // Start and fill count records, so bytes loaded under the old size would be found at wrong
  // offsets.
  buffer_fill_ = 0;
}

void BufferedFile::SetCapacity(int32_t n) {
  if (n <= 0) return;
  capacity_ = n;
  buffer_fill_ = 0;
}

OpenResult BufferedFile::Open(std::string_view name, std::string_view mode) {
  Close();
  OpenResult opened = OpenFile(file_, name, mode, 1, kReadWriteDenyNone);
  if (!opened) return opened;
  buffer_.assign(static_cast<size_t>(record_size_) * static_cast<size_t>(capacity_), 0);
  buffer_start_ = 0;
  buffer_fill_ = 0;
  position_ = 0;
  limit_ = kNoLimit;
  read_error_ = false;
  return opened;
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

// The value is not checked against the file: a position before the start or past the end is
// accepted, and the next read finds no records there. The buffer is kept, so a move within it
// costs no load.
bool BufferedFile::SetPosition(int64_t value, SeekOrigin origin) {
  if (!file_.IsOpen()) return false;
  if (origin == SeekOrigin::kStart)
    position_ = value;
  else if (origin == SeekOrigin::kCurrent)
    position_ += value;
  else
    position_ = FileSize() - value;
  return true;
}

bool BufferedFile::Fill() {
  buffer_start_ = position_;
  // Emptied before the read, so that a failed load cannot pass old records off as those at the new
  // start.
  buffer_fill_ = 0;
  if (position_ < 0) return false;
  ++buffer_loads_;
  int64_t offset = static_cast<int64_t>(position_) * record_size_;
  size_t got = 0;
  // At the logical position, whatever the descriptor's own offset is.
  int rc = platform::ReadFdAt(file_.fd(), buffer_.data(), buffer_.size(), offset, &got);
  // A read error reads as the end of the file, and is remembered.
  if (rc != platform::kDosOk) {
    read_error_ = true;
    return false;
  }
  // A partial record at the end of the file does not count: 6 bytes with record size 4 give 1
  // record.
  buffer_fill_ = static_cast<int32_t>(got / static_cast<size_t>(record_size_));
  return buffer_fill_ > 0;
}

namespace {

// Where the first line end (NUL, LF or CR) of the bytes lies; `size` when
// they hold none.  Each search narrows the next.
size_t LineEndIn(const char* p, size_t size) {
  size_t n = size;
  // For "ab\r\n" the LF is found at 3, then the CR at 2 within those 3 bytes, then no NUL: the
  // result is 2.
  for (char end : {'\n', '\r', '\0'}) {
    const void* at = std::memchr(p, end, n);
    if (at != nullptr) n = static_cast<size_t>(static_cast<const char*>(at) - p);
  }
  return n;
}

}  // namespace

size_t BufferedFile::Buffered() {
  if (!file_.IsOpen() || position_ >= limit_) return 0;
  if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_fill_) {
    if (!Fill()) return 0;
  }
  int64_t available = buffer_start_ + buffer_fill_ - position_;
  // With records 0 to 18 buffered, position 6 and limit 10, 13 are available but only 4 are given.
  return static_cast<size_t>(std::min(available, limit_ - position_));
}

bool BufferedFile::ReadRecord(void* destination) {
  if (Buffered() == 0) return false;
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
  // The buffer is searched for the line end, and the characters before it
  // are taken in one piece.
  while (size_t available = Buffered()) {
    const char* p = reinterpret_cast<const char*>(buffer_.data()) + (position_ - buffer_start_);
    size_t n = LineEndIn(p, available);
    if (n > 0) any = true;
    // The min keeps the unsigned subtraction from wrapping.
    size_t room = max_length - std::min(max_length, text->size());
    if (n > room && keep_rest) {
      // The first character beyond the room starts the next piece.
      text->append(p, room);
      position_ += static_cast<int64_t>(room);
      line_cut_ = true;
      return true;
    }
    text->append(p, std::min(n, room));  // a longer line loses the rest
    position_ += static_cast<int64_t>(n);
    // No line end in what was buffered: the line goes on in the next load.
    if (n == available) continue;
    const char end = p[n];
    ++position_;
    if (end == '\r') {
      char next = 0;
      // The look at the next character may load a new buffer; stepping back then lands on its
      // first record, so nothing is lost.
      if (ReadRecord(&next) && next != '\n') --position_;
    }
    return true;
  }
  return any;
}

bool BufferedFile::ReadBlock(void* destination, int32_t limit, int32_t* count) {
  *count = 0;
  auto* out = static_cast<uint8_t*>(destination);
  // Each round takes what one load offers: with capacity 2 and three records in the file, a limit
  // of 4 takes 2, then 1, then stops with a count of 3.
  while (*count < limit) {
    size_t available = Buffered();
    if (available == 0) break;
    size_t take = std::min(available, static_cast<size_t>(limit - *count));
    size_t at = static_cast<size_t>(position_ - buffer_start_) * static_cast<size_t>(record_size_);
    std::copy_n(buffer_.data() + at, take * static_cast<size_t>(record_size_),
                out + static_cast<size_t>(*count) * static_cast<size_t>(record_size_));
    position_ += static_cast<int64_t>(take);
    *count += static_cast<int32_t>(take);
  }
  return *count > 0;
}

}  // namespace zk

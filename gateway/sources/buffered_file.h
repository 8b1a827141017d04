// The reader of inbound files (UUCP data files, news bundles, bag files,
// FTN packets): a file read as fixed-size records through a memory buffer,
// with its own logical position, giving single records, lines and blocks.
// Every buffer load reads at the logical position, so the descriptor's
// own offset never matters: the UUCP writers may copy a long
// article straight from handle() and leave it wherever they like.
// Positions are 64-bit: a news batch may well pass 2 GiB once unpacked.
#ifndef ZK_GATEWAY_SOURCES_BUFFERED_FILE_H_
#define ZK_GATEWAY_SOURCES_BUFFERED_FILE_H_

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"

namespace zk {

class BufferedFile {
 public:
  // Record size 1, capacity 1 record, not open.
  BufferedFile() = default;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile() { Close(); }

  // Ignored unless n > 0; a changed size drops what is buffered.
  void SetRecordSize(int32_t n);
  void SetCapacity(int32_t n);

  // Closes a file still open, then opens `name` for reading and writing,
  // denying nothing to others (the case-insensitive lookup of OpenFile, no
  // retries of a missing file; `mode` is OpenFile's, "RS" to retry only a
  // sharing conflict).  Position, buffer start and fill become 0.
  [[nodiscard]] OpenResult Open(std::string_view name, std::string_view mode = "R");
  // False when the file was not open or the close failed.
  bool Close();
  bool is_open() const { return file_.IsOpen(); }

  // The file size in whole records; -1 when not open.
  int64_t FileSize();
  // kStart: position := value; kCurrent: position += value; kEnd:
  // position := FileSize() - value.  False when not open.
  bool SetPosition(int64_t value, SeekOrigin origin);
  int64_t position() const { return position_; }
  // Reads end at record `end` as if the file ended there (a counted entry
  // of a batch must not read into the next); ClearLimit lifts it.
  void SetLimit(int64_t end) { limit_ = end; }
  void ClearLimit() { limit_ = kNoLimit; }
  // The open descriptor, for copying a region of the file; -1 when closed.
  int handle() const { return file_.fd(); }

  // One record into `destination` (record size bytes); false at the end of
  // the file or on a read error (which the reader takes for the end).
  bool ReadRecord(void* destination);
  // One line: the characters up to a NUL, LF or CR or the end of the file,
  // at most 255 kept (the rest of a longer line is skipped).  CR LF is one
  // line end, a lone CR or LF ends a line too.  True when at least one
  // character, terminator included, was read.
  bool ReadLine(std::string* text) { return ReadLine(text, kMaxLineLength, false); }
  // The same with room for `max_length` characters.  With `keep_rest` a
  // longer line gives its first max_length characters and the rest stays
  // to be read as the next line, so nothing of it is lost.
  bool ReadLine(std::string* text, size_t max_length, bool keep_rest);
  // True when the last ReadLine stopped inside a line (keep_rest): the
  // next one starts in the middle of it.
  bool line_cut() const { return line_cut_; }
  static constexpr size_t kMaxLineLength = 255;
  // Up to `limit` records into consecutive places of `destination`;
  // *count gets the number read.  True when it is above 0.
  bool ReadBlock(void* destination, int32_t limit, int32_t* count);

  // True once a read of the file failed: what looked like its end was not,
  // and the caller must not take what it read for the whole file.
  bool read_error() const { return read_error_; }

  // DOS reads of the buffer so far (for tests of the buffering).
  int32_t buffer_loads() const { return buffer_loads_; }

 private:
  bool Fill();
  // Records available in the buffer from the position on (loading it when
  // the position lies outside), within the limit; 0 at the end.
  size_t Buffered();

  static constexpr int64_t kNoLimit = INT64_MAX;

  File file_;
  int32_t record_size_ = 1;
  int32_t capacity_ = 1;
  std::vector<uint8_t> buffer_;
  int64_t buffer_start_ = 0;  // record number of the first buffered record
  int32_t buffer_fill_ = 0;   // records in the buffer
  int64_t position_ = 0;      // next record to read
  int64_t limit_ = kNoLimit;  // reads end here
  int32_t buffer_loads_ = 0;
  bool read_error_ = false;
  bool line_cut_ = false;
};

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_BUFFERED_FILE_H_

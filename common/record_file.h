// Whole files of fixed-size records (DOWNLINK.ZK, FUNCTION.ZK, MAILLIST.ZK,
// MAILIDX.ZK): read at most a table's capacity of whole records, or write
// a table's records as the whole file.  Record types provide kSize,
// Decode(ConstBytes) and Encode().
#ifndef ZK_COMMON_RECORD_FILE_H_
#define ZK_COMMON_RECORD_FILE_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "common/file_replace.h"
#include "common/files.h"

namespace zk {

// Decodes up to `max` whole records of `name` (read, deny none) into
// `out`, in file order; a partial record at the end and records beyond
// `max` are ignored.  Returns the number read, 0 for a file that cannot be
// opened.  A read that fails part-way sets *read_error (when given) and
// decodes nothing: the caller must not take a cut table for the file.
template <typename Record, typename OutIt>
size_t ReadRecordFile(std::string_view name, size_t max, OutIt out, bool* read_error = nullptr) {
  if (read_error != nullptr) *read_error = false;
  File file;
  if (!OpenFile(file, name, "R", Record::kSize, kReadDenyNone)) return 0;
  std::vector<uint8_t> buffer(max * Record::kSize);
  size_t n = std::min(file.Read(buffer.data(), max), max);
  bool failed = file.last_error() != 0;
  CloseFile(file);
  if (failed) {
    if (read_error != nullptr) *read_error = true;
    return 0;
  }
  for (size_t i = 0; i < n; ++i, ++out)
    *out = Record::Decode(ConstBytes(buffer).subspan(i * Record::kSize));
  return n;
}

// Writes the records [first, last) as the whole of `name`, through a new
// file that then takes the name, so that a full disk or a crash leaves the
// old table whole.  False when that fell short anywhere, so that a caller
// never takes a truncated table for a saved one.
template <typename It>
bool WriteRecordFile(std::string_view name, It first, It last) {
  std::vector<uint8_t> buffer;
  for (It it = first; it != last; ++it) {
    auto image = it->Encode();
    buffer.insert(buffer.end(), image.begin(), image.end());
  }
  return ReplaceFileContents(
      name, std::string(name) + ".new",
      std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

}  // namespace zk

#endif  // ZK_COMMON_RECORD_FILE_H_

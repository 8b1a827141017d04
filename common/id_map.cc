/*
 * Keeps a map from MSGID to Message-ID in memory, backed by a file that grows by appending. Open
 * reads records up to the first one cut short or failing its check, drops the expired and surplus
 * ones and rewrites the file when that pays; Add updates the map, then appends. The two share
 * whole_size_, the length of the file's good part, where 0 means that there is no file yet. Until
 * Open has succeeded, Add keeps pairs in memory only.
 */
#include "common/id_map.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/coding.h"
#include "common/crc32.h"
#include "common/file_replace.h"
#include "common/text.h"

namespace zk {

namespace mf = id_map_file;

namespace {

struct Record {
  uint32_t time;
  std::string msgid;
  std::string id;
};

std::string Header() {
  // The eight bytes after the magic are zero, and Open compares all 16.
  std::string h(mf::kMagic);
  h.resize(mf::kHeaderSize, '\0');
  return h;
}

std::string Encode(const Record& r) {
  std::string out(mf::kFixedSize, '\0');
  Bytes b(reinterpret_cast<uint8_t*>(out.data()), out.size());
  PutU32LE(b, mf::kTimeOffset, r.time);
  // The cast loses nothing: Add admits at most kMaxText bytes, and texts read by Open had 16-bit
  // lengths already.
  PutU16LE(b, mf::kMsgidLengthOffset, static_cast<uint16_t>(r.msgid.size()));
  PutU16LE(b, mf::kIdLengthOffset, static_cast<uint16_t>(r.id.size()));
  out += r.msgid;
  out += r.id;
  uint32_t check = Crc32(out);
  std::array<uint8_t, 4> c{};
  PutU32LE(c, 0, check);
  out.append(reinterpret_cast<const char*>(c.data()), c.size());
  return out;
}

}  // namespace

std::string IdMapKey(std::string_view msgid) {
  std::string out;
  bool blank = false;
  for (char c : Trim(msgid)) {
    if (c == ' ' || c == '\t') {
      // Only noted here and written before the next other character, so a mixed run of spaces and
      // tabs becomes one space.
      blank = true;
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

bool IdMap::Open(std::string_view dir, int32_t now, int32_t expire_seconds, size_t max_entries) {
  path_ =
      ResolveName((dir.empty() ? std::string() : AddBackslash(dir)) + std::string(kIdMapFileName));
  // Cleared first, so that each early return below leaves Add unable to touch the file.
  opened_ = false;
  torn_ = false;
  dropped_ = 0;
  map_.clear();
  if (file_.IsOpen()) file_.Close();

  std::vector<Record> records;
  std::string bytes;
  bool exists = FileExists(path_);
  if (exists) {
    File in;
    if (!OpenFile(in, path_, "R", 1, kReadDenyNone)) return false;
    int64_t size = in.SizeBytes();
    if (size < 0) return false;
    bytes.resize(static_cast<size_t>(size));
    if (in.ReadBytes(bytes.data(), bytes.size()) != bytes.size()) return false;
    in.Close();
    if (!bytes.empty() &&
        (bytes.size() < mf::kHeaderSize || bytes.compare(0, mf::kHeaderSize, Header()) != 0)) {
      // Another file's name: not ours to read or overwrite.
      return false;
    }
  }
  size_t at = bytes.empty() ? 0 : mf::kHeaderSize;
  while (at < bytes.size()) {
    ConstBytes b(reinterpret_cast<const uint8_t*>(bytes.data()) + at, bytes.size() - at);
    if (b.size() < mf::kFixedSize) break;
    size_t a = GetU16LE(b, mf::kMsgidLengthOffset);
    size_t i = GetU16LE(b, mf::kIdLengthOffset);
    // For a MSGID of 16 bytes and a Message-ID of 8 this is 8 + 16 + 8 + 4 = 36.
    size_t whole = mf::kFixedSize + a + i + 4;
    if (b.size() < whole) break;
    std::string_view body(bytes.data() + at, whole - 4);
    // Ends the reading instead of skipping one record: the next start is computed from lengths
    // this check has just failed to confirm.
    if (Crc32(body) != GetU32LE(b, whole - 4)) break;
    records.push_back({GetU32LE(b, mf::kTimeOffset), std::string(body.substr(mf::kFixedSize, a)),
                       std::string(body.substr(mf::kFixedSize + a, i))});
    at += whole;
  }
  torn_ = at < bytes.size();

  size_t read = records.size();
  // In 64 bits, so the subtraction cannot overflow; a record exactly this old is kept.
  const int64_t oldest = static_cast<int64_t>(now) - expire_seconds;
  std::erase_if(records, [&](const Record& r) {
    return static_cast<int64_t>(static_cast<int32_t>(r.time)) < oldest;
  });
  bool over = records.size() > max_entries;
  // Records stand in the order they were appended, so the surplus is cut from the front: 5 with a
  // bound of 3 lose the first 2.
  if (over)
    records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(max_entries));
  dropped_ = read - records.size();
  // A later record for the same MSGID replaces the earlier one.
  for (const Record& r : records) map_[r.msgid] = r.id;

  // Dropping 1 of 8 records rewrites the file, 1 of 9 does not; those left on disk are dropped
  // again at the next Open. An existing but empty file is given its header here.
  if (over || (dropped_ > 0 && dropped_ * 8 >= read) || (exists && bytes.empty())) {
    std::string out = Header();
    for (const Record& r : records) out += Encode(r);
    std::string temp = DirPart(path_) + std::string(kIdMapTempName);
    if (!ReplaceFileContents(path_, temp, out)) return false;
    torn_ = false;
    whole_size_ = static_cast<int64_t>(out.size());
  } else {
    // The offset just past the last good record; Add cuts off what lies beyond it.
    whole_size_ = static_cast<int64_t>(exists ? at : 0);
  }
  opened_ = true;
  return true;
}

std::string IdMap::Find(std::string_view msgid) const {
  auto it = map_.find(IdMapKey(msgid));
  return it == map_.end() ? std::string() : it->second;
}

bool IdMap::Add(std::string_view msgid, std::string_view message_id, int32_t now) {
  std::string key = IdMapKey(msgid);
  if (key.empty() || message_id.empty() || key.size() > mf::kMaxText ||
      message_id.size() > mf::kMaxText)
    return false;
  auto it = map_.find(key);
  // A known pair is not appended again, so it expires by the time of its first Add.
  if (it != map_.end() && it->second == message_id) return true;
  // Before the checks on the file, so Find knows the pair even when it cannot be written.
  map_[key] = std::string(message_id);
  if (!opened_ || write_failed_) return false;
  if (!file_.IsOpen()) {
    if (whole_size_ == 0) {
      // A new file: its header first, whole or not at all.
      if (!ReplaceFileContents(path_, DirPart(path_) + std::string(kIdMapTempName), Header())) {
        write_failed_ = true;
        return false;
      }
      whole_size_ = static_cast<int64_t>(mf::kHeaderSize);
    }
    if (!OpenFile(file_, path_, "A", 1, kReadWriteDenyNone)) {
      write_failed_ = true;
      return false;
    }
    // A torn record at the end would hide every later one.
    bool ok = file_.SizeBytes() == whole_size_ || (file_.Seek(whole_size_) && file_.Truncate());
    if (!ok) {
      file_.Close();
      write_failed_ = true;
      return false;
    }
    torn_ = false;
  }
  std::string rec = Encode({static_cast<uint32_t>(now), key, std::string(message_id)});
  if (!file_.WriteBytes(rec.data(), rec.size())) {
    // Part of the record may be on disk and would hide later ones, so this stops further appends.
    write_failed_ = true;
    return false;
  }
  whole_size_ += static_cast<int64_t>(rec.size());
  return true;
}

}  // namespace zk

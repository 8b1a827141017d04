/*
 * Keeps an append-only file of what was delivered for one input, so that a later run can resume.
 * Open derives the file's name and lets Load read the entries of earlier runs into delivered_,
 * finished_ and touched_. The Mark methods compare against these and the marks of the current
 * unit, note what is new in memory, and hand it to Append, which opens the file at the first
 * entry. Open must therefore come before any mark. RemoveOrphanedRecords works apart from this, on
 * a whole directory of such files.
 */
#include "gateway/sources/delivery_record.h"

#include <array>
#include <vector>

#include "common/coding.h"
#include "common/crc32.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace dr = delivery_record;

namespace {

constexpr size_t kReadBlock = 64 * 1024;

// Lowest byte first: 0x0102 puts 2 at off and 1 at off + 1. The signed header fields come here
// cast to unsigned, which keeps their bit pattern.
void PutU64(std::vector<uint8_t>& b, size_t off, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The path must fit the 16-bit length field; Open cuts it to 0xFFFF bytes before it gets here.
// Load compares these bytes with the file's, so both sides of the format rest on this one
// function.
std::vector<uint8_t> EncodeHeader(std::string_view input, const InputIdentity& id) {
  std::vector<uint8_t> b(dr::kFixedHeaderSize + input.size());
  for (size_t i = 0; i < dr::kMagic.size(); ++i) b[i] = static_cast<uint8_t>(dr::kMagic[i]);
  PutU64(b, dr::kDeviceOffset, id.device);
  PutU64(b, dr::kInodeOffset, id.inode);
  PutU64(b, dr::kSizeOffset, static_cast<uint64_t>(id.size));
  PutU64(b, dr::kMtimeSecondsOffset, static_cast<uint64_t>(id.mtime_seconds));
  PutU64(b, dr::kMtimeNanosecondsOffset, static_cast<uint64_t>(id.mtime_nanoseconds));
  PutU16LE(b, dr::kPathLengthOffset, static_cast<uint16_t>(input.size()));
  for (size_t i = 0; i < input.size(); ++i)
    b[dr::kFixedHeaderSize + i] = static_cast<uint8_t>(input[i]);
  return b;
}

}  // namespace

InputIdentity InputIdentity::Of(const platform::FileInfo& info) {
  InputIdentity id;
  id.device = info.device;
  id.inode = info.inode;
  id.size = info.size;
  id.mtime_seconds = info.mtime;
  id.mtime_nanoseconds = info.mtime_nanoseconds;
  return id;
}

// The name is 8 hex digits and the extension. Two paths can share a CRC and so a name; the full
// path in the header tells them apart when Load compares it.
std::string DeliveryRecord::PathFor(std::string_view record_dir, std::string_view input_path) {
  std::string dir = record_dir.empty() ? std::string() : AddBackslash(record_dir);
  return dir + HexText(Crc32(input_path), 8) + ".DLV";
}

void DeliveryRecord::Open(std::string_view record_dir, std::string_view input_path,
                          const InputIdentity& identity) {
  // The header's path length is 16 bits; longer paths are cut there and
  // still name the input together with its identity.
  input_ = std::string(input_path.substr(0, 0xFFFF));
  identity_ = identity;
  path_ = PathFor(record_dir, input_);
  if (FileExists(path_) && !Load(identity)) {
    // Another file's record under this path, or a header cut off by a
    // killed run: it tells nothing about this input.
    DeleteFile(path_);
    delivered_.clear();
    finished_.clear();
    touched_.clear();
    resumed_ = complete_ = false;
  }
}

// Returns false before any entry is taken in, so a refused record leaves the sets as they were. A
// record of a path of another length differs at the length field at the latest.
bool DeliveryRecord::Load(const InputIdentity& identity) {
  File file;
  if (!OpenFile(file, path_, "R", 1, kReadDenyWrite)) return false;
  std::vector<uint8_t> expected = EncodeHeader(input_, identity);
  std::vector<uint8_t> header(expected.size());
  if (file.ReadBytes(header.data(), header.size()) != header.size()) return false;
  // The expected header has zeros in these fields, so blanking what was read makes a record match
  // whatever identity it was written with.
  if (identity == InputIdentity{}) {
    // Only the path and the magic say whose record it is.
    for (size_t i = dr::kDeviceOffset; i < dr::kPathLengthOffset; ++i) header[i] = 0;
  }
  if (header != expected) return false;

  // A multiple of the entry size, so that no entry straddles two blocks: 65536 - 16 = 65520 bytes,
  // or 2730 entries.
  std::vector<uint8_t> block(kReadBlock - kReadBlock % dr::kEntrySize);
  while (true) {
    size_t got = file.ReadBytes(block.data(), block.size());
    // A torn last entry is what a killed run leaves: ignored.
    size_t whole = got - got % dr::kEntrySize;
    for (size_t at = 0; at < whole; at += dr::kEntrySize) {
      ConstBytes e(block.data() + at, dr::kEntrySize);
      uint32_t unit = GetU32LE(e, dr::kUnitOffset);
      uint16_t position = GetU16LE(e, dr::kPositionOffset);
      uint16_t kind = GetU16LE(e, dr::kKindOffset);
      // Set by a whole entry, not by the header: for a file with a header alone it stays false,
      // and Append then starts the record anew with a header.
      resumed_ = true;
      if (kind == dr::kComplete) {
        complete_ = true;
        // This kind is written with unit 0 as a filler; going on would count unit 0 as touched.
        continue;
      }
      touched_.insert(unit);
      if (kind == dr::kFinished) {
        finished_.insert(unit);
      } else if (kind == dr::kDelivered) {
        // A unit and position may have several entries, each with only the destinations new at
        // that time, so their bits are merged. Destination 10 is bit 2 of byte 1.
        RecordDestinations& set = delivered_[Key(unit, position)];
        for (size_t d = 0; d < kRecordDestinations; ++d) {
          if (e[dr::kDestinationsOffset + d / 8] & (1u << (d % 8))) set.set(d);
        }
      }
    }
    // A short read is the end of the file. If the entries end exactly with a block, the next read
    // gets 0 bytes and stops here.
    if (got < block.size()) break;
  }
  return true;
}

// Deletes a record only when its header reads back whole with the right magic, it carries an
// identity, and the input it names no longer exists. Whatever fails to open or to read is passed
// over.
void RemoveOrphanedRecords(std::string_view record_dir) {
  std::string dir = record_dir.empty() ? std::string() : AddBackslash(record_dir);
  for (const std::string& path : FindFiles(dir + "*.DLV")) {
    std::vector<uint8_t> header(dr::kFixedHeaderSize);
    std::string input;
    {
      // The inner block ends this object's life before the record is deleted below.
      File file;
      if (!OpenFile(file, path, "R", 1, kReadDenyWrite)) continue;
      if (file.ReadBytes(header.data(), header.size()) != header.size()) continue;
      if (std::string_view(reinterpret_cast<const char*>(header.data()), dr::kMagic.size()) !=
          dr::kMagic)
        continue;
      input.resize(GetU16LE(header, dr::kPathLengthOffset));
      if (file.ReadBytes(input.data(), input.size()) != input.size()) continue;
    }
    // One nonzero byte anywhere in the identity fields is enough; all zeros mark an input that has
    // no fixed identity.
    bool identified = false;
    for (size_t i = dr::kDeviceOffset; i < dr::kPathLengthOffset; ++i)
      identified = identified || header[i] != 0;
    if (identified && !input.empty() && !FileExists(input)) DeleteFile(path);
  }
}

void DeliveryRecord::MakeCurrent(uint32_t unit) {
  // Repeated marks of one unit must keep what they gathered. Going back to an earlier unit starts
  // empty, so only what was loaded for it is then known.
  if (has_current_ && current_unit_ == unit) return;
  has_current_ = true;
  current_unit_ = unit;
  current_finished_ = false;
  current_delivered_.clear();
}

// Adds an empty set when the position is new. The pointer leads into the vector and holds only
// until the next insertion or clear, so callers use it at once.
RecordDestinations* DeliveryRecord::CurrentDelivered(uint16_t position) {
  for (auto& [at, set] : current_delivered_) {
    if (at == position) return &set;
  }
  current_delivered_.emplace_back(position, RecordDestinations{});
  return &current_delivered_.back().second;
}

// Leaves complete_ out, unlike Finished, so MarkFinished asks only whether this very unit has been
// marked, in an earlier run or as the current one.
bool DeliveryRecord::FinishedBefore(uint32_t unit) const {
  return finished_.count(unit) != 0 || (has_current_ && current_unit_ == unit && current_finished_);
}

bool DeliveryRecord::Finished(uint32_t unit) const { return complete_ || FinishedBefore(unit); }

RecordDestinations DeliveryRecord::Delivered(uint32_t unit, uint16_t position) const {
  RecordDestinations set;
  auto it = delivered_.find(Key(unit, position));
  if (it != delivered_.end()) set = it->second;
  if (has_current_ && current_unit_ == unit) {
    for (const auto& [at, marked] : current_delivered_) {
      if (at == position) set |= marked;
    }
  }
  return set;
}

bool DeliveryRecord::Touched(uint32_t unit) const {
  // Every mark of this run writes an entry for its unit.
  return complete_ || touched_.count(unit) != 0 || (has_current_ && current_unit_ == unit);
}

bool DeliveryRecord::MarkDelivered(uint32_t unit, uint16_t position,
                                   const RecordDestinations& destinations) {
  // Only what is new gets written: with 0 and 1 recorded, a call with 1 and 2 writes an entry for
  // 2 alone.
  RecordDestinations fresh = destinations & ~Delivered(unit, position);
  if (fresh.none()) return true;
  // Noted in memory before the write, so Delivered counts these destinations in this run even if
  // Append fails.
  MakeCurrent(unit);
  *CurrentDelivered(position) |= fresh;
  return Append(unit, position, dr::kDelivered, fresh);
}

bool DeliveryRecord::MarkDeliveredAndFinished(uint32_t unit, uint16_t position,
                                              const RecordDestinations& destinations) {
  RecordDestinations fresh = destinations & ~Delivered(unit, position);
  if (fresh.none()) return MarkFinished(unit);
  // Must be read before current_finished_ is set below, or it would be true for each unit and the
  // finished entry would never be written.
  bool finished_before = FinishedBefore(unit);
  MakeCurrent(unit);
  *CurrentDelivered(position) |= fresh;
  current_finished_ = true;
  if (finished_before) return Append(unit, position, dr::kDelivered, fresh);
  return Append(unit, position, dr::kDelivered, fresh, true);
}

bool DeliveryRecord::MarkFinished(uint32_t unit) {
  if (FinishedBefore(unit)) return true;
  MakeCurrent(unit);
  current_finished_ = true;
  return Append(unit, 0, dr::kFinished, {});
}

bool DeliveryRecord::MarkComplete() {
  if (complete_) return true;
  complete_ = true;
  return Append(0, 0, dr::kComplete, {});
}

void DeliveryRecord::Remove() {
  if (file_.IsOpen()) file_.Close();
  if (FileExists(path_)) DeleteFile(path_);
}

bool DeliveryRecord::Append(uint32_t unit, uint16_t position, uint16_t kind,
                            const RecordDestinations& destinations, bool and_finished) {
  // A failed write may have left part of an entry, and entries are found by their fixed size
  // alone, so nothing may be added behind it.
  if (write_failed_) return false;
  std::vector<uint8_t> bytes;
  if (!file_.IsOpen()) {
    // Appended to what an earlier run left, or started with the header;
    // the header goes out with the first entry in one write.
    if (resumed_) {
      if (!OpenFile(file_, path_, "A", 1, kReadWriteExclusive)) {
        write_failed_ = true;
        return false;
      }
      // A torn entry at the end would shift every later one.
      int64_t size = file_.SizeBytes();
      // With a 20-byte path the header is 70 bytes; a size of 150 leaves 80, which is 3 whole
      // entries, so the file is cut to 142. The size cannot be below the header here, since Load
      // has read at least one entry.
      int64_t header = static_cast<int64_t>(dr::kFixedHeaderSize + input_.size());
      int64_t whole = header + (size - header) / static_cast<int64_t>(dr::kEntrySize) *
                                   static_cast<int64_t>(dr::kEntrySize);
      if (whole != size && (!file_.Seek(whole) || !file_.Truncate())) {
        file_.Close();
        write_failed_ = true;
        return false;
      }
    } else {
      if (!OpenFile(file_, path_, "W", 1, kReadWriteExclusive)) {
        write_failed_ = true;
        return false;
      }
      bytes = EncodeHeader(input_, identity_);
    }
  }
  // Zero unless the header was just put in front.
  size_t at = bytes.size();
  // The zero fill matters: the destination bits are only ORed in below.
  bytes.resize(at + dr::kEntrySize, 0);
  Bytes e(bytes.data() + at, dr::kEntrySize);
  PutU32LE(e, dr::kUnitOffset, unit);
  PutU16LE(e, dr::kPositionOffset, position);
  PutU16LE(e, dr::kKindOffset, kind);
  for (size_t d = 0; d < kRecordDestinations; ++d) {
    if (destinations.test(d))
      e[dr::kDestinationsOffset + d / 8] |= static_cast<uint8_t>(1u << (d % 8));
  }
  if (and_finished) {
    size_t second = bytes.size();
    // Growing the vector may move its bytes, so e must not be used from here on. Position and
    // destinations stay zero, the same entry that MarkFinished writes.
    bytes.resize(second + dr::kEntrySize, 0);
    Bytes f(bytes.data() + second, dr::kEntrySize);
    PutU32LE(f, dr::kUnitOffset, unit);
    PutU16LE(f, dr::kKindOffset, dr::kFinished);
  }
  if (!file_.WriteBytes(bytes.data(), bytes.size())) {
    write_failed_ = true;
    return false;
  }
  return true;
}

}  // namespace zk

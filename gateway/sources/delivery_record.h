// What became of the messages of one input that the gateway may read more
// than once: a packet or a news batch that is kept after a failed
// delivery, or that a killed run left half done, and the new messages of
// a JAM base.  For each unit of the input (a message, or one part of a
// cut message) the record holds the destinations it reached in each of
// its groups, and whether the unit is finished.  The next run reads the
// input again, skips what is finished and serves only the destinations
// still missing, so nothing is lost and nothing is posted twice.
//
// One file per input in the record directory (the gateway directory),
// named after the CRC of the input's path:
//
//   record      := header entry*
//   header      := magic "ZKDLV1\r\n" (8 bytes)  device u64  inode u64
//                  size i64  mtime seconds i64  mtime nanoseconds i64
//                  path length u16  path bytes
//   entry       := unit u32  position u16  kind u16  destinations[16]
//
// all little-endian.  Entries are only appended, each with one write, so a
// run killed at any point leaves a record whose last entry at worst is
// torn; a torn entry is ignored.  The header names the input file (path,
// device, inode, size, modification time), so a new file that happens to
// get an old input's name does not inherit its record.
#ifndef ZK_GATEWAY_SOURCES_DELIVERY_RECORD_H_
#define ZK_GATEWAY_SOURCES_DELIVERY_RECORD_H_

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/files.h"
#include "platform/file_system.h"

namespace zk {

// Destination numbers 0..127 of one unit in one group.
inline constexpr size_t kRecordDestinations = 128;
using RecordDestinations = std::bitset<kRecordDestinations>;

// Which file an input is.  All zero for an input that changes while it
// is read (a JAM base): any record under its path is its own.
struct InputIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_seconds = 0;
  int64_t mtime_nanoseconds = 0;

  static InputIdentity Of(const platform::FileInfo& info);
  bool operator==(const InputIdentity&) const = default;
};

namespace delivery_record {
inline constexpr std::string_view kMagic = "ZKDLV1\r\n";
inline constexpr size_t kDeviceOffset = 8;             // u64
inline constexpr size_t kInodeOffset = 16;             // u64
inline constexpr size_t kSizeOffset = 24;              // i64
inline constexpr size_t kMtimeSecondsOffset = 32;      // i64
inline constexpr size_t kMtimeNanosecondsOffset = 40;  // i64
inline constexpr size_t kPathLengthOffset = 48;        // u16
inline constexpr size_t kFixedHeaderSize = 50;         // then the path bytes

inline constexpr size_t kUnitOffset = 0;          // u32
inline constexpr size_t kPositionOffset = 4;      // u16
inline constexpr size_t kKindOffset = 6;          // u16
inline constexpr size_t kDestinationsOffset = 8;  // 16 bytes, bit d of byte d / 8
inline constexpr size_t kEntrySize = 24;

// Entry kinds.
inline constexpr uint16_t kDelivered = 1;  // the unit reached these destinations
inline constexpr uint16_t kFinished = 2;   // the unit needs nothing more
inline constexpr uint16_t kComplete = 3;   // every unit is finished: the input may go
}  // namespace delivery_record

class DeliveryRecord {
 public:
  DeliveryRecord() = default;
  DeliveryRecord(const DeliveryRecord&) = delete;
  DeliveryRecord& operator=(const DeliveryRecord&) = delete;

  // The record of the input at `input_path` in `record_dir` ("" the
  // current directory): read back when one exists for the same file;
  // a record of another file under that path is removed.  Nothing is
  // written before the first Mark.
  void Open(std::string_view record_dir, std::string_view input_path,
            const InputIdentity& identity);

  // True when an earlier run left entries for this input.
  bool resumed() const { return resumed_; }
  // True when an earlier run found every unit finished.
  bool complete() const { return complete_; }
  // What the record knows of a unit: the entries of earlier runs, and
  // those of this run for the unit marked last (a run takes the units of
  // its input in order, each once, and asks only about the unit at hand).
  bool Finished(uint32_t unit) const;
  RecordDestinations Delivered(uint32_t unit, uint16_t position) const;
  // True when any entry names the unit.
  bool Touched(uint32_t unit) const;

  // Each appends one entry; false when it could not be written (the
  // record then no longer grows, and the next run may serve those
  // destinations again).  Destinations already recorded are not written
  // again.
  bool MarkDelivered(uint32_t unit, uint16_t position, const RecordDestinations& destinations);
  // MarkDelivered and then MarkFinished, both entries in one write (a
  // torn write loses at worst the second, as if the run had been killed
  // between the two).
  bool MarkDeliveredAndFinished(uint32_t unit, uint16_t position,
                                const RecordDestinations& destinations);
  bool MarkFinished(uint32_t unit);
  // Calls `route` (which sets the destinations it reaches in `done`) and
  // returns its result; when it throws (a fatal error part-way), what it
  // reached is recorded first, so that the next run does not serve those
  // destinations again.
  template <typename Route>
  bool Routed(uint32_t unit, uint16_t position, const RecordDestinations& done, Route route) {
    try {
      return route();
    } catch (...) {
      MarkDelivered(unit, position, done);
      throw;
    }
  }
  // Call before the input is removed, then Remove once it is gone: a run
  // killed between the two finds the input complete and only removes it.
  bool MarkComplete();
  // Deletes the record file.
  void Remove();

  // The record file's name.
  const std::string& path() const { return path_; }
  bool write_failed() const { return write_failed_; }

  // The name of the record of `input_path` in `record_dir`.
  static std::string PathFor(std::string_view record_dir, std::string_view input_path);

 private:
  bool Load(const InputIdentity& identity);
  // Appends the entry, and with `and_finished` the unit's finished entry
  // after it, in one write.
  bool Append(uint32_t unit, uint16_t position, uint16_t kind,
              const RecordDestinations& destinations, bool and_finished = false);

  static uint64_t Key(uint32_t unit, uint16_t position) {
    return (static_cast<uint64_t>(unit) << 16) | position;
  }
  // Makes `unit` the current one; what this run marked for the unit
  // before is forgotten then.
  void MakeCurrent(uint32_t unit);
  // What this run marked for the current unit at `position`.
  RecordDestinations* CurrentDelivered(uint16_t position);
  bool FinishedBefore(uint32_t unit) const;

  std::string path_;
  std::string input_;
  InputIdentity identity_;
  File file_;  // open once the first entry is written
  bool resumed_ = false;
  bool complete_ = false;
  bool write_failed_ = false;
  // What an earlier run left, as loaded.
  std::unordered_map<uint64_t, RecordDestinations> delivered_;
  std::unordered_set<uint32_t> finished_;
  std::unordered_set<uint32_t> touched_;
  // What this run marked, for its current unit alone: the units of an
  // input are taken in order, each once, so the record stays as small as
  // what it loaded, however long the input.
  bool has_current_ = false;
  uint32_t current_unit_ = 0;
  bool current_finished_ = false;
  std::vector<std::pair<uint16_t, RecordDestinations>> current_delivered_;
};

// Removes the records in `record_dir` whose input file is gone: what a run
// killed between removing an input and removing its record leaves.  The
// records of JAM bases (no file identity) and files that are no record
// are left alone.
void RemoveOrphanedRecords(std::string_view record_dir);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_DELIVERY_RECORD_H_

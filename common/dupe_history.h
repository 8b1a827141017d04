// The gateway's memory of the messages it has gated, so that a message
// that reaches it twice (from the host and from a downlink, in two
// packets, again after a restored batch) is gated once.  One file in the
// gateway directory for the whole gateway; the delivery records of single
// inputs (XXXXXXXX.DLV) are a different thing.
//
//   HISTORY.ZK  := header record*
//   header      := magic "ZKHIST1\n" (8 bytes)  record size u32 (16)  0 u32
//   record      := key hash u64  arrival time u32  kind u8  0 0 0
//
// all little-endian.  Records are only appended, up to kHistoryBatch in
// one write, so a run killed at any point leaves at worst a torn last
// record, which is ignored (and cut off before the next append), and
// forgets at most the records still held back (Flush).  A message is known by a
// 64-bit hash of its kind and key text: at a million entries a lookup
// takes a new message for a known one about once in 10^13.  Records
// older than the expiry age are dropped when the file is opened, by
// writing the rest to HISTORY.$$$ and renaming it into place once they
// are an eighth of the file (until
// then they are only no longer known); so is everything beyond the newest
// kMaxHistoryEntries, which bounds the file.
//
// Kinds 1 to 3 are the keys below.  The lasting MSGID -> Message-ID
// mapping is a file of its own beside this one (IDMAP.ZK, id_map.h), so
// that the history stays fixed-size records that are cheap to load.
//
// The expiry age is a setting of its own, kept in HISTORY.CFG in the
// gateway directory ("ExpireDays = 30"), because CONFIG.ZK's layout is
// shared byte for byte with the setup program and older installations.
#ifndef ZK_COMMON_DUPE_HISTORY_H_
#define ZK_COMMON_DUPE_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"

namespace zk {

inline constexpr std::string_view kHistoryFileName = "HISTORY.ZK";
inline constexpr std::string_view kHistoryTempName = "HISTORY.$$$";
inline constexpr std::string_view kHistorySettingsName = "HISTORY.CFG";
inline constexpr int32_t kDefaultExpireDays = 30;
inline constexpr size_t kMaxHistoryEntries = 2000000;
// Records held back before they are appended in one write.
inline constexpr size_t kHistoryBatch = 64;

namespace history_file {
inline constexpr std::string_view kMagic = "ZKHIST1\n";
inline constexpr size_t kRecordSizeOffset = 8;  // u32
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kHashOffset = 0;   // u64
inline constexpr size_t kTimeOffset = 8;   // u32
inline constexpr size_t kKindOffset = 12;  // u8
inline constexpr size_t kRecordSize = 16;
}  // namespace history_file

enum class HistoryKind : uint8_t {
  kMessageId = 1,  // Internet input: its Message-ID
  kMsgid = 2,      // FTN input: area and MSGID
  kText = 3,       // FTN input without MSGID: area, names, subject, date and text
};

struct HistoryKey {
  uint64_t hash = 0;
  HistoryKind kind = HistoryKind::kMessageId;
  bool operator==(const HistoryKey&) const = default;
};

// The Message-ID as it stands (angle brackets included), trimmed.  Empty
// text gives no key (false).
bool MessageIdKey(std::string_view message_id, HistoryKey* key);
// The MSGID kludge's value ("2:250/1 12345678"), blanks collapsed, in the
// echo area (lower case).  Empty text gives no key.
bool MsgidKey(std::string_view area, std::string_view msgid, HistoryKey* key);
// For an FTN message without MSGID: the area, from-name, to-name, subject
// and date, and the text with its kludge lines (0x01), SEEN-BY lines and
// line-end differences left out, so that the same message arriving by two
// paths with different SEEN-BY and PATH lines gives the same key.
HistoryKey TextKey(std::string_view area, std::string_view from, std::string_view to,
                   std::string_view subject, std::string_view date, std::string_view text);
// The key of an FTN message: by its MSGID when it has one, else by its
// text (TextKey).
HistoryKey FtnKey(std::string_view area, std::string_view msgid, std::string_view from,
                  std::string_view to, std::string_view subject, std::string_view date,
                  std::string_view text);
// The MSGID of an FTN text (the rest of its first 0x01 "MSGID:" line,
// trimmed); empty when it has none.
std::string FindMsgid(std::string_view text);

// HISTORY.CFG in `dir`: the expiry age in days (1 to 3650).  A missing
// file gives the default; a line that cannot be read gives the default and
// false, with *problem naming the line.
bool LoadHistorySettings(std::string_view dir, int32_t* expire_days, std::string* problem);

class DupeHistory {
 public:
  DupeHistory() = default;
  DupeHistory(const DupeHistory&) = delete;
  DupeHistory& operator=(const DupeHistory&) = delete;
  // What is held back is written.
  ~DupeHistory();

  // Loads HISTORY.ZK of `dir` ("" the current directory), created when
  // missing.  Records older than now - expire_seconds go, and so do the
  // oldest beyond max_entries; the file is rewritten when records beyond
  // the bound went, or expired ones make an eighth of it.
  // False when the file cannot be read or made (lookups then know only
  // what is added in this run).
  bool Open(std::string_view dir, int32_t now, int32_t expire_seconds,
            size_t max_entries = kMaxHistoryEntries);
  bool Contains(const HistoryKey& key) const;
  // Remembers the key from `now`, known to Contains at once; the record
  // is held back until kHistoryBatch are, or until Flush.  False when it
  // cannot be written (it is still known in this run).  A key already
  // held is not written again.
  bool Add(const HistoryKey& key, int32_t now);
  // Appends the records held back, in one write; false when that failed
  // (or an earlier write did).
  bool Flush();

  size_t size() const { return count_; }
  // Records dropped by the last Open (expired or beyond the bound).
  size_t dropped() const { return dropped_; }
  // A torn last record was found by the last Open.
  bool torn() const { return torn_; }
  bool write_failed() const { return write_failed_; }
  const std::string& path() const { return path_; }

 private:
  void Insert(uint64_t hash);
  void Grow();

  std::string path_;
  File file_;  // open for appending once the first record is written
  bool opened_ = false;
  bool torn_ = false;
  bool write_failed_ = false;
  size_t dropped_ = 0;
  int64_t whole_size_ = 0;        // bytes of whole records (and the header) on disk
  std::vector<uint8_t> pending_;  // records not yet written
  // Open addressing, linear probing; 0 marks a free slot (hash 0 is
  // stored as 1).
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

}  // namespace zk

#endif  // ZK_COMMON_DUPE_HISTORY_H_

// The ways back from MSGIDs that do not hold their Message-ID: an Internet
// message whose id cannot stand in a MSGID gets one of the gateway's
// address and a CRC (gateway/message/message_ids.h), and an FTN reply to
// it names that MSGID; this map gives the Message-ID its References line
// needs.  One file beside HISTORY.ZK, expiring with the history's age.
//
//   IDMAP.ZK  := header record*
//   header    := magic "ZKIDMAP1" (8 bytes)  0 u32  0 u32
//   record    := arrival time u32  MSGID length u16  Message-ID length u16
//                MSGID  Message-ID  check u32
//
// all little-endian; check is the CRC-32 (from 0xFFFFFFFF, no final
// inversion) of the record's bytes before it.  Records are appended one
// write each: a torn or damaged tail ends the reading, is ignored and is
// cut off before the next append.  Expired records, and the oldest beyond
// kMaxIdMapEntries, are dropped by rewriting the file through IDMAP.$$$
// once they make an eighth of it.  A file of another layout is neither
// read nor overwritten.
#ifndef ZK_COMMON_ID_MAP_H_
#define ZK_COMMON_ID_MAP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/files.h"

namespace zk {

inline constexpr std::string_view kIdMapFileName = "IDMAP.ZK";
inline constexpr std::string_view kIdMapTempName = "IDMAP.$$$";
inline constexpr size_t kMaxIdMapEntries = 200000;

namespace id_map_file {
inline constexpr std::string_view kMagic = "ZKIDMAP1";
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kTimeOffset = 0;         // u32
inline constexpr size_t kMsgidLengthOffset = 4;  // u16
inline constexpr size_t kIdLengthOffset = 6;     // u16
inline constexpr size_t kFixedSize = 8;          // then the two texts, then the check u32
inline constexpr size_t kMaxText = 1000;
}  // namespace id_map_file

class IdMap {
 public:
  IdMap() = default;
  IdMap(const IdMap&) = delete;
  IdMap& operator=(const IdMap&) = delete;

  // Loads IDMAP.ZK of `dir` ("" the current directory); a missing file is
  // made at the first Add.  False when the file cannot be read or is not
  // of this layout (then only what is added in this run is known, and the
  // file is left alone).
  bool Open(std::string_view dir, int32_t now, int32_t expire_seconds,
            size_t max_entries = kMaxIdMapEntries);
  // The Message-ID kept for `msgid` (blanks collapsed), or empty.
  std::string Find(std::string_view msgid) const;
  // Keeps msgid -> message_id from `now`, appended at once.  Texts longer
  // than id_map_file::kMaxText are not kept (false).  False too when the
  // file could not be written (the pair is still known in this run).
  bool Add(std::string_view msgid, std::string_view message_id, int32_t now);

  size_t size() const { return map_.size(); }
  size_t dropped() const { return dropped_; }
  bool torn() const { return torn_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  File file_;
  bool opened_ = false;
  bool torn_ = false;
  bool write_failed_ = false;
  size_t dropped_ = 0;
  int64_t whole_size_ = 0;
  std::unordered_map<std::string, std::string> map_;
};

// The MSGID as the map keys it: trimmed, runs of blanks made one.
std::string IdMapKey(std::string_view msgid);

}  // namespace zk

#endif  // ZK_COMMON_ID_MAP_H_

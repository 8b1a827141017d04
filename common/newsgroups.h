// The newsgroup files.  Group number i (from 1) is the same group in both.
//
// NEWS.ZK, a little-endian byte stream:
//   word     version (written as 1, ignored when read)
//   word     G, groups (0..2000)
//   byte     P, storage directories (0..50)
//   P x string[40]  directory table, entry 1 first
//   -- only when G > 0:
//   200 bytes reserved, kept as read
//   G x longint     NameCrc
//   G x 13 bytes    Links (downlink set; bit 101 host, bit 103 stored locally)
//   G x 10 bytes    GroupRecord
//
// NEWSLIST.ZK: one NewsAreaRecord (62 bytes) per group, in group order.
#ifndef ZK_COMMON_NEWSGROUPS_H_
#define ZK_COMMON_NEWSGROUPS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "common/downlinks.h"

namespace zk {

inline constexpr std::string_view kNewsTableFileName = "NEWS.ZK";
inline constexpr std::string_view kNewsListFileName = "NEWSLIST.ZK";
// The new NEWS.ZK while it is written.
inline constexpr std::string_view kNewsTableNewName = "NEWS.NEW";
inline constexpr int kMaxNewsGroups = 2000;
inline constexpr int kMaxNewsDirectories = 50;
inline constexpr size_t kNewsReservedSize = 200;
inline constexpr uint16_t kNewsTableVersion = 1;
// NameCrc of an inactive group: no name looks it up.
inline constexpr uint32_t kInactiveNameCrc = 0xFFFFFFFF;
// Fixed bits of a group's Links set (downlinks are bits 1..100).
inline constexpr int kLinkHostBit = 101;
inline constexpr int kLinkLocalBit = 103;

// Where a group is stored locally: directory table entry PathIndex followed
// by FileName.
struct GroupRecord {
  static constexpr size_t kFileNameOffset = 0;  // 8 chars, zero-filled, no length byte
  static constexpr size_t kFileNameSize = 8;
  static constexpr size_t kPathIndexOffset = 8;  // byte, 1..50
  static constexpr size_t kLetterOffset = 9;     // byte, letter 1..26 in the low 7 bits
  static constexpr size_t kSize = 10;

  std::string file_name;   // read up to the first zero, CR or LF
  uint8_t path_index = 0;  // meaningful only with kLinkLocalBit set
  uint8_t letter = 0;      // A = 1; the stored high bit is kept but ignored

  std::array<uint8_t, kSize> raw{};

  static GroupRecord Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(GroupRecord::kPathIndexOffset == GroupRecord::kFileNameSize);

// One entry of the directory table: upper case, ending in '/', at most 40
// characters.
struct NewsDirectory {
  static constexpr size_t kSize = 41;  // string[40]
  static constexpr size_t kCapacity = 40;

  std::string path;
  std::array<uint8_t, kSize> raw{};

  static NewsDirectory Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};

struct NewsGroup {
  uint32_t name_crc = kInactiveNameCrc;
  DownlinkSet links{};
  GroupRecord record;
};

struct NewsGroupTable {
  uint16_t version = kNewsTableVersion;               // as read; written as 1
  std::vector<NewsDirectory> directories;             // P <= 50, [0] = entry 1
  std::array<uint8_t, kNewsReservedSize> reserved{};  // as read
  std::vector<NewsGroup> groups;                      // G <= 2000, [0] = group 1

  // REQUIRES: 1 <= number <= groups.size().
  NewsGroup& group(int number) { return groups[number - 1]; }
  const NewsGroup& group(int number) const { return groups[number - 1]; }
};

enum class NewsTableStatus {
  kLoaded,     // read whole (or a table of no groups)
  kMissing,    // no NEWS.ZK: no groups, no directories
  kCorrupted,  // truncated or inconsistent: no groups; news off for the run
};

// The message callers log with the mark '!' for kCorrupted.
inline constexpr std::string_view kNewsCorruptedMessage =
    "[Read] NEWS.ZK file is corrupted, news disabled";

// Loads NEWS.ZK from the current directory.  Counts above 2000 groups or 50
// directories are clamped and the blocks read at the positions the clamped
// counts give.  When a group block (or the header or the directory table)
// falls short, the table holds no groups and the result is kCorrupted.
NewsTableStatus LoadNewsTable(NewsGroupTable* table);

// Writes NEWS.ZK, or another file that is to replace it; blocks after the
// directory table only for G > 0.  The table goes into a new file (NEWS.NEW
// for NEWS.ZK, else the name + ".new") that then takes the name, so the
// file is whole at every moment.  True when every block was written whole;
// on false the file is as it was.
bool SaveNewsTable(const NewsGroupTable& table, std::string_view file_name = kNewsTableFileName);

// CRC-32 (from 0xFFFFFFFF, no final complement) of the name with A-Z
// lower-cased.
uint32_t NameCrc(std::string_view name);

// The highest group number whose NameCrc matches the name (any letter
// case), 0 when none does.
int FindNewsGroup(const NewsGroupTable& table, std::string_view name);

// Local storage path of a group: directory entry PathIndex + FileName;
// empty when the group is not stored locally or PathIndex names no entry.
// REQUIRES: 1 <= number <= groups.size().
std::string GroupStoragePath(const NewsGroupTable& table, int number);

// AreaFlags bits of NEWSLIST.ZK.
inline constexpr uint8_t kAreaNoLocal = 1;   // "P": bit 103 of Links clear
inline constexpr uint8_t kAreaLinked = 2;    // "F": some downlink linked
inline constexpr uint8_t kAreaInactive = 4;  // "I": removed by the next pack
inline constexpr uint8_t kAreaHost = 8;      // "U": bit 101 of Links set

struct NewsAreaRecord {
  static constexpr size_t kNameOffset = 0;        // string[60]
  static constexpr size_t kAreaFlagsOffset = 61;  // byte (bits)
  static constexpr size_t kSize = 62;

  std::string name;  // lower case, or "<deleted>"
  uint8_t area_flags = 0;

  std::array<uint8_t, kSize> raw{};

  static NewsAreaRecord Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};

// The flags P, F and U recomputed from the group's links; I kept.
uint8_t DerivedAreaFlags(uint8_t area_flags, const DownlinkSet& links);

// Reads every record of NEWSLIST.ZK (a partial record at the end is
// dropped); false when the file cannot be opened.
bool LoadNewsList(std::vector<NewsAreaRecord>* areas, int* open_error = nullptr);
// Writes NEWSLIST.ZK, or another file that is to replace it (created or
// truncated); true when all was written.
bool SaveNewsList(const std::vector<NewsAreaRecord>& areas,
                  std::string_view file_name = kNewsListFileName);

}  // namespace zk

#endif  // ZK_COMMON_NEWSGROUPS_H_

// DOWNLINK.ZK: the systems connected to the gateway, a sequence of at most
// 100 little-endian records of 408 bytes with nothing before or after them.
// A downlink is known everywhere by its position (1..count): the bit index
// in function qualification sets and newsgroup link sets.
#ifndef ZK_COMMON_DOWNLINKS_H_
#define ZK_COMMON_DOWNLINKS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/config.h"
#include "common/traffic.h"

namespace zk {

inline constexpr std::string_view kDownlinkFileName = "DOWNLINK.ZK";
inline constexpr int kMaxDownlinks = 100;
// A downlink set: downlink n (1..100) is bit n mod 8 of byte n div 8.
inline constexpr size_t kDownlinkSetSize = 13;
using DownlinkSet = std::array<uint8_t, kDownlinkSetSize>;

// DownlinkRecord::flags bits.
inline constexpr uint8_t kAllowSubdomains = 1;
inline constexpr uint8_t kPassive = 2;  // newsgroup feed paused

struct DownlinkRecord {
  static constexpr size_t kIdentityOffset = 0;    // LinkIdentity, 361 bytes
  static constexpr size_t kFlagsOffset = 361;     // byte (bits)
  static constexpr size_t kTrafficOffset = 362;   // TrafficBlock, 32 bytes
  static constexpr size_t kPasswordOffset = 394;  // string[8]
  static constexpr size_t kGroupsOffset = 403;    // 4-byte letter set, A = bit 1
  static constexpr size_t kGroupsSize = 4;
  static constexpr size_t kCompressionOffset = 407;  // byte, compression code
  static constexpr size_t kSize = 408;

  LinkIdentity identity;
  uint8_t flags = 0;
  TrafficBlock traffic;
  std::string password;  // compared in upper case
  // Group letters the downlink may order: letter n (A = 1 .. Z = 26) is
  // bit n mod 8 of byte n div 8 (see TestBit).
  std::array<uint8_t, kGroupsSize> groups{};
  uint8_t compression = kCompressNone;

  std::array<uint8_t, kSize> raw{};  // the image as read

  bool allow_subdomains() const { return flags & kAllowSubdomains; }
  bool passive() const { return flags & kPassive; }
  // The downlink's name in lists and reports.
  const std::string& name() const { return identity.uucp_name; }

  // REQUIRES: image.size() >= kSize.
  static DownlinkRecord Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(DownlinkRecord::kFlagsOffset == LinkIdentity::kSize);
static_assert(DownlinkRecord::kPasswordOffset ==
              DownlinkRecord::kTrafficOffset + TrafficBlock::kSize);
static_assert(DownlinkRecord::kGroupsOffset == DownlinkRecord::kPasswordOffset + 9);
static_assert(DownlinkRecord::kCompressionOffset ==
              DownlinkRecord::kGroupsOffset + DownlinkRecord::kGroupsSize);
static_assert(DownlinkRecord::kSize == DownlinkRecord::kCompressionOffset + 1);

// The downlinks in memory: records[1..count] hold the file's records in
// file order.  records[0] is never loaded or saved; the gateway's shutdown
// fills it with its own identity for the packets it closes.
struct DownlinkTable {
  static constexpr size_t kImageSize = (kMaxDownlinks + 1) * DownlinkRecord::kSize;  // 41208

  std::array<DownlinkRecord, kMaxDownlinks + 1> records;
  int count = 0;
  uint32_t loaded_crc = 0;  // CRC-32 of the image as loaded

  // REQUIRES: 0 <= n <= kMaxDownlinks.
  DownlinkRecord& operator[](int n) { return records[n]; }
  const DownlinkRecord& operator[](int n) const { return records[n]; }
};

// CRC-32 (from 0xFFFFFFFF) of the 41208-byte image of all 101 records
// (entries beyond count count as zero bytes).
uint32_t DownlinksCrc(const DownlinkTable& table);

// Empties the table and loads at most 100 records of DOWNLINK.ZK from the
// current directory into entries 1 onward; a partial record at the end is
// dropped.  A missing file gives count 0.  Sets loaded_crc.
void LoadDownlinks(DownlinkTable* table);

// Writes entries 1..count to DOWNLINK.ZK (created or truncated).  A file
// that cannot be created or written: FatalError("Cannot write DOWNLINK.ZK").
void SaveDownlinks(const DownlinkTable& table);

// Counts one item of traffic.  direction: kTrafficIn/kTrafficOut; kind:
// kTrafficMail/kTrafficNews; link: a downlink number or one of the link
// codes kLocalDestination, kHostDestination, kFidoDestination,
// kNoRouteDestination; count: the number of items.  News with NoDirectNews
// set counts nowhere.  Otherwise the run totals grow, then the counters of
// the downlink (1 <= link <= downlinks.count) or of the link code's main
// category; any other link changes only the run totals.
void AddTraffic(GatewayConfig* config, DownlinkTable* downlinks, RunTotals* totals, int direction,
                int kind, int link, int32_t count, int32_t header_bytes, int32_t body_bytes);

}  // namespace zk

#endif  // ZK_COMMON_DOWNLINKS_H_

/*
 * Turns the 408-byte records of the downlink list into structs and back, loads and saves the list,
 * and books traffic to it. Loading fills entries 1 onward and then takes a CRC over the re-encoded
 * table, so a later DownlinksCrc can be compared with loaded_crc. AddTraffic changes the counters
 * inside those records, and SaveDownlinks carries them to disk through Encode. Read and write
 * failures both end in FatalError rather than a return value.
 */
#include "common/downlinks.h"

#include <algorithm>
#include <vector>

#include "common/crc32.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/record_file.h"

namespace zk {

using record::PutText;

namespace {

constexpr size_t kPasswordCapacity = 8;

// The result 0 means that the link has no category; AddTraffic then leaves every block alone.
int CategoryOfLink(int link) {
  switch (link) {
    case kLocalDestination:
      return kCategoryLocal;
    case kHostDestination:
      return kCategoryHost;
    case kFidoDestination:
      return kCategoryRemote;
    case kNoRouteDestination:
      return kCategoryBounce;
    default:
      return 0;
  }
}

}  // namespace

DownlinkRecord DownlinkRecord::Decode(ConstBytes b) {
  DownlinkRecord d;
  // The whole image is kept so that Encode can give back bytes that no field covers, such as the
  // filler after a short string.
  std::copy_n(b.begin(), kSize, d.raw.begin());
  d.identity = LinkIdentity::Decode(b.subspan(kIdentityOffset));
  d.flags = GetU8(b, kFlagsOffset);
  d.traffic = TrafficBlock::Decode(b.subspan(kTrafficOffset));
  d.password = GetPString(b, kPasswordOffset, kPasswordCapacity);
  std::copy_n(b.begin() + kGroupsOffset, kGroupsSize, d.groups.begin());
  d.compression = GetU8(b, kCompressionOffset);
  return d;
}

std::array<uint8_t, DownlinkRecord::kSize> DownlinkRecord::Encode() const {
  // Starts from the image as read and lays the fields over it. A record built in memory starts
  // from zeros instead.
  std::array<uint8_t, kSize> image = raw;
  Bytes b(image);
  identity.EncodeTo(b.subspan(kIdentityOffset));
  PutU8(b, kFlagsOffset, flags);
  traffic.EncodeTo(b.subspan(kTrafficOffset));
  PutText(b, kPasswordOffset, kPasswordCapacity, password);
  std::copy(groups.begin(), groups.end(), image.begin() + kGroupsOffset);
  PutU8(b, kCompressionOffset, compression);
  return image;
}

uint32_t DownlinksCrc(const DownlinkTable& table) {
  std::array<uint8_t, DownlinkRecord::kSize> zero{};
  uint32_t crc = kCrcStart;
  for (int i = 0; i <= kMaxDownlinks; ++i) {
    // Entries beyond count go in as zeros whatever they hold, so leftovers there cannot change the
    // result. With count 2, entries 0 to 2 are encoded and 3 to 100 are zero.
    if (i == 0 || i <= table.count) {
      std::array<uint8_t, DownlinkRecord::kSize> image = table.records[i].Encode();
      crc = Crc32(image.data(), image.size(), crc);
    } else {
      crc = Crc32(zero.data(), zero.size(), crc);
    }
  }
  return crc;
}

void LoadDownlinks(DownlinkTable* table) {
  table->records.fill(DownlinkRecord());
  table->count = 0;
  // Entry 0 is the gateway's own site, never read from the file.
  bool read_error = false;
  table->count = static_cast<int>(ReadRecordFile<DownlinkRecord>(
      kDownlinkFileName, kMaxDownlinks, table->records.begin() + 1, &read_error));
  // Going on with fewer downlinks would misroute their mail and write the
  // cut list back.
  if (read_error) FatalError("Cannot read DOWNLINK.ZK");
  table->loaded_crc = DownlinksCrc(*table);
}

void SaveDownlinks(const DownlinkTable& table) {
  // The clamp keeps both iterators inside the array even if count is out of range.
  int count = std::clamp(table.count, 0, kMaxDownlinks);
  auto first = table.records.begin() + 1;
  // A short write would leave a truncated list behind without a word.
  if (!WriteRecordFile(kDownlinkFileName, first, first + count))
    FatalError("Cannot write DOWNLINK.ZK");
}

void AddTraffic(GatewayConfig* config, DownlinkTable* downlinks, RunTotals* totals, int direction,
                int kind, int link, int32_t count, int32_t header_bytes, int32_t body_bytes) {
  if (kind == kTrafficNews && config->no_direct_news) return;
  // Widened before adding, since two large 32-bit sizes could overflow their sum.
  int64_t bytes = static_cast<int64_t>(header_bytes) + body_bytes;
  if (kind == kTrafficNews) {
    totals->news_count += count;
    totals->news_bytes += bytes;
  } else {
    totals->mail_count += count;
    totals->mail_bytes += bytes;
  }
  int32_t units = TrafficUnits(bytes);
  // The bound on kMaxDownlinks guards the array index should count be too large.
  if (link >= 1 && link <= downlinks->count && link <= kMaxDownlinks) {
    AddToBlock(&(*downlinks)[link].traffic, direction, kind, count, units);
  } else if (int category = CategoryOfLink(link); category != 0) {
    AddToBlock(&config->traffic(category), direction, kind, count, units);
  }
}

}  // namespace zk

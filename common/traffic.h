// Traffic counters.  A TrafficBlock (32 bytes, little-endian) is two halves
// of 16 bytes, mail first and news second; each half holds four longints:
//
//   +0  SizeIn    received from the link, in units of 128 bytes
//   +4  SizeOut   sent to the link, in units of 128 bytes
//   +8  CountIn   messages or articles received
//   +12 CountOut  messages or articles sent
//
// Every DownlinkRecord holds one block; GatewayConfig holds four, one per
// category (local, host, remote, bounce).  Reports show kilobytes as the
// size fields divided by 8.
#ifndef ZK_COMMON_TRAFFIC_H_
#define ZK_COMMON_TRAFFIC_H_

#include <cstddef>
#include <cstdint>

#include "common/coding.h"

namespace zk {

// Link codes of the counters (the destination codes of the domain lookup);
// 1..N is downlink N.
inline constexpr int kHostDestination = -1;       // category 2, host
inline constexpr int kLocalDestination = -256;    // category 1, local
inline constexpr int kFidoDestination = -255;     // category 3, remote
inline constexpr int kNoRouteDestination = -254;  // category 4, bounce

// AddTraffic arguments.
inline constexpr int kTrafficIn = 1;   // received from the link
inline constexpr int kTrafficOut = 2;  // sent to the link
inline constexpr int kTrafficMail = 1;
inline constexpr int kTrafficNews = 2;

// Categories of GatewayConfig::main_traffic, 1-based as in the reports.
inline constexpr int kCategoryLocal = 1;
inline constexpr int kCategoryHost = 2;
inline constexpr int kCategoryRemote = 3;
inline constexpr int kCategoryBounce = 4;
inline constexpr int kTrafficCategories = 4;

struct TrafficHalf {
  static constexpr size_t kSizeInOffset = 0;     // longint
  static constexpr size_t kSizeOutOffset = 4;    // longint
  static constexpr size_t kCountInOffset = 8;    // longint
  static constexpr size_t kCountOutOffset = 12;  // longint
  static constexpr size_t kSize = 16;

  int32_t size_in = 0;
  int32_t size_out = 0;
  int32_t count_in = 0;
  int32_t count_out = 0;

  bool operator==(const TrafficHalf&) const = default;
};

struct TrafficBlock {
  static constexpr size_t kMailOffset = 0;
  static constexpr size_t kNewsOffset = 16;
  static constexpr size_t kSize = 32;

  TrafficHalf mail;
  TrafficHalf news;

  // kind: kTrafficMail or kTrafficNews.
  TrafficHalf& half(int kind) { return kind == kTrafficNews ? news : mail; }
  const TrafficHalf& half(int kind) const { return kind == kTrafficNews ? news : mail; }

  // REQUIRES: bytes.size() >= kSize.
  static TrafficBlock Decode(ConstBytes bytes);
  void EncodeTo(Bytes bytes) const;

  bool operator==(const TrafficBlock&) const = default;
};
static_assert(TrafficBlock::kNewsOffset == TrafficHalf::kSize);
static_assert(TrafficBlock::kSize == 2 * TrafficHalf::kSize);

// The run's totals for the status screen.
struct RunTotals {
  int32_t mail_count = 0;
  int32_t news_count = 0;
  int64_t mail_bytes = 0;
  int64_t news_bytes = 0;
};

// The size of an item in 128-byte units, rounded to the nearest unit
// (63 bytes count 0, 64 count 1, 191 count 1, 192 count 2).
int32_t TrafficUnits(int64_t bytes);

// Adds one item to a block: in the half of `kind`, the count of
// `direction` grows by `count` and the size by `units`.  Any other
// direction changes nothing.
void AddToBlock(TrafficBlock* block, int direction, int kind, int32_t count, int32_t units);

}  // namespace zk

#endif  // ZK_COMMON_TRAFFIC_H_

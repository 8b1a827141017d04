/*
 * Converts traffic counters between their stored bytes and TrafficBlock, and adds items to a
 * block. Decode and EncodeTo pass both halves through one pair of helpers, which share the same
 * field offsets. AddToBlock expects sizes already in the units that TrafficUnits gives.
 */
#include "common/traffic.h"

namespace zk {

namespace {

TrafficHalf DecodeHalf(ConstBytes b, size_t off) {
  TrafficHalf h;
  h.size_in = GetI32LE(b, off + TrafficHalf::kSizeInOffset);
  h.size_out = GetI32LE(b, off + TrafficHalf::kSizeOutOffset);
  h.count_in = GetI32LE(b, off + TrafficHalf::kCountInOffset);
  h.count_out = GetI32LE(b, off + TrafficHalf::kCountOutOffset);
  return h;
}

void EncodeHalf(const TrafficHalf& h, Bytes b, size_t off) {
  PutI32LE(b, off + TrafficHalf::kSizeInOffset, h.size_in);
  PutI32LE(b, off + TrafficHalf::kSizeOutOffset, h.size_out);
  PutI32LE(b, off + TrafficHalf::kCountInOffset, h.count_in);
  PutI32LE(b, off + TrafficHalf::kCountOutOffset, h.count_out);
}

// Counters wrap like the 32-bit longints they are stored in instead of
// overflowing.
int32_t WrapAdd(int32_t a, int32_t b) {
  // Signed overflow is undefined, so the sum is taken unsigned: 2147483647 + 1 gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

TrafficBlock TrafficBlock::Decode(ConstBytes bytes) {
  TrafficBlock t;
  t.mail = DecodeHalf(bytes, kMailOffset);
  t.news = DecodeHalf(bytes, kNewsOffset);
  return t;
}

void TrafficBlock::EncodeTo(Bytes bytes) const {
  EncodeHalf(mail, bytes, kMailOffset);
  EncodeHalf(news, bytes, kNewsOffset);
}

// Adding half a unit before the truncating division rounds: 191 + 64 = 255 gives 1, 192 + 64 = 256
// gives 2.
int32_t TrafficUnits(int64_t bytes) { return static_cast<int32_t>((bytes + 64) / 128); }

void AddToBlock(TrafficBlock* block, int direction, int kind, int32_t count, int32_t units) {
  // half() returns mail for every kind other than kTrafficNews.
  TrafficHalf& h = block->half(kind);
  if (direction == kTrafficIn) {
    h.count_in = WrapAdd(h.count_in, count);
    h.size_in = WrapAdd(h.size_in, units);
  } else if (direction == kTrafficOut) {
    h.count_out = WrapAdd(h.count_out, count);
    h.size_out = WrapAdd(h.size_out, units);
  }
}

}  // namespace zk

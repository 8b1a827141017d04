/*
 * Builds the table of 256 byte remainders at compile time, so Crc32 folds in each byte with one
 * lookup and keeps no state between calls.
 */
#include "common/crc32.h"

#include <array>

namespace zk {

namespace {

// The standard table of the reflected polynomial EDB88320.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32(const void* data, size_t length, uint32_t initial) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = initial;
  // A length of 0 returns the start value without reading data.
  for (size_t i = 0; i < length; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace zk

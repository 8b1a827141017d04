// Bit sets over byte arrays: bit n is bit n mod 8 of byte n div 8.  Used
// for downlink sets (13 bytes), newsgroup link sets and letter sets.
#ifndef ZK_COMMON_BITS_H_
#define ZK_COMMON_BITS_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace zk {

// Bits outside the array are never touched: SetBit ignores them, TestBit
// reads them as clear.
inline void SetBit(int n, std::span<uint8_t> bytes, bool on = true) {
  if (n < 0 || static_cast<size_t>(n / 8) >= bytes.size()) return;
  uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  if (on)
    bytes[n / 8] |= mask;
  else
    bytes[n / 8] &= static_cast<uint8_t>(~mask);
}
inline bool TestBit(int n, std::span<const uint8_t> bytes) {
  if (n < 0 || static_cast<size_t>(n / 8) >= bytes.size()) return false;
  return (bytes[n / 8] >> (n % 8)) & 1;
}
inline bool AllBitsSet(uint32_t value, uint32_t mask) { return (value & mask) == mask; }

}  // namespace zk

#endif  // ZK_COMMON_BITS_H_

// The reflected CRC-32 of IEEE 802.3 (polynomial EDB88320), updated from a
// caller-supplied start value and without a final inversion; callers start
// at 0xFFFFFFFF and may chain calls.  "abc" from 0xFFFFFFFF gives 0xCADBBE3D.
#ifndef ZK_COMMON_CRC32_H_
#define ZK_COMMON_CRC32_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zk {

inline constexpr uint32_t kCrcStart = 0xFFFFFFFF;

uint32_t Crc32(const void* data, size_t length, uint32_t initial);
inline uint32_t Crc32(std::string_view text, uint32_t initial = kCrcStart) {
  return Crc32(text.data(), text.size(), initial);
}

}  // namespace zk

#endif  // ZK_COMMON_CRC32_H_

// Little-endian field access for the binary records of the data files,
// messages, packets and JAM bases.  Every record codec reads and writes its
// fields through these helpers at explicit offsets; nothing copies a struct.
#ifndef ZK_COMMON_CODING_H_
#define ZK_COMMON_CODING_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zk {

using Bytes = std::span<uint8_t>;
using ConstBytes = std::span<const uint8_t>;

// REQUIRES: offset + width <= bytes.size() for every Get/Put below.
inline uint8_t GetU8(ConstBytes b, size_t off) { return b[off]; }
inline uint16_t GetU16LE(ConstBytes b, size_t off) {
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline uint32_t GetU32LE(ConstBytes b, size_t off) {
  return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
inline int32_t GetI32LE(ConstBytes b, size_t off) { return static_cast<int32_t>(GetU32LE(b, off)); }

inline void PutU8(Bytes b, size_t off, uint8_t v) { b[off] = v; }
inline void PutU16LE(Bytes b, size_t off, uint16_t v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32LE(Bytes b, size_t off, uint32_t v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
  b[off + 2] = static_cast<uint8_t>(v >> 16);
  b[off + 3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32LE(Bytes b, size_t off, int32_t v) { PutU32LE(b, off, static_cast<uint32_t>(v)); }

// A length-prefixed string field string[capacity]: one length byte and
// `capacity` character bytes.  A length byte above the capacity (a damaged
// record) is read as the capacity, so a decoder never reads past its field.
inline std::string GetPString(ConstBytes b, size_t off, size_t capacity) {
  size_t len = b[off];
  if (len > capacity) len = capacity;
  return std::string(reinterpret_cast<const char*>(b.data() + off + 1), len);
}

// Writes the length byte and the characters, cut to `capacity`.  The bytes
// after the text keep what they held, so undefined filler read from a file
// survives a load and save unchanged.
inline void PutPString(Bytes b, size_t off, size_t capacity, std::string_view text) {
  size_t len = text.size() < capacity ? text.size() : capacity;
  b[off] = static_cast<uint8_t>(len);
  for (size_t i = 0; i < len; ++i) b[off + 1 + i] = static_cast<uint8_t>(text[i]);
}

// A fixed-width character field filled up with zero bytes; read up to the
// first zero, CR or LF.
inline std::string GetFixedText(ConstBytes b, size_t off, size_t width) {
  std::string s;
  for (size_t i = 0; i < width; ++i) {
    uint8_t c = b[off + i];
    if (c == 0 || c == '\r' || c == '\n') break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}
inline void PutFixedText(Bytes b, size_t off, size_t width, std::string_view text) {
  for (size_t i = 0; i < width; ++i)
    b[off + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

}  // namespace zk

#endif  // ZK_COMMON_CODING_H_

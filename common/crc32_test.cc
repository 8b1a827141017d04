#include "common/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace zk {
namespace {

TEST(Crc32Test, KnownValues) {
  struct Row {
    std::string data;
    uint32_t initial;
    uint32_t want;
  } rows[] = {
      {"abc", 0xFFFFFFFF, 0xCADBBE3D},        // no final inversion
      {"123456789", 0xFFFFFFFF, 0x340BC6D9},  // ~CBF43926, the usual check value
      {"a", 0xFFFFFFFF, 0x174841BC},
      {std::string(1, '\0'), 0xFFFFFFFF, 0x2DFD1072},
      {"a", 0, 0x3AB551CE},     // table entry 0x61
      {"\xFF", 0, 0x2D02EF8D},  // last table entry: unsigned index
      {"\xFF", 0xFFFFFFFF, 0x00FFFFFF},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Crc32(r.data.data(), r.data.size(), r.initial), r.want)
        << '"' << r.data << "\" from " << std::hex << r.initial;
}

TEST(Crc32Test, ChainsAcrossCalls) {
  EXPECT_EQ(Crc32("hello world", kCrcStart), Crc32(" world", Crc32("hello", kCrcStart)));
}

}  // namespace
}  // namespace zk

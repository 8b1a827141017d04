/*
 * Checks how SetBit and TestBit number bits, that they ignore bits outside the array, and the mask
 * test of AllBitsSet.
 */
#include "common/bits.h"

#include <gtest/gtest.h>

#include <array>

namespace zk {
namespace {

TEST(BitsTest, BitNIsBitNMod8OfByteNDiv8) {
  struct Row {
    int n;
    size_t byte;
    uint8_t mask;
  } rows[] = {{0, 0, 0x01}, {7, 0, 0x80}, {8, 1, 0x01}, {13, 1, 0x20}, {103, 12, 0x80}};
  for (const Row& r : rows) {
    std::array<uint8_t, 13> set{};  // a downlink set
    SetBit(r.n, set);
    for (size_t i = 0; i < set.size(); ++i)
      EXPECT_EQ(set[i], i == r.byte ? r.mask : 0) << "bit " << r.n << " byte " << i;
    EXPECT_TRUE(TestBit(r.n, set)) << r.n;
    // For 103, the last bit of 13 bytes, this reads bit 104 outside the array.
    EXPECT_FALSE(TestBit(r.n + 1, set)) << r.n;
    SetBit(r.n, set, false);
    EXPECT_FALSE(TestBit(r.n, set)) << r.n;
  }
}

TEST(BitsTest, ClearingKeepsTheOtherBits) {
  std::array<uint8_t, 2> set{0xFF, 0xFF};
  // Bit 9 is mask 0x02 of byte 1, and 0xFF without it is 0xFD.
  SetBit(9, set, false);
  EXPECT_EQ(set[0], 0xFF);
  EXPECT_EQ(set[1], 0xFD);
}

TEST(BitsTest, OutsideTheArrayIsIgnored) {
  std::array<uint8_t, 2> set{};
  SetBit(16, set);
  // -1 / 8 is 0 in C++, so the size check alone would let this through; the n < 0 test stops it.
  SetBit(-1, set);
  EXPECT_EQ(set[0], 0);
  EXPECT_EQ(set[1], 0);
  EXPECT_FALSE(TestBit(16, set));
  EXPECT_FALSE(TestBit(-1, set));
}

// An empty mask asks for nothing, so it holds even for value 0.
TEST(BitsTest, AllBitsSet) {
  struct Row {
    uint32_t value, mask;
    bool want;
  } rows[] = {{0x0F, 0x05, true},
              {0x0A, 0x05, false},
              {0, 0, true},
              {0x80000000, 0x80000000, true},
              {0x7FFFFFFF, 0xFFFFFFFF, false}};
  for (const Row& r : rows)
    EXPECT_EQ(AllBitsSet(r.value, r.mask), r.want) << std::hex << r.value << " " << r.mask;
}

}  // namespace
}  // namespace zk

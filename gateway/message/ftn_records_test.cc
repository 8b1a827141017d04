#include "gateway/message/ftn_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;

std::vector<uint8_t> ToVector(const auto& image) {
  return std::vector<uint8_t>(image.begin(), image.end());
}

TEST(StoredMessageHeaderTest, FieldsAtTheirOffsets) {
  StoredMessageHeader h;
  h.from_name = "Nina Node";
  h.to_name = "Gate Keeper";
  h.subject = "Hello there";
  h.date = "22 Dec 26  18:30:15";
  h.orig = {2, 250, 10, 3};
  h.dest = {1, 104, 7, 9};
  h.attribute = 0x0191;

  ByteFixture f(190);
  f.Raw(0, "Nina Node")                 // from user name, 36 bytes
      .Raw(36, "Gate Keeper")           // to user name, 36 bytes
      .Raw(72, "Hello there")           // subject, 72 bytes
      .Raw(144, "22 Dec 26  18:30:15")  // date, 20 bytes
      .U16(164, 0)                      // times read
      .U16(166, 7)                      // destination node
      .U16(168, 10)                     // origin node
      .U16(170, 0)                      // cost
      .U16(172, 250)                    // origin net
      .U16(174, 104)                    // destination net
      .U16(176, 1)                      // destination zone
      .U16(178, 2)                      // origin zone
      .U16(180, 9)                      // destination point
      .U16(182, 3)                      // origin point
      .U16(184, 0)                      // reply to
      .U16(186, 0x0191)                 // attributes
      .U16(188, 0);                     // next reply
  EXPECT_EQ(ToVector(h.Encode()), f.bytes());
}

TEST(StoredMessageHeaderTest, LongFieldsKeepTheirZeroByte) {
  StoredMessageHeader h;
  h.from_name = std::string(50, 'f');
  h.to_name = std::string(50, 't');
  h.subject = std::string(90, 's');
  h.date = std::string(30, 'd');
  ByteFixture f(190);
  f.Raw(0, std::string(35, 'f'))
      .Raw(36, std::string(35, 't'))
      .Raw(72, std::string(71, 's'))
      .Raw(144, std::string(19, 'd'));
  EXPECT_EQ(ToVector(h.Encode()), f.bytes());
}

TEST(PacketHeaderTest, FieldsAtTheirOffsets) {
  PacketHeader h;
  h.orig = {2, 250, 1, 0};
  h.dest = {2, 250, 20, 5};
  h.year = 2026;
  h.month = 11;
  h.day = 22;
  h.hour = 18;
  h.minute = 30;
  h.second = 15;
  h.password = "Secret";

  ByteFixture f(58);
  f.U16(0, 1)             // origin node
      .U16(2, 20)         // destination node
      .U16(4, 2026)       // year
      .U16(6, 11)         // month, 0 = January
      .U16(8, 22)         // day
      .U16(10, 18)        // hour
      .U16(12, 30)        // minute
      .U16(14, 15)        // second
      .U16(16, 0)         // baud
      .U16(18, 2)         // packet type
      .U16(20, 250)       // origin net
      .U16(22, 250)       // destination net
      .U8(24, 0)          // product code low
      .U8(25, 1)          // revision major
      .Raw(26, "Secret")  // password, zero-padded to 8
      .U16(34, 2)         // origin zone
      .U16(36, 2)         // destination zone
      .U16(38, 0)         // auxiliary net
      .U16(40, 0x0100)    // capability validation copy
      .U8(42, 0)          // product code high
      .U8(43, 2)          // revision minor
      .U16(44, 0x0001)    // capability word
      .U16(46, 2)         // origin zone
      .U16(48, 2)         // destination zone
      .U16(50, 0)         // origin point
      .U16(52, 5)         // destination point
      .U32(54, 0);        // product data
  EXPECT_EQ(ToVector(h.Encode()), f.bytes());

  PacketHeader back = PacketHeader::Decode(f.bytes());
  EXPECT_EQ(back.dest.zone, 2);
  EXPECT_EQ(back.dest.net, 250);
  EXPECT_EQ(back.dest.node, 20);
  EXPECT_EQ(back.dest.point, 5);
  EXPECT_EQ(back.orig.node, 1);
  EXPECT_EQ(back.password, "Secret");
}

TEST(PacketHeaderTest, PasswordIsCutToEightBytes) {
  PacketHeader h;
  h.password = "ABCDEFGHIJ";
  auto image = h.Encode();
  ByteFixture f(58);
  f.Raw(26, "ABCDEFGH");
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 26, image.begin() + 34),
            std::vector<uint8_t>(f.bytes().begin() + 26, f.bytes().begin() + 34));
  EXPECT_EQ(image[34], 0);
}

TEST(PackedMessageHeaderTest, FixedPartThenThreeStrings) {
  PackedMessageHeader h;
  h.orig = {2, 250, 1, 0};
  h.dest = {2, 251, 7, 0};
  h.to_name = "All";
  h.from_name = "john.doe@example.org";
  h.subject = std::string(80, 'x');
  h.date = "22 Dec 26  18:30:15";

  ByteFixture f(34);
  f.U16(0, 2)                           // message type
      .U16(2, 1)                        // origin node
      .U16(4, 7)                        // destination node
      .U16(6, 250)                      // origin net
      .U16(8, 251)                      // destination net
      .U16(10, 0)                       // attributes
      .U16(12, 0)                       // cost
      .Raw(14, "22 Dec 26  18:30:15");  // date, zero-padded to 20
  std::string expected(f.bytes().begin(), f.bytes().end());
  expected += std::string("All") + '\0';
  expected += std::string("john.doe@example.org") + '\0';
  expected += std::string(71, 'x') + '\0';  // 71, as tossers accept
  EXPECT_EQ(h.Encode(), expected);
}

}  // namespace
}  // namespace zk

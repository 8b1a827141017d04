// The binary records the gateway writes for the FTN side, little-endian,
// encoded field by field at the offsets below:
//
//   stored message (*.msg) := header[190] text NUL
//   packet (*.ZK$, *.PKT)  := header[58] { packed message } 00 00
//   packed message         := fixed[34] to-name NUL from-name NUL
//                             subject NUL text
//
// Names are at most 35 characters and subjects at most 71 in both forms:
// tossers refuse a whole packet with a longer field.
#ifndef ZK_GATEWAY_MESSAGE_FTN_RECORDS_H_
#define ZK_GATEWAY_MESSAGE_FTN_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "gateway/message/ftn_address.h"
#include "gateway/message/kludges.h"

namespace zk {

// Stored message header: 190 bytes (FTS-0001 with zone and point fields).
struct StoredMessageHeader : StoredHeaderLayout {
  std::string from_name;  // cut to 35 when encoded
  std::string to_name;    // cut to 35
  std::string subject;    // cut to 71
  std::string date;       // FTN date text, cut to 19
  FtnAddress orig;
  FtnAddress dest;
  uint16_t attribute = 0;

  std::array<uint8_t, kSize> Encode() const;
};

// Type 2+ packet header: 58 bytes.
struct PacketHeader {
  static constexpr size_t kOrigNodeOffset = 0;     // u16
  static constexpr size_t kDestNodeOffset = 2;     // u16
  static constexpr size_t kYearOffset = 4;         // u16, four digits
  static constexpr size_t kMonthOffset = 6;        // u16, 0 = January
  static constexpr size_t kDayOffset = 8;          // u16, 1..31
  static constexpr size_t kHourOffset = 10;        // u16
  static constexpr size_t kMinuteOffset = 12;      // u16
  static constexpr size_t kSecondOffset = 14;      // u16
  static constexpr size_t kBaudOffset = 16;        // u16, 0
  static constexpr size_t kPacketTypeOffset = 18;  // u16, 2
  static constexpr size_t kOrigNetOffset = 20;     // u16
  static constexpr size_t kDestNetOffset = 22;     // u16
  static constexpr size_t kProductLowOffset = 24;  // u8, 0
  static constexpr size_t kRevMajorOffset = 25;    // u8, 1
  static constexpr size_t kPasswordOffset = 26;    // 8 bytes, zero-padded
  static constexpr size_t kPasswordSize = 8;
  static constexpr size_t kQOrigZoneOffset = 34;    // u16
  static constexpr size_t kQDestZoneOffset = 36;    // u16
  static constexpr size_t kAuxNetOffset = 38;       // u16, 0
  static constexpr size_t kCapValidOffset = 40;     // u16, 0x0100 (byte-swapped copy)
  static constexpr size_t kProductHighOffset = 42;  // u8, 0
  static constexpr size_t kRevMinorOffset = 43;     // u8, 2
  static constexpr size_t kCapWordOffset = 44;      // u16, 0x0001
  static constexpr size_t kOrigZoneOffset = 46;     // u16
  static constexpr size_t kDestZoneOffset = 48;     // u16
  static constexpr size_t kOrigPointOffset = 50;    // u16
  static constexpr size_t kDestPointOffset = 52;    // u16
  static constexpr size_t kProductDataOffset = 54;  // 4 bytes, zeros
  static constexpr size_t kSize = 58;

  FtnAddress orig;
  FtnAddress dest;
  int year = 0;   // four digits
  int month = 0;  // 0..11
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::string password;  // at most 8 bytes; the rest is zeros

  std::array<uint8_t, kSize> Encode() const;
  // The addresses, date and password of a header read from a file.
  // REQUIRES: bytes.size() >= kSize.
  static PacketHeader Decode(ConstBytes bytes);
};
static_assert(PacketHeader::kQOrigZoneOffset ==
              PacketHeader::kPasswordOffset + PacketHeader::kPasswordSize);
static_assert(PacketHeader::kSize == PacketHeader::kProductDataOffset + 4);

// The fixed part of a packed message: 14 bytes of numbers and the 20-byte
// date; the three zero-terminated strings follow.
struct PackedMessageHeader : PackedHeaderLayout {
  static constexpr size_t kFixedSize = kSize;

  std::string to_name;    // cut to 35
  std::string from_name;  // cut to 35
  std::string subject;    // cut to 71
  std::string date;       // cut to 19
  FtnAddress orig;
  FtnAddress dest;

  // The fixed part followed by the three strings with their zero bytes.
  std::string Encode() const;
};
static_assert(PackedMessageHeader::kFixedSize == PackedMessageHeader::kDateOffset + kFtnDateSize);

// The two zero bytes that end a packet.
inline constexpr std::string_view kPacketTerminator{"\0\0", 2};

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_FTN_RECORDS_H_

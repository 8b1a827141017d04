// The FTN side of a message: its stored header and the control lines
// ("kludges", lines beginning with 0x01) that carry zones, points, flags
// and the reply address, turned into the message's addresses and its
// 32-bit attribute.
#ifndef ZK_GATEWAY_MESSAGE_KLUDGES_H_
#define ZK_GATEWAY_MESSAGE_KLUDGES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/coding.h"
#include "common/config.h"
#include "common/downlinks.h"
#include "gateway/message/gateway_message.h"

namespace zk {

// Stored message (*.msg) header, 190 bytes, little-endian (FTS-0001 with
// the zone and point fields).  The one offset table of this record: the
// reader here and the writer of the routing side both use it.
struct StoredHeaderLayout {
  static constexpr size_t kFromNameOffset = 0;  // 36 bytes, zero-terminated
  static constexpr size_t kToNameOffset = 36;   // 36 bytes
  static constexpr size_t kSubjectOffset = 72;  // 72 bytes
  static constexpr size_t kDateOffset = 144;    // 20 bytes, FTN date text
  static constexpr size_t kDateSize = 20;
  static constexpr size_t kTimesReadOffset = 164;  // u16
  static constexpr size_t kDestNodeOffset = 166;   // u16
  static constexpr size_t kOrigNodeOffset = 168;   // u16
  static constexpr size_t kCostOffset = 170;       // u16
  static constexpr size_t kOrigNetOffset = 172;    // u16
  static constexpr size_t kDestNetOffset = 174;    // u16
  static constexpr size_t kDestZoneOffset = 176;   // u16
  static constexpr size_t kOrigZoneOffset = 178;   // u16
  static constexpr size_t kDestPointOffset = 180;  // u16
  static constexpr size_t kOrigPointOffset = 182;  // u16
  static constexpr size_t kReplyToOffset = 184;    // u16
  static constexpr size_t kAttributeOffset = 186;  // u16
  static constexpr size_t kNextReplyOffset = 188;  // u16
  static constexpr size_t kSize = 190;
};

// Packed message header in a packet: 14 bytes of numbers and the 20-byte
// date field (the names follow).
struct PackedHeaderLayout {
  static constexpr size_t kTypeOffset = 0;        // u16, 2
  static constexpr size_t kOrigNodeOffset = 2;    // u16
  static constexpr size_t kDestNodeOffset = 4;    // u16
  static constexpr size_t kOrigNetOffset = 6;     // u16
  static constexpr size_t kDestNetOffset = 8;     // u16
  static constexpr size_t kAttributeOffset = 10;  // u16
  static constexpr size_t kCostOffset = 12;       // u16
  static constexpr size_t kDateOffset = 14;       // 20 bytes
  static constexpr size_t kSize = 34;
};
static_assert(PackedHeaderLayout::kSize == PackedHeaderLayout::kDateOffset + 20);
static_assert(StoredHeaderLayout::kDateOffset == StoredHeaderLayout::kSubjectOffset + 72);
static_assert(StoredHeaderLayout::kTimesReadOffset ==
              StoredHeaderLayout::kDateOffset + StoredHeaderLayout::kDateSize);
static_assert(StoredHeaderLayout::kSize == StoredHeaderLayout::kNextReplyOffset + 2);

// The longest names and subject both message forms carry (tossers refuse
// a whole packet with a longer field), and the size of the date field.
inline constexpr size_t kFtnNameMax = 35;
inline constexpr size_t kFtnSubjectMax = 71;
inline constexpr size_t kFtnDateSize = 20;  // 19 characters and a zero

// Message attribute: the stored attribute word in the low 16 bits, the
// words of the FLAGS kludge in the high 16 bits.
inline constexpr uint32_t kAttrPrivate = 0x0001;
inline constexpr uint32_t kAttrSent = 0x0008;
inline constexpr uint32_t kAttrFileAttach = 0x0010;
inline constexpr uint32_t kAttrKillSent = 0x0080;
inline constexpr uint32_t kAttrLocal = 0x0100;
inline constexpr uint32_t kFlagKfs = 1u << 16;
inline constexpr uint32_t kFlagTfs = 2u << 16;
inline constexpr uint32_t kFlagDir = 4u << 16;
inline constexpr uint32_t kFlagImm = 8u << 16;
inline constexpr uint32_t kFlagLok = 16u << 16;

// Reads a stored FTN message: its 190-byte header (a shorter span reads as
// zeros where it ends) and the kludges of message->body_buffer.
//  - Net and node numbers from the header; zones and points from ^AINTL
//    (destination zone, then after a blank the origin zone), ^ATOPT and
//    ^AFMPT.  Without an origin zone: the zone of the ^AMSGID: address
//    when it has one ("zone:..."), else of the first site address; without
//    a destination zone: the zone of GatewayAddress.  to_address and
//    from_address become the formatted addresses.
//  - ^AREPLYADDR: the rest of its line, trimmed, becomes reply_to.
//  - ^AFLAGS: the words KFS, TFS, DIR, IMM, LOK set their bits.
//  - The first line that begins with "TO:" (any case) names the Internet
//    addressee: when to_name is "UUCP" (any case), or a shorter beginning
//    of that text (a name cut to fit the header), to_name becomes the
//    address in it (AddressFromHeader).  The line's first byte becomes
//    0x01, so it is hidden from then on.
// Kludges are found in any letter case; the first of each kind counts.  A
// keyword is followed by one blank; a line is read up to NUL, CR or LF
// and at most 250 characters.  Returns the attribute.
uint32_t ReadKludges(const GatewayConfig& config, const DownlinkTable& downlinks,
                     ConstBytes stored_header, GatewayMessage* message);

// The stored header with the numbers, attribute, cost and date of a
// packed message header (a shorter span reads as zeros where it ends);
// everything else zero.
std::array<uint8_t, StoredHeaderLayout::kSize> PackedToStored(ConstBytes packed_header);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_KLUDGES_H_

/*
 * Builds the FTN headers as bytes, independent of how the structs lie in memory. Each Encode
 * starts from a zeroed image and puts the numbers in little-endian order at named offsets, so the
 * unused tail of a text field is already zero. Texts pass through Cut first, which keeps them
 * within their fields. The packed message returns a string rather than an array because its three
 * names and subject vary in length, and PacketHeader::Decode reads back what the matching Encode
 * wrote.
 */
#include "gateway/message/ftn_records.h"

namespace zk {

namespace {

// substr clamps the length, so a shorter text passes whole; the result is a view into the caller's
// text.
std::string_view Cut(std::string_view text, size_t max) { return text.substr(0, max); }

}  // namespace

std::array<uint8_t, StoredMessageHeader::kSize> StoredMessageHeader::Encode() const {
  std::array<uint8_t, kSize> image{};
  Bytes b(image);
  // Each text field keeps at least one zero byte behind its text.
  PutFixedText(b, kFromNameOffset, 36, Cut(from_name, kFtnNameMax));
  PutFixedText(b, kToNameOffset, 36, Cut(to_name, kFtnNameMax));
  PutFixedText(b, kSubjectOffset, 72, Cut(subject, kFtnSubjectMax));
  PutFixedText(b, kDateOffset, kFtnDateSize, Cut(date, kFtnDateSize - 1));
  PutU16LE(b, kTimesReadOffset, 0);
  PutU16LE(b, kDestNodeOffset, dest.node);
  PutU16LE(b, kOrigNodeOffset, orig.node);
  PutU16LE(b, kCostOffset, 0);
  PutU16LE(b, kOrigNetOffset, orig.net);
  PutU16LE(b, kDestNetOffset, dest.net);
  PutU16LE(b, kDestZoneOffset, dest.zone);
  PutU16LE(b, kOrigZoneOffset, orig.zone);
  PutU16LE(b, kDestPointOffset, dest.point);
  PutU16LE(b, kOrigPointOffset, orig.point);
  PutU16LE(b, kReplyToOffset, 0);
  PutU16LE(b, kAttributeOffset, attribute);
  PutU16LE(b, kNextReplyOffset, 0);
  return image;
}

std::array<uint8_t, PacketHeader::kSize> PacketHeader::Encode() const {
  std::array<uint8_t, kSize> image{};
  Bytes b(image);
  PutU16LE(b, kOrigNodeOffset, orig.node);
  PutU16LE(b, kDestNodeOffset, dest.node);
  PutU16LE(b, kYearOffset, static_cast<uint16_t>(year));
  // Months count from 0 here, so December is written as 11, and Decode hands back the same form.
  PutU16LE(b, kMonthOffset, static_cast<uint16_t>(month));
  PutU16LE(b, kDayOffset, static_cast<uint16_t>(day));
  PutU16LE(b, kHourOffset, static_cast<uint16_t>(hour));
  PutU16LE(b, kMinuteOffset, static_cast<uint16_t>(minute));
  PutU16LE(b, kSecondOffset, static_cast<uint16_t>(second));
  PutU16LE(b, kBaudOffset, 0);
  PutU16LE(b, kPacketTypeOffset, 2);
  PutU16LE(b, kOrigNetOffset, orig.net);
  PutU16LE(b, kDestNetOffset, dest.net);
  PutU8(b, kProductLowOffset, 0);
  PutU8(b, kRevMajorOffset, 1);
  // Unlike the names, the password may fill its whole field: eight characters leave no zero byte
  // behind them.
  PutFixedText(b, kPasswordOffset, kPasswordSize, Cut(password, kPasswordSize));
  // The zones are written twice, here and again further on, and the two pairs must agree because
  // Decode reads only the later one.
  PutU16LE(b, kQOrigZoneOffset, orig.zone);
  PutU16LE(b, kQDestZoneOffset, dest.zone);
  PutU16LE(b, kAuxNetOffset, 0);
  // The same capability word as below with its bytes swapped: 0x0001 becomes 0x0100.
  PutU16LE(b, kCapValidOffset, 0x0100);
  PutU8(b, kProductHighOffset, 0);
  PutU8(b, kRevMinorOffset, 2);
  PutU16LE(b, kCapWordOffset, 0x0001);
  PutU16LE(b, kOrigZoneOffset, orig.zone);
  PutU16LE(b, kDestZoneOffset, dest.zone);
  PutU16LE(b, kOrigPointOffset, orig.point);
  PutU16LE(b, kDestPointOffset, dest.point);
  PutU32LE(b, kProductDataOffset, 0);
  return image;
}

PacketHeader PacketHeader::Decode(ConstBytes b) {
  PacketHeader h;
  // The braces follow the member order of FtnAddress (zone, net, node, point), not the order of
  // the fields in the header. Packet type and capability words are not read.
  h.orig = {GetU16LE(b, kOrigZoneOffset), GetU16LE(b, kOrigNetOffset), GetU16LE(b, kOrigNodeOffset),
            GetU16LE(b, kOrigPointOffset)};
  h.dest = {GetU16LE(b, kDestZoneOffset), GetU16LE(b, kDestNetOffset), GetU16LE(b, kDestNodeOffset),
            GetU16LE(b, kDestPointOffset)};
  h.year = GetU16LE(b, kYearOffset);
  h.month = GetU16LE(b, kMonthOffset);
  h.day = GetU16LE(b, kDayOffset);
  h.hour = GetU16LE(b, kHourOffset);
  h.minute = GetU16LE(b, kMinuteOffset);
  h.second = GetU16LE(b, kSecondOffset);
  h.password = GetFixedText(b, kPasswordOffset, kPasswordSize);
  return h;
}

// The fixed part has room for net and node only, so the zone and point of both addresses are left
// out of the result.
std::string PackedMessageHeader::Encode() const {
  std::array<uint8_t, kFixedSize> fixed{};
  Bytes b(fixed);
  PutU16LE(b, kTypeOffset, 2);
  PutU16LE(b, kOrigNodeOffset, orig.node);
  PutU16LE(b, kDestNodeOffset, dest.node);
  PutU16LE(b, kOrigNetOffset, orig.net);
  PutU16LE(b, kDestNetOffset, dest.net);
  PutU16LE(b, kAttributeOffset, 0);
  PutU16LE(b, kCostOffset, 0);
  PutFixedText(b, kDateOffset, kFtnDateSize, Cut(date, kFtnDateSize - 1));
  // The length is passed explicitly because the fixed part contains zero bytes, at which a plain C
  // string would end.
  std::string out(reinterpret_cast<const char*>(fixed.data()), fixed.size());
  // The recipient comes first here, while the stored message header begins with the sender.
  for (std::string_view s :
       {Cut(to_name, kFtnNameMax), Cut(from_name, kFtnNameMax), Cut(subject, kFtnSubjectMax)}) {
    // A zero byte inside a name would end the string early and shift the
    // fields after it; the text cleaning never leaves one, but be sure.
    for (char c : s) out.push_back(c == '\0' ? ' ' : c);
    out.push_back('\0');
  }
  return out;
}

}  // namespace zk

/*
 * Builds a message's two addresses, reply address, addressee and attribute from a stored header
 * and the control lines in its body. ReadKludges pads the header, then searches the whole body
 * once per keyword through KludgeReader, so the order in which different kludges stand does not
 * matter. Zones that INTL did not give are filled in last, just before both addresses are
 * formatted. PackedToStored rearranges a packet header into the stored layout, so that ReadKludges
 * can take it as well.
 */
#include "gateway/message/kludges.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/ftn_address.h"

namespace zk {

namespace {

// The addressee line is read up to this many characters after "TO:".
constexpr size_t kToLineMax = 97;

// Copies at most N bytes and leaves the rest zero, so the fixed offsets can be read however short
// the span is.
template <size_t N>
std::array<uint8_t, N> Padded(ConstBytes bytes) {
  std::array<uint8_t, N> a{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), N), a.begin());
  return a;
}

bool StartsWithDigit(std::string_view text) {
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// Holds a view, not a copy: the body must stay in place and keep its size while the reader is in
// use.
class KludgeReader {
 public:
  explicit KludgeReader(std::string_view body) : body_(body) {}

  // The rest of the first line that holds `keyword` (upper case, with its
  // 0x01), after one blank; false when there is none.
  bool Find(std::string_view keyword, std::string* rest) const {
    int32_t at = FindInBuffer(keyword, body_, 1, static_cast<int32_t>(body_.size()));
    if (at < 0) return false;
    // The found position is 1-based. For "\x01TOPT 3" at the start of the body, at is 1 and the
    // keyword has 5 characters, so pos is 5, the blank, and the value starts at 6.
    size_t pos = static_cast<size_t>(at - 1) + keyword.size();
    // Only a blank is skipped: an empty kludge must not read the next line.
    if (pos < body_.size() && body_[pos] == ' ') ++pos;
    *rest = FromZeroTerminated(body_.data() + pos, body_.size() - pos);
    return true;
  }

 private:
  std::string_view body_;
};

}  // namespace

uint32_t ReadKludges(const GatewayConfig& config, const DownlinkTable& downlinks,
                     ConstBytes stored_header, GatewayMessage* message) {
  using L = StoredHeaderLayout;
  const auto header = Padded<L::kSize>(stored_header);
  FtnAddress dest;
  FtnAddress orig;
  dest.net = GetU16LE(header, L::kDestNetOffset);
  dest.node = GetU16LE(header, L::kDestNodeOffset);
  orig.net = GetU16LE(header, L::kOrigNetOffset);
  orig.node = GetU16LE(header, L::kOrigNodeOffset);
  // Only 16 bits are read, so the high half starts at zero and is filled by FLAGS alone.
  uint32_t attribute = GetU16LE(header, L::kAttributeOffset);

  TextBuffer& body = message->body_buffer;
  const KludgeReader kludges(body.view());
  std::string rest;

  // The literal is split because a hex escape takes in each hex digit that follows: "\x01F" would
  // be the single byte 0x1F.
  if (kludges.Find("\x01"
                   "FLAGS",
                   &rest)) {
    // Each flag is searched with its blank, so the last word needs one too. "LOK,TFS" becomes
    // "LOK,TFS ", which holds "TFS " but not "LOK ".
    std::string words = UpperCase(Trim(rest)) + " ";
    const struct {
      std::string_view word;
      uint32_t bit;
    } flags[] = {{"KFS ", kFlagKfs},
                 {"TFS ", kFlagTfs},
                 {"DIR ", kFlagDir},
                 {"IMM ", kFlagImm},
                 {"LOK ", kFlagLok}};
    for (const auto& f : flags) {
      if (words.find(f.word) != std::string::npos) attribute |= f.bit;
    }
  }

  if (kludges.Find("\x01REPLYADDR", &rest)) message->reply_to = Trim(rest);

  bool have_dest_zone = false;
  bool have_orig_zone = false;
  if (kludges.Find("\x01INTL", &rest)) {
    if (StartsWithDigit(rest)) {
      dest.zone = static_cast<uint16_t>(TextToNum(rest));
      have_dest_zone = true;
    }
    size_t blank = rest.find(' ');
    // With the blank as last character, substr gets the length of the text and returns an empty
    // string, which is not a digit.
    if (blank != std::string::npos && StartsWithDigit(rest.substr(blank + 1))) {
      orig.zone = static_cast<uint16_t>(TextToNum(rest.substr(blank + 1)));
      have_orig_zone = true;
    }
  }
  if (kludges.Find("\x01TOPT", &rest)) dest.point = static_cast<uint16_t>(TextToNum(Trim(rest)));
  if (kludges.Find("\x01"
                   "FMPT",
                   &rest))
    orig.point = static_cast<uint16_t>(TextToNum(Trim(rest)));

  // The addressee line: at the very start of the body or after a CR.
  std::string_view text = body.view();
  int32_t to_line = -1;
  // The range of 3 characters allows a match at position 1 only.
  if (FindInBuffer("TO:", text, 1, 3) == 1) {
    to_line = 0;
  } else {
    int32_t at = FindInBuffer("\rTO:", text, 1, static_cast<int32_t>(text.size()));
    if (at > 0) to_line = at;  // 1-based CR position = 0-based "T" position
  }
  if (to_line >= 0) {
    size_t start = static_cast<size_t>(to_line) + 3;
    std::string addressee = FromZeroTerminated(text.data() + start, text.size() - start);
    if (addressee.size() > kToLineMax) addressee.resize(kToLineMax);
    addressee = Trim(addressee);
    std::string to_name = UpperCase(message->to_name.str());
    // The name must be strictly shorter: "abc" against the text "abc" is left as it is.
    if (to_name == "UUCP" ||
        (to_name.size() < addressee.size() && UpperCase(addressee).starts_with(to_name)))
      message->to_name = AddressFromHeader(config, downlinks, addressee);
    // Overwrites one byte in place, so the size and the view in kludges stay valid for the MSGID
    // search below.
    body.data()[to_line] = '\x01';
  }

  if (!have_orig_zone) {
    bool from_msgid = false;
    if (kludges.Find("\x01MSGID:", &rest)) {
      std::string address = Trim(rest);
      size_t colon = address.find(':');
      // Without a blank, find gives npos, which is above any colon position. A colon after the
      // first blank belongs to the serial part and does not count.
      if (colon != std::string::npos && colon < address.find(' ') && StartsWithDigit(address)) {
        orig.zone = static_cast<uint16_t>(TextToNum(address));
        from_msgid = true;
      }
    }
    if (!from_msgid) orig.zone = static_cast<uint16_t>(TextToNum(config.site_addresses[0]));
  }
  if (!have_dest_zone) dest.zone = static_cast<uint16_t>(TextToNum(config.gateway_address));

  message->to_address = FormatFtnAddress(dest);
  message->from_address = FormatFtnAddress(orig);
  return attribute;
}

std::array<uint8_t, StoredHeaderLayout::kSize> PackedToStored(ConstBytes packed_header) {
  using P = PackedHeaderLayout;
  using S = StoredHeaderLayout;
  const auto packed = Padded<P::kSize>(packed_header);
  std::array<uint8_t, S::kSize> stored{};
  // The two layouts order the fields differently: the origin node comes first in the packet (2,
  // then 4), the destination node first in the stored form (166, then 168).
  PutU16LE(stored, S::kOrigNodeOffset, GetU16LE(packed, P::kOrigNodeOffset));
  PutU16LE(stored, S::kDestNodeOffset, GetU16LE(packed, P::kDestNodeOffset));
  PutU16LE(stored, S::kOrigNetOffset, GetU16LE(packed, P::kOrigNetOffset));
  PutU16LE(stored, S::kDestNetOffset, GetU16LE(packed, P::kDestNetOffset));
  PutU16LE(stored, S::kAttributeOffset, GetU16LE(packed, P::kAttributeOffset));
  PutU16LE(stored, S::kCostOffset, GetU16LE(packed, P::kCostOffset));
  std::copy_n(packed.begin() + P::kDateOffset, S::kDateSize, stored.begin() + S::kDateOffset);
  return stored;
}

}  // namespace zk

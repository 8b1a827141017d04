/*
 * Turns an FTN MSGID into an RFC Message-ID and back, and picks such ids out of header text and
 * kludge lines. SplitMsgid and QuoteOrigin take a MSGID apart and put it together, Encode and
 * Decode carry its two parts through the <MSGID_...> form, and CrcText makes the serial for an
 * Internet id. ReadFtnIds gathers the ids of a text into FtnIds, which InternetIdsOf turns into
 * Internet ids, asking the id map before it builds one. Nothing is kept between calls.
 */
#include "gateway/message/message_ids.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/crc32.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr std::string_view kMsgidPrefix = "<MSGID_";
constexpr char kHex[] = "0123456789ABCDEF";

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Quoted-printable style: letters, digits, "-" and single dots stay, every
// other byte is "=XX", so "_" (the separator) never appears in a part.
std::string Encode(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Only a dot right after a dot already written is encoded: "a...b" becomes "a.=2E.b", since
    // after "=2E" the last byte written is "E" and the next dot may stay.
    bool keep = IsAlnum(c) || c == '-' || (c == '.' && (out.empty() || out.back() != '.'));
    if (keep) {
      out.push_back(c);
    } else {
      // Without the cast, 8-bit characters would be negative where char is signed, and the shift
      // would index outside kHex.
      auto b = static_cast<unsigned char>(c);
      out.push_back('=');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

bool Decode(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: for "=3" at i = 0, i + 2 equals the size of 2, so the
    // part is refused. What was decoded before that stays in out.
    if (i + 2 >= text.size()) return false;
    int hi = HexValue(text[i + 1]);
    int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// FTS-0009: origin address and serial; an origin with blanks or quotes is
// quoted, quotes inside doubled.
void SplitMsgid(std::string_view msgid, std::string* origin, std::string* serial) {
  std::string text = Trim(msgid);
  origin->clear();
  serial->clear();
  if (!text.empty() && text[0] == '"') {
    // Starts behind the opening quote. The loop leaves i on the closing quote, or at the end of
    // the text when there is none; the min below keeps the start of the serial in range then.
    size_t i = 1;
    for (; i < text.size(); ++i) {
      if (text[i] != '"') {
        origin->push_back(text[i]);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        origin->push_back('"');
        ++i;
      } else {
        break;
      }
    }
    *serial = Trim(std::string_view(text).substr(std::min(text.size(), i + 1)));
    return;
  }
  // The last blank splits, so an unquoted origin may hold blanks itself: "a b 1" gives origin "a
  // b" and serial "1". Without a blank all of it is origin.
  size_t blank = text.find_last_of(" \t");
  if (blank == std::string::npos) {
    *origin = text;
    return;
  }
  *origin = Trim(std::string_view(text).substr(0, blank));
  *serial = Trim(std::string_view(text).substr(blank + 1));
}

std::string QuoteOrigin(std::string_view origin) {
  // Looked for byte by byte: find_first_of asks the library once per byte.
  bool plain = std::none_of(origin.begin(), origin.end(),
                            [](char c) { return c == ' ' || c == '\t' || c == '"'; });
  if (plain) return std::string(origin);
  std::string out = "\"";
  for (char c : origin) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

// Runs one checksum over the id and then the area, by passing the first result on as the start of
// the second. The area is folded to upper case, so its spelling cannot change the serial. The
// complement is written as 8 lower-case hex digits.
std::string CrcText(std::string_view id, std::string_view area) {
  uint32_t crc = Crc32(id);
  crc = Crc32(UpperCase(area), crc);
  return LowerCase(HexText(~crc, 8));
}

}  // namespace

bool IsUsableMessageId(std::string_view id) {
  if (id.size() < 3 || id.size() > kMaxMessageId || id.front() != '<' || id.back() != '>')
    return false;
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) return false;
  }
  std::string_view inner = id.substr(1, id.size() - 2);
  // The last "@" splits, and each side needs at least one byte: "<@b>" and "<a@>" fail, "<a@b@c>"
  // passes.
  size_t at = inner.rfind('@');
  return at != std::string_view::npos && at > 0 && at + 1 < inner.size() &&
         std::none_of(inner.begin(), inner.end(), [](char c) { return c == '<' || c == '>'; });
}

std::string FirstMessageId(std::string_view value) {
  size_t open = value.find('<');
  if (open == std::string_view::npos) return {};
  size_t close = value.find('>', open);
  if (close == std::string_view::npos) return {};
  return std::string(value.substr(open, close - open + 1));
}

std::string LastMessageId(std::string_view value) {
  size_t close = value.rfind('>');
  if (close == std::string_view::npos) return {};
  size_t open = value.rfind('<', close);
  if (open == std::string_view::npos) return {};
  return std::string(value.substr(open, close - open + 1));
}

std::string UnfoldedHeaderValue(std::string_view header, std::string_view name) {
  std::string value;
  UnfoldedHeaderValues(header, {&name, 1}, {&value, 1});
  return value;
}

void UnfoldedHeaderValues(std::string_view header, std::span<const std::string_view> names,
                          std::span<std::string> values) {
  constexpr size_t kMost = 8;
  // Names past the shorter span or past the eighth are left alone; their values are not even
  // cleared.
  const size_t n = std::min({names.size(), values.size(), kMost});
  std::array<std::string, kMost> wanted;
  // Per name: 0 looking for its field, 1 in it, 2 done.
  std::array<int, kMost> state{};
  for (size_t i = 0; i < n; ++i) {
    wanted[i] = UpperCase(names[i]) + ":";
    values[i].clear();
  }
  // Compared in place: this runs over every header line of every article.
  auto starts_with = [](std::string_view line, std::string_view w) {
    if (line.size() < w.size()) return false;
    for (size_t i = 0; i < w.size(); ++i)
      if (UpperChar(line[i]) != w[i]) return false;
    return true;
  };
  size_t open = n;
  size_t pos = 0;
  while (pos < header.size() && open > 0) {
    size_t end = FindLineEnd(header, pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(pos, end - pos);
    pos = end + 1;
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    // Each line is offered to every unfinished name, so the line that closes one field can open
    // another in the same turn.
    for (size_t i = 0; i < n; ++i) {
      if (state[i] == 2) continue;
      if (line.empty()) {
        // An empty line ends the field, and no later one is taken.
        if (state[i] == 1) {
          state[i] = 2;
          --open;
        }
        continue;
      }
      if (continuation) {
        if (state[i] == 1) values[i] += " " + Trim(line);
        continue;
      }
      if (state[i] == 1) {
        state[i] = 2;  // the first such line is the one
        --open;
      } else if (starts_with(line, wanted[i])) {
        state[i] = 1;
        values[i] = Trim(line.substr(wanted[i].size()));
      }
    }
  }
}

std::string ParentMessageId(std::string_view header) {
  static constexpr std::string_view kFields[] = {"In-Reply-To", "References"};
  std::array<std::string, 2> values;
  UnfoldedHeaderValues(header, kFields, values);
  std::string parent = FirstMessageId(values[0]);
  if (parent.empty()) parent = LastMessageId(values[1]);
  return parent;
}

std::string MessageIdOfMsgid(std::string_view msgid) {
  std::string origin, serial;
  SplitMsgid(msgid, &origin, &serial);
  if (origin.empty()) return {};
  // An Internet message gated by another gateway: its own id.
  if (IsUsableMessageId(origin)) return origin;
  // Encode turns "_" into "=5F" and "@" into "=40", so behind the prefix the "_" before a serial
  // and the "@" before the domain are the only ones. MsgidOfMessageId relies on that to split.
  std::string id = std::string(kMsgidPrefix) + Encode(origin);
  if (!serial.empty()) id += "_" + Encode(serial);
  return id + "@" + std::string(kFtnIdDomain) + ">";
}

bool MsgidOfMessageId(std::string_view message_id, std::string* msgid) {
  std::string id = Trim(message_id);
  if (id.size() < kMsgidPrefix.size() + 2 || id.substr(0, kMsgidPrefix.size()) != kMsgidPrefix ||
      id.back() != '>')
    return false;
  size_t at = id.rfind('@');
  if (at == std::string::npos || at < kMsgidPrefix.size()) return false;
  std::string_view left =
      std::string_view(id).substr(kMsgidPrefix.size(), at - kMsgidPrefix.size());
  size_t sep = left.rfind('_');
  std::string origin, serial;
  if (!Decode(left.substr(0, sep), &origin) ||
      (sep != std::string_view::npos && !Decode(left.substr(sep + 1), &serial)) || origin.empty())
    return false;
  // What comes back must be one MSGID line.
  for (char c : origin + serial) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  *msgid = QuoteOrigin(origin);
  if (sep != std::string_view::npos) *msgid += " " + serial;
  return true;
}

DerivedMsgid MsgidOfInternetId(std::string_view message_id, std::string_view area,
                               std::string_view gateway_address) {
  DerivedMsgid d;
  std::string id = Trim(message_id);
  if (id.empty()) return d;
  // Tried first, so that a message coming home gets its FTN MSGID back, without area or CRC. When
  // this fails, d.msgid has not been written.
  if (MsgidOfMessageId(id, &d.msgid)) return d;
  // Blanks (0x20) pass here, unlike in IsUsableMessageId, because QuoteOrigin can quote them.
  bool fits = id.size() <= kMaxIdInMsgid;
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) fits = false;
  }
  if (fits) {
    d.msgid = QuoteOrigin(id) + " " + CrcText(id, area);
  } else {
    d.msgid = std::string(gateway_address) + " " + CrcText(id, area);
    d.needs_map = true;
  }
  return d;
}

FtnIds ReadFtnIds(std::string_view text) {
  FtnIds ids;
  size_t pos = 0;
  while (pos < text.size()) {
    // NUL ends a line too. The explicit length 3 is needed, as the literal would otherwise be
    // taken to stop at the NUL.
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] != '\x01') continue;
    line.remove_prefix(1);
    // 16 bytes cover the longest keyword, "RFC-MESSAGE-ID:" with 15. Only this copy is folded; the
    // value is cut from the line as it was written.
    std::string upper = UpperCase(line.substr(0, 16));
    auto value = [&](std::string_view keyword) { return Trim(line.substr(keyword.size())); };
    if (upper.starts_with("MSGID:") && ids.msgid.empty()) {
      ids.msgid = value("MSGID:");
    } else if (upper.starts_with("REPLY:") && ids.reply.empty()) {
      ids.reply = value("REPLY:");
    } else if (ids.rfc_message_id.empty() &&
               (upper.starts_with("RFC-MESSAGE-ID:") || upper.starts_with("RFCID:"))) {
      std::string id = value(upper.starts_with("RFCID:") ? "RFCID:" : kRfcIdKludge);
      // RFCID: may stand without the angle brackets.
      if (!id.empty() && id.front() != '<') id = "<" + id + ">";
      // An unusable id leaves the field empty, so a later kludge can still fill it.
      if (IsUsableMessageId(id)) ids.rfc_message_id = id;
    }
  }
  return ids;
}

namespace {

// Asks the map first, as a MSGID made of a gateway's address and a CRC does not hold the id. A
// null map or an unusable answer falls back to MessageIdOfMsgid. The last check drops an encoded
// id that has grown past kMaxMessageId, for one byte can become three.
std::string InternetIdOf(std::string_view msgid, const IdMap* map) {
  if (Trim(msgid).empty()) return {};
  std::string id = map != nullptr ? map->Find(msgid) : std::string();
  if (id.empty() || !IsUsableMessageId(id)) id = MessageIdOfMsgid(msgid);
  return IsUsableMessageId(id) ? id : std::string();
}

}  // namespace

InternetIds InternetIdsOf(const FtnIds& ids, const IdMap* map) {
  InternetIds out;
  out.message_id = ids.rfc_message_id;
  if (out.message_id.empty()) out.message_id = InternetIdOf(ids.msgid, map);
  out.parent_id = InternetIdOf(ids.reply, map);
  return out;
}

}  // namespace zk

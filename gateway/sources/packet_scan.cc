#include "gateway/sources/packet_scan.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/coding.h"
#include "common/dates.h"
#include "common/dupe_history.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/body_text.h"
#include "gateway/message/charsets.h"
#include "gateway/message/ftn_address.h"
#include "gateway/message/ftn_records.h"
#include "gateway/message/kludges.h"
#include "gateway/message/message_ids.h"
#include "gateway/sources/arcmail_unpack.h"
#include "gateway/sources/buffered_file.h"
#include "gateway/sources/delivery_record.h"
#include "gateway/sources/netmail_scan.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/writers/loop_checks.h"
#include "platform/file_system.h"

namespace zk {

namespace {

using Stored = StoredHeaderLayout;
using Packed = PackedHeaderLayout;

constexpr int32_t kPacketBuffer = 1024;
constexpr uint16_t kPackedMessageType = 2;
// Tries for a free stored-message number.
constexpr size_t kMaxRecipientLine = 250;
constexpr std::string_view kAreaPrefix = "AREA:";
constexpr std::string_view kBadExtension = ".bad";
// A kept netmail keeps at most this much of its text.
constexpr size_t kMaxKeptText = 1 << 20;
// Positions in a packet are 32-bit.
constexpr off_t kMaxPacketBytes = 0x7FFFFFFF;

void Log(PacketScanContext& context, char level, const std::string& text) {
  if (context.log) context.log(level, text);
}

std::string NameOf(std::string_view path) { return std::string(path.substr(DirPart(path).size())); }

// True when `path` itself (not what a link points to) is a regular file;
// *info gets its identity.
bool IsPlainFile(const std::string& path, platform::FileInfo* info) {
  return platform::StatLink(path, info) == platform::kDosOk && info->is_regular;
}

// True when the open descriptor is the file `info` describes, so that a
// name swapped for a link between the check and the open is noticed.
bool IsSameFile(int fd, const platform::FileInfo& info) {
  platform::FileInfo open;
  return fd >= 0 && platform::StatFd(fd, &open) == platform::kDosOk && open.device == info.device &&
         open.inode == info.inode;
}

// What the 58-byte header says.
struct PacketInfo {
  bool ours = false;   // addressed to GatewayAddress
  std::string origin;  // the sending system's address text
  uint16_t orig_point = 0;
  uint16_t dest_point = 0;
  std::string password;  // up to the first zero byte, at most 8
};

PacketInfo ReadPacketHeader(const GatewayConfig& config, ConstBytes h) {
  using P = PacketHeader;
  PacketInfo info;
  const auto gateway_zone = static_cast<uint16_t>(TextToNum(config.gateway_address));
  // Older packet writers put the zones only at 34 and 36.
  uint16_t dest_zone = GetU16LE(h, P::kDestZoneOffset);
  if (GetU16LE(h, P::kQDestZoneOffset) == gateway_zone) dest_zone = gateway_zone;
  info.dest_point = GetU16LE(h, P::kDestPointOffset);
  std::string dest = FormatFtnAddress(dest_zone, GetU16LE(h, P::kDestNetOffset),
                                      GetU16LE(h, P::kDestNodeOffset), info.dest_point);
  info.ours = dest == config.gateway_address;

  uint16_t orig_zone = GetU16LE(h, P::kOrigZoneOffset);
  if (orig_zone == 0) orig_zone = GetU16LE(h, P::kQOrigZoneOffset);
  if (orig_zone == 0) orig_zone = gateway_zone;
  info.orig_point = GetU16LE(h, P::kOrigPointOffset);
  info.origin = FormatFtnAddress(orig_zone, GetU16LE(h, P::kOrigNetOffset),
                                 GetU16LE(h, P::kOrigNodeOffset), info.orig_point);
  for (size_t i = 0; i < P::kPasswordSize && h[P::kPasswordOffset + i] != 0; ++i)
    info.password.push_back(static_cast<char>(h[P::kPasswordOffset + i]));
  return info;
}

// A downlink with a password accepts only packets that carry it; the
// downlink is the last one at the packet's origin address, as for the
// domain lookup.
bool PasswordAccepted(const DownlinkTable& downlinks, const PacketInfo& packet) {
  const DownlinkRecord* link = nullptr;
  for (int i = 1; i <= downlinks.count && i <= kMaxDownlinks; ++i) {
    if (downlinks[i].identity.link_address == packet.origin) link = &downlinks[i];
  }
  if (link == nullptr || link->password.empty()) return true;
  return UpperCase(link->password) == UpperCase(packet.password);
}

// The packet under its own name with the extension ".bad", or ".b00" to
// ".b99" when that is taken: never replacing a file, and never left where
// the next run would read it again.
bool RenameToBad(const std::string& path) {
  std::string name = NameOf(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string base = DirPart(path) + name;
  if (RenameFile(path, base + std::string(kBadExtension))) return true;
  for (int k = 0; k < 100; ++k) {
    if (RenameFile(path, base + ".b" + NumToText(k, 2))) return true;
  }
  return false;
}

// One packed message as it stands in the packet.
struct PackedMessage {
  std::array<uint8_t, Packed::kSize> fixed{};
  std::string to, from, subject;  // as read: the routers change the message
  int32_t text_start = 0;
};

enum class ReadResult { kMessage, kEnd, kDamaged };

// A name field: up to its NUL, CR or LF, which is passed over; the first
// kMaxPackedField characters are kept.  False at the end of the file.
bool ReadField(BufferedFile& source, std::string* text) {
  text->clear();
  char c = 0;
  while (source.ReadRecord(&c)) {
    if (c == '\0' || c == '\r' || c == '\n') return true;
    if (text->size() < kMaxPackedField) text->push_back(c);
  }
  return false;
}

// Reads the next packed message into the message: names, subject, date
// and the text (see kMaxPacketBody).  kEnd at the packet's end (the zero
// type word, or the end of the file where a message would start).
ReadResult ReadPacked(BufferedFile& source, GatewayMessage& message, PackedMessage* packed) {
  int32_t start = source.position();
  // The fixed part first, then the names byte by byte: a message shorter
  // than the 178 bytes of a full fixed part and names is just as valid at
  // the end of a packet, and a name longer than its FTS-0001 size must not
  // shift the text.
  int32_t got = 0;
  source.ReadBlock(packed->fixed.data(), static_cast<int32_t>(packed->fixed.size()), &got);
  if (got < 2) return ReadResult::kEnd;
  uint16_t type = GetU16LE(packed->fixed, Packed::kTypeOffset);
  if (type == 0) return ReadResult::kEnd;
  if (type != kPackedMessageType || got < static_cast<int32_t>(Packed::kSize))
    return ReadResult::kDamaged;
  source.SetPosition(start + static_cast<int32_t>(Packed::kSize), SeekOrigin::kStart);

  std::string date;
  for (size_t i = Packed::kDateOffset; i < Packed::kSize && date.size() < kMaxPackedDate; ++i) {
    char c = static_cast<char>(packed->fixed[i]);
    if (c == '\0' || c == '\r' || c == '\n') break;
    date.push_back(c);
  }
  message.date = date;
  if (!ReadField(source, &packed->to) || !ReadField(source, &packed->from) ||
      !ReadField(source, &packed->subject))
    return ReadResult::kDamaged;
  message.to_name = packed->to;
  message.from_name = packed->from;
  message.subject = packed->subject;

  packed->text_start = source.position();
  TextBuffer& body = message.body_buffer;
  std::array<char, kPacketTextBlock> block;
  bool ended = false;
  while (!ended) {
    int32_t block_start = source.position();
    int32_t count = 0;
    if (!source.ReadBlock(block.data(), static_cast<int32_t>(block.size()), &count)) break;
    std::string_view bytes(block.data(), static_cast<size_t>(count));
    size_t nul = bytes.find('\0');
    if (body.size() < kMaxPacketBody) body.Append(bytes.substr(0, nul));
    if (nul != std::string_view::npos) {
      source.SetPosition(block_start + static_cast<int32_t>(nul) + 1, SeekOrigin::kStart);
      ended = true;
    }
  }
  // A text cut off by the end of the file is not a whole message: the
  // packet was cut in transfer.
  return ended ? ReadResult::kMessage : ReadResult::kDamaged;
}

// The whole text of the message as it is in the packet (not only the part
// kept in the body); the reading position stays.
std::string OriginalText(BufferedFile& source, const PackedMessage& packed) {
  int32_t here = source.position();
  source.SetPosition(packed.text_start, SeekOrigin::kStart);
  std::string text;
  std::array<char, kPacketTextBlock> block;
  int32_t count = 0;
  while (source.ReadBlock(block.data(), static_cast<int32_t>(block.size()), &count)) {
    std::string_view bytes(block.data(), static_cast<size_t>(count));
    size_t nul = bytes.find('\0');
    text.append(bytes.substr(0, nul));
    // More than the netmail scan ever reads is not kept in memory.
    if (nul != std::string_view::npos || text.size() >= kMaxKeptText) break;
  }
  source.SetPosition(here, SeekOrigin::kStart);
  return text;
}

// The text with its leading recipient lines (the "TO:" and up to ten "CC:"
// lines that follow the kludges) replaced by lines for `recipients`: a
// "TO:" line for the first, "CC:" lines for the others.
std::string TextForRecipients(std::string_view text, const std::vector<std::string>& recipients) {
  std::string kept;
  size_t pos = 0;
  size_t cc = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) break;
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    std::string_view line = text.substr(pos, end - pos);
    if (line.starts_with('\x01')) {
      kept.append(text.substr(pos, next - pos));
    } else {
      std::string word, rest;
      SplitFirstWord(line.substr(0, kMaxRecipientLine), &word, &rest);
      word = UpperCase(word);
      if (word == "CC:" && cc < kCcRecipientCount) {
        ++cc;
      } else if (word != "TO:") {
        break;
      }
    }
    pos = next;
  }
  for (size_t i = 0; i < recipients.size(); ++i)
    kept += (i == 0 ? "TO: " : "CC: ") + recipients[i] + "\r";
  kept.append(text.substr(pos));
  return kept;
}

void PutName(std::array<uint8_t, Stored::kSize>& header, size_t offset, size_t max,
             std::string_view text) {
  text = text.substr(0, max);
  for (size_t i = 0; i < text.size(); ++i) header[offset + i] = static_cast<uint8_t>(text[i]);
}

// Writes a stored message (header, text, NUL) under the next free number
// of NetmailDir, lower-case "N.msg" as Linux tossers and mailers read it.
// Returns its path, or empty when none could be written.
std::string WriteStoredMessage(const GatewayConfig& config,
                               const std::array<uint8_t, Stored::kSize>& header,
                               const std::string& text) {
  if (Trim(config.netmail_dir).empty()) return {};
  std::string dir = AddBackslash(config.netmail_dir);
  if (!DirExists(dir)) return {};
  return WriteNumberedMessage(dir, header, text + '\0');
}

// The points the packet header added to the message's addresses, which
// a stored message carries only in kludges.
struct AddedPoints {
  uint16_t orig = 0;
  uint16_t dest = 0;
};

bool FromPacketOrigin(std::string_view origin, const PacketInfo& packet);

class PacketReader {
 public:
  PacketReader(PacketScanContext& context, BufferedFile& source, const PacketInfo& packet,
               ConstBytes packet_header, std::string name, DeliveryRecord& record)
      : packet_header_(packet_header.begin(), packet_header.end()),
        context_(context),
        config_(*context.config),
        downlinks_(*context.downlinks),
        message_(*context.message),
        source_(source),
        packet_(packet),
        name_(std::move(name)),
        record_(record) {}

  // Reads and hands off every message the record does not show finished.
  // damaged(): the messages ended in something that is not a packed
  // message; all_kept(): every netmail the routers did not finish is in
  // NetmailDir; unfinished(): the echomail that did not reach every
  // destination.
  void Run();
  bool damaged() const { return damaged_; }
  bool all_kept() const { return all_kept_; }
  int unfinished() const { return unfinished_; }
  // Echomail not gated: gated before, or back from a loop.
  int refused() const { return refused_; }

 private:
  // False (logged and counted) when the echomail has been gated before or
  // has been through the gateway already.
  bool Fresh(const PackedMessage& packed, const std::string& group, const std::string& origin,
             uint32_t unit, HistoryKey* key);
  // True when the message needs nothing more.
  bool HandOff(const PackedMessage& packed, const AddedPoints& added, uint32_t unit);
  bool KeepNetmail(const PackedMessage& packed, const AddedPoints& added,
                   const std::vector<std::string>& recipients);
  // Reads the kludges of the message just read (addresses, points, ids)
  // and keeps its text in raw_text_.
  AddedPoints Prepare(const PackedMessage& packed);
  // A part of split echomail, or of split netmail to the gateway: kept in
  // the split store (true: nothing more to do with it now), or, when it
  // completes its set, the joined message replaces it in message_ and
  // *packed (false, joined_ set).
  bool TakeSplitPart(PackedMessage* packed, uint32_t unit);
  bool JoinParts(const std::vector<std::string>& paths, PackedMessage* packed);

  std::vector<uint8_t> packet_header_;
  // The set joined into the message in flight, its size and the history
  // keys of its parts; joined_set_ empty when it is no joined message.
  std::string joined_set_;
  std::string joined_text_;  // as the parts came, kludges and all
  int joined_total_ = 0;
  std::vector<HistoryKey> part_keys_;

  PacketScanContext& context_;
  const GatewayConfig& config_;
  const DownlinkTable& downlinks_;
  GatewayMessage& message_;
  BufferedFile& source_;
  const PacketInfo& packet_;
  std::string name_;
  DeliveryRecord& record_;
  bool damaged_ = false;
  bool all_kept_ = true;
  int unfinished_ = 0;
  int refused_ = 0;
  // The text as it came, with its kludges, SEEN-BY and PATH lines.
  std::string raw_text_;
};

void PacketReader::Run() {
  // Messages are known by their place in the packet.
  for (uint32_t unit = 0;; ++unit) {
    message_.Clear();
    PackedMessage packed;
    ReadResult result = ReadPacked(source_, message_, &packed);
    // A message cut by a read error must not pass for the whole.
    if (result == ReadResult::kEnd || source_.read_error()) break;
    if (result == ReadResult::kDamaged) {
      damaged_ = true;
      break;
    }
    if (record_.Finished(unit)) continue;
    AddedPoints added = Prepare(packed);
    joined_set_.clear();
    if (!context_.split_dir.empty() && TakeSplitPart(&packed, unit)) {
      record_.MarkFinished(unit);
      continue;
    }
    if (!joined_set_.empty()) added = Prepare(packed);
    TextBuffer& body = message_.body_buffer;
    StripKludges(body);
    WrapLines(body);
    // StripKludges ended the text with CR; WrapLines left a blank there.
    if (!body.empty()) body.data()[body.size() - 1] = '\r';
    if (!HandOff(packed, added, unit)) continue;
    if (!joined_set_.empty()) {
      // Its parts are known as gated: one arriving again is a duplicate.
      DupeHistory* history = HistoryOf(context_);
      if (history != nullptr)
        for (const HistoryKey& k : part_keys_) history->Add(k, NowSeconds());
      SplitStore(context_.split_dir).Remove(joined_set_, joined_total_);
    }
    record_.MarkFinished(unit);
  }
}

AddedPoints PacketReader::Prepare(const PackedMessage& packed) {
  auto stored = PackedToStored(packed.fixed);
  ReadKludges(config_, downlinks_, stored, &message_);
  AddedPoints added;
  if (packet_.orig_point != 0 && message_.from_address.str().find('.') == std::string::npos) {
    message_.from_address = message_.from_address.str() + "." + NumToText(packet_.orig_point);
    added.orig = packet_.orig_point;
  }
  if (packet_.dest_point != 0 && message_.to_address.str().find('.') == std::string::npos) {
    message_.to_address = message_.to_address.str() + "." + NumToText(packet_.dest_point);
    added.dest = packet_.dest_point;
  }
  TextBuffer& body = message_.body_buffer;
  message_.ftn_charset = ChrsOfText(body.view());
  raw_text_.assign(body.view());
  message_.ftn_ids = ReadFtnIds(raw_text_);
  return added;
}

// The area of an echomail text (its first line "AREA:tag"), empty for
// netmail.
std::string AreaOf(std::string_view text) {
  std::string tag = UpperCase(
      text.substr(0, std::min(text.find_first_of(std::string_view("\r\n\0", 3)), kMaxPackedField)));
  if (!tag.starts_with(kAreaPrefix)) return {};
  return Trim(tag.substr(kAreaPrefix.size())).substr(0, kMaxPackedField);
}

bool PacketReader::TakeSplitPart(PackedMessage* packed, uint32_t unit) {
  SplitMark mark;
  if (!ReadSplitMark(raw_text_, &mark) || mark.total < 2) return false;
  std::string area = AreaOf(raw_text_);
  std::string group = LowerCase(area);
  // Only echomail the gateway gates and netmail for the gateway itself,
  // from the packet's own system: the rest goes on as it came.
  bool echo = !area.empty();
  if (echo ? context_.news == nullptr || FindNewsGroup(*context_.news, group) == 0
           : message_.to_address.str() != config_.gateway_address)
    return false;
  if (!FromPacketOrigin(message_.from_address.str(), packet_)) return false;
  SplitStore store(context_.split_dir);
  std::string set = SplitStore::SetName(packet_.origin, packed->from, area, mark.id);
  if (store.Released(set)) return false;
  if (echo) {
    // Loops and duplicates are refused by the hand-off as they are.
    if (TrailPassedGateway(config_, ReadEchoTrail(raw_text_))) return false;
    DupeHistory* history = HistoryOf(context_);
    HistoryKey key = FtnKey(group, message_.ftn_ids.msgid, packed->from, packed->to,
                            packed->subject, message_.date, raw_text_);
    if (history != nullptr && history->Contains(key) && !record_.Touched(unit)) return false;
  }

  std::string what =
      "[Scan] Part " + std::to_string(mark.part) + "/" + std::to_string(mark.total) + " of split " +
      (echo ? "echomail " + mark.id + " in " + group : "netmail " + mark.id + " for " + packed->to);
  // The part as a packet of its own: the header it came with, the message
  // as it came, the end.
  std::string bytes(packet_header_.begin(), packet_header_.end());
  bytes.append(reinterpret_cast<const char*>(packed->fixed.data()), packed->fixed.size());
  for (const std::string* f : {&packed->to, &packed->from, &packed->subject}) {
    bytes += *f;
    bytes.push_back('\0');
  }
  bytes += OriginalText(source_, *packed);
  bytes.append(std::string_view("\0\0\0", 3));
  if (!store.Keep(set, mark.part, bytes)) {
    Log(context_, '!', what + " cannot be kept in " + store.dir() + ", gated alone");
    return false;
  }
  std::vector<std::string> paths;
  if (!store.Parts(set, mark.total, &paths)) {
    Log(context_, '-', what + " kept until its set is complete");
    return true;
  }
  if (!JoinParts(paths, packed)) {
    Log(context_, '-',
        what + ": the set cannot be joined within the size limit, its parts are gated alone");
    store.Release(set, AddBackslash(config_.arcmail_inbound));
    return true;
  }
  Log(context_, '-',
      what + " completes its set: the " + std::to_string(mark.total) +
          " parts are gated as one message");
  joined_set_ = set;
  joined_total_ = mark.total;
  return false;
}

bool PacketReader::JoinParts(const std::vector<std::string>& paths, PackedMessage* packed) {
  std::string joined;
  PackedMessage first;
  part_keys_.clear();
  for (size_t i = 0; i < paths.size(); ++i) {
    BufferedFile part;
    if (!part.Open(paths[i])) return false;
    part.SetPosition(static_cast<int32_t>(PacketHeader::kSize), SeekOrigin::kStart);
    message_.Clear();
    PackedMessage p;
    if (ReadPacked(part, message_, &p) != ReadResult::kMessage) return false;
    std::string text = OriginalText(part, p);
    part.Close();
    std::string area = AreaOf(text);
    if (!area.empty())
      part_keys_.push_back(
          FtnKey(LowerCase(area), FindMsgid(text), p.from, p.to, p.subject, message_.date, text));
    if (i == 0) {
      first = p;
    } else if (!area.empty()) {
      // Only the first part names the area.
      size_t end = text.find_first_of("\r\n");
      text.erase(0, end == std::string::npos ? text.size() : end + 1);
    }
    joined += text;
    if (joined.size() > kMaxPacketBody) return false;
  }
  // The message in flight becomes the first part with the whole text.
  message_.Clear();
  BufferedFile part;
  if (!part.Open(paths[0])) return false;
  part.SetPosition(static_cast<int32_t>(PacketHeader::kSize), SeekOrigin::kStart);
  ReadPacked(part, message_, packed);
  part.Close();
  message_.body_buffer.Assign(joined);
  joined_text_ = std::move(joined);
  return true;
}

// True when a message's origin is the packet's own origin or, for a packet
// from a node, one of its points: only the packet header is vouched for by
// the password, so only its system may speak for a configured one.
bool FromPacketOrigin(std::string_view origin, const PacketInfo& packet) {
  if (origin == packet.origin) return true;
  FtnAddress message, sender;
  if (packet.orig_point != 0 || !ParseFtnAddress(origin, &message) ||
      !ParseFtnAddress(packet.origin, &sender))
    return false;
  return message.zone == sender.zone && message.net == sender.net && message.node == sender.node;
}

bool PacketReader::HandOff(const PackedMessage& packed, const AddedPoints& added, uint32_t unit) {
  GatewayMessage& m = message_;
  std::string origin = m.from_address.str();
  std::string domain;
  if (FromPacketOrigin(origin, packet_)) {
    domain = DomainOfFtnAddress(config_, downlinks_, origin, true);
  } else {
    // Another system's message: whatever it claims, it is answered as
    // from an unknown site, and the answer goes to the packet's sender.
    Log(context_, '!',
        "[Scan] Packet scan, message from " + origin + " in packet " + name_ + " from " +
            packet_.origin + ", origin not the packet's");
    domain = "fido%" + packet_.origin + std::string(kUnknownSiteMarker);
  }
  m.from_address = UserToLocalPart(m.from_name, domain);
  std::string_view text = m.body_buffer.view();
  std::string tag = UpperCase(
      text.substr(0, std::min(text.find_first_of(std::string_view("\r\n\0", 3)), kMaxPackedField)));
  bool echomail = tag.starts_with(kAreaPrefix);
  std::string area = Trim(tag.substr(echomail ? kAreaPrefix.size() : 0)).substr(0, kMaxPackedField);

  // Judged by the domain, not the sender address: a long user name can cut
  // the marker off the end of that.
  if (domain.find(kUnknownSiteMarker) != std::string::npos) {
    Log(context_, '!', "[Scan] Packet scan, unknown site " + origin);
    std::string status;
    std::string_view notice;
    if (echomail) {
      StripEchoLines(m.body_buffer);
      m.to_address = area;
      status = "rnews " + m.to_address.str();
      notice = kNoNewsTemplate;
    } else {
      status = m.to_name.str();
      notice = kNoAccessTemplate;
    }
    if (context_.send_notice) context_.send_notice(m, notice, status + ": access denied");
    return true;
  }

  if (!echomail) {
    m.to_address = AddressFromHeader(config_, downlinks_, m.to_name);
    std::vector<std::string> undelivered;
    bool routed = CollectCcRecipients(config_, downlinks_, m) ? context_.distribute(m, &undelivered)
                                                              : context_.route(m);
    if (!routed) return KeepNetmail(packed, added, {});
    if (!undelivered.empty()) return KeepNetmail(packed, added, undelivered);
    return true;
  }

  std::string group = LowerCase(area);
  int number = context_.news != nullptr ? FindNewsGroup(*context_.news, group) : 0;
  if (number == 0 || !context_.route_article) return true;
  HistoryKey key;
  if (!Fresh(packed, group, origin, unit, &key)) return true;
  std::string organization = StripEchoLines(m.body_buffer);
  // Counted once, in the run that first took it.
  if (context_.count_news && !record_.Touched(unit))
    context_.count_news(origin, m.header_length(), m.body_length());
  CrosspostTable crosspost{};
  ArticleDestinations done = record_.Delivered(unit, 1);
  bool complete = record_.Routed(unit, 1, done, [&] {
    return context_.route_article(m, group, number, 1, crosspost, origin, organization, &done);
  });
  record_.MarkDelivered(unit, 1, done);
  if (!complete) ++unfinished_;
  // Only what was delivered: a kept packet is read again.
  DupeHistory* history = HistoryOf(context_);
  if (complete && history != nullptr) {
    history->Add(key, NowSeconds());
    // Under its Message-ID too: a copy another gateway gated to Usenet is
    // not gated back.
    HistoryKey id_key;
    if (MessageIdKey(InternetIdsOf(m.ftn_ids, nullptr).message_id, &id_key))
      history->Add(id_key, NowSeconds());
  }
  return complete;
}

bool PacketReader::Fresh(const PackedMessage& packed, const std::string& group,
                         const std::string& origin, uint32_t unit, HistoryKey* key) {
  message_.echo_trail = ReadEchoTrail(raw_text_);
  std::string msgid = FindMsgid(raw_text_);
  *key = FtnKey(group, msgid, packed.from, packed.to, packed.subject, message_.date, raw_text_);
  // Part of it went out in an earlier run: the history does not know it
  // yet, and the rest is due.
  if (record_.Touched(unit)) return true;
  std::string what = "Echomail " + (msgid.empty() ? std::string("without MSGID") : msgid) + " in " +
                     group + " from " + origin;
  if (TrailPassedGateway(config_, message_.echo_trail)) {
    Log(context_, '^', "[Scan] " + what + " has been through the gateway (PATH), not gated");
    ++refused_;
    return false;
  }
  DupeHistory* history = HistoryOf(context_);
  // An Internet article gated to FTN, back by another gateway, is known
  // by its Message-ID.
  HistoryKey id_key;
  bool known_id = history != nullptr &&
                  MessageIdKey(InternetIdsOf(message_.ftn_ids, nullptr).message_id, &id_key) &&
                  history->Contains(id_key);
  if (history != nullptr && (history->Contains(*key) || known_id)) {
    Log(context_, '^', "[Scan] " + what + " gated before, not gated again");
    ++refused_;
    return false;
  }
  return true;
}

// The message as a stored netmail for the netmail scan of the next run:
// the packed header in stored form (not sent), the names, and the text as
// it came, with the points the packet header gave in kludges.  With
// `recipients`, only for those.  False when it could not be written.
bool PacketReader::KeepNetmail(const PackedMessage& packed, const AddedPoints& added,
                               const std::vector<std::string>& recipients) {
  auto header = PackedToStored(packed.fixed);
  // Neither sent nor a file attach: a remote system's subject must never
  // be taken for a list of local files by the netmail scan.
  PutU16LE(header, Stored::kAttributeOffset,
           static_cast<uint16_t>(GetU16LE(header, Stored::kAttributeOffset) &
                                 ~(kAttrSent | kAttrFileAttach)));
  PutName(header, Stored::kFromNameOffset, kFtnNameMax, packed.from);
  PutName(header, Stored::kToNameOffset, kFtnNameMax, recipients.empty() ? packed.to : "UUCP");
  PutName(header, Stored::kSubjectOffset, kFtnSubjectMax, packed.subject);
  std::string text;
  if (added.dest != 0) text += "\x01TOPT " + NumToText(added.dest) + "\r";
  if (added.orig != 0)
    text +=
        "\x01"
        "FMPT " +
        NumToText(added.orig) + "\r";
  // A joined message is in no single packet.
  std::string original = joined_set_.empty() ? OriginalText(source_, packed) : joined_text_;
  // Its FLAGS words (KFS, TFS, LOK) were the remote system's; in a stored
  // message here they would act on local files or lock the message.
  for (size_t at = original.find('\x01'); at != std::string::npos;
       at = original.find('\x01', at + 1)) {
    if (UpperCase(original.substr(at + 1, 5)) == "FLAGS") original.insert(at + 1, "X");
  }
  text += recipients.empty() ? original : TextForRecipients(original, recipients);

  std::string who = recipients.empty() ? std::string() : " for " + RecipientText(recipients);
  std::string path = WriteStoredMessage(config_, header, text);
  if (path.empty()) {
    all_kept_ = false;
    Log(context_, '!',
        "[Scan] Cannot keep undelivered netmail of packet " + name_ + who + ", packet kept");
    return false;
  }
  if (context_.mailer_rescan_needed != nullptr) *context_.mailer_rescan_needed = true;
  Log(context_, '!', "[Scan] Undelivered netmail of packet " + name_ + who + " kept as " + path);
  return true;
}

void ScanPacket(PacketScanContext& context, const std::string& path) {
  const GatewayConfig& config = *context.config;
  std::string name = NameOf(path);
  platform::FileInfo info;
  // Packets come from remote systems, also out of bundles: only a regular
  // file directly here counts, never what a link points to.
  if (!IsPlainFile(path, &info)) return;
  // The reader keeps 32-bit positions; a packet that large is no mail.
  if (info.size > kMaxPacketBytes) {
    Log(context, '!', "[Scan] Packet " + name + " is larger than 2 GiB, left alone");
    return;
  }
  BufferedFile source;
  source.SetCapacity(kPacketBuffer);
  if (!source.Open(path)) return;
  if (!IsSameFile(source.handle(), info)) return;
  std::array<uint8_t, PacketHeader::kSize> header{};
  int32_t got = 0;
  source.ReadBlock(header.data(), static_cast<int32_t>(header.size()), &got);
  if (got != static_cast<int32_t>(header.size())) return;
  PacketInfo packet = ReadPacketHeader(config, header);
  if (!packet.ours) return;

  if (!PasswordAccepted(*context.downlinks, packet)) {
    source.Close();
    Log(context, '!', "[Scan] Bad password on packet " + name + " from " + packet.origin);
    if (!RenameToBad(path)) Log(context, '!', "[Scan] Cannot rename " + name + " to .bad");
    return;
  }

  DeliveryRecord record;
  record.Open(context.record_dir, path, InputIdentity::Of(info));
  if (record.resumed()) Log(context, '-', "[Scan] Packet " + name + " continued where it was left");
  PacketReader reader(context, source, packet, header, name, record);
  reader.Run();
  FlushHistory(context);
  bool read_whole = !source.read_error();
  source.Close();
  if (reader.refused() > 0)
    Log(context, '-',
        "[Scan] Packet " + name + ": " + std::to_string(reader.refused()) +
            " duplicate or looped echomail not gated");
  if (record.write_failed())
    Log(context, '!', "[Scan] Cannot write the delivery record " + record.path());
  if (!read_whole) {
    Log(context, '!', "[Scan] Cannot read packet " + name + ", kept");
  } else if (reader.damaged()) {
    Log(context, '!', "[Scan] Damaged packet " + name + " from " + packet.origin);
    if (!RenameToBad(path)) Log(context, '!', "[Scan] Cannot rename " + name + " to .bad");
    // A packet set aside is not read again under this name.
    record.Remove();
  } else if (reader.unfinished() > 0) {
    Log(context, '!',
        "[Scan] Packet " + name + " kept: " + std::to_string(reader.unfinished()) +
            " articles not delivered everywhere");
  } else if (reader.all_kept()) {
    record.MarkComplete();
    if (DeleteFile(path))
      record.Remove();
    else
      Log(context, '!', "[Scan] Cannot delete packet " + name);
  }
}

}  // namespace

bool ScanPackets(PacketScanContext& context) {
  const GatewayConfig& config = *context.config;
  // Without the directory the searches would look into the gateway's own.
  if (!Trim(config.arcmail_inbound).empty()) {
    std::string inbound = AddBackslash(config.arcmail_inbound);
    if (!config.no_direct_news) UnpackArcmailBundles(context, inbound);
    if (!context.split_dir.empty()) {
      int32_t days = kDefaultExpireDays;
      LoadHistorySettings(context.record_dir, &days, nullptr);
      SplitStore(context.split_dir)
          .ReleaseExpired(inbound, static_cast<int32_t>(std::time(nullptr)), kSplitWaitDays * 86400,
                          days * 86400, [&context](char level, std::string_view text) {
                            Log(context, level, std::string(text));
                          });
    }
    for (const std::string& path : FindFiles(inbound + "*.PKT")) {
      if (context.check_abort && context.check_abort()) break;
      ScanPacket(context, path);
    }
  }
  ReleaseJamPool(context);
  return true;
}

}  // namespace zk

#include "gateway/sources/jam_scan.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "common/bits.h"
#include "common/dates.h"
#include "common/dupe_history.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/body_text.h"
#include "gateway/message/charsets.h"
#include "gateway/message/fts_dates.h"
#include "gateway/message/message_ids.h"
#include "gateway/sources/delivery_record.h"
#include "gateway/sources/netmail_scan.h"

namespace zk {
namespace {

// The charset a CHRS kludge among the FTSKLUDGE subfields of the current
// message names (where JAM editors put it); empty when none does.
std::string ChrsOfSubfields(JamBase& base, uint32_t limit) {
  std::string lines;
  uint32_t position = 1;
  while (base.FindSubfield(kJamFtsKludge, position, limit)) {
    const JamSubfield& f = base.found_subfield();
    lines +=
        "\x01" + std::string(reinterpret_cast<const char*>(f.data.data()), f.data.size()) + "\r";
    position = static_cast<uint32_t>(f.data.data() - base.subfield_buffer().data()) + f.length + 1;
  }
  return ChrsOfText(lines);
}

// The id kludges of the current message: the MSGID and REPLY subfields,
// the kept Message-ID among the FTSKLUDGE subfields; kludge lines of the
// text stand in for missing subfields.
FtnIds IdsOfJamMessage(JamBase& base, uint32_t limit, std::string_view text) {
  std::string lines;
  uint32_t position = 1;
  while (base.FindSubfield(kJamFtsKludge, position, limit)) {
    const JamSubfield& f = base.found_subfield();
    lines +=
        "\x01" + std::string(reinterpret_cast<const char*>(f.data.data()), f.data.size()) + "\r";
    position = static_cast<uint32_t>(f.data.data() - base.subfield_buffer().data()) + f.length + 1;
  }
  FtnIds ids = ReadFtnIds(lines);
  FtnIds in_text = ReadFtnIds(text);
  std::string msgid = base.SubfieldText(kJamMsgId, limit);
  std::string reply = base.SubfieldText(kJamReplyId, limit);
  ids.msgid = !msgid.empty() ? Trim(msgid) : in_text.msgid;
  ids.reply = !reply.empty() ? Trim(reply) : in_text.reply;
  if (ids.rfc_message_id.empty()) ids.rfc_message_id = in_text.rfc_message_id;
  return ids;
}

// ".jlr" is read in groups of this many records.
constexpr size_t kLastReadGroup = 20;
// Groups of the newsgroup list shown per progress step.
constexpr size_t kNewsListBlock = 10;
// Where a "TO:" line may begin, and how much of it is the address.
constexpr int32_t kToLineWindow = 50;
constexpr size_t kToLineMax = 100;

void Log(JamScanContext& context, char level, std::string_view text) {
  if (context.log) context.log(level, text);
}

// Reads the next group of ".jlr" records at the current position; a read
// that fails sets *failed (when given) and gives no records.
std::vector<JamLastRead> ReadLastReadGroup(JamBase& base, bool* failed = nullptr) {
  std::array<uint8_t, kLastReadGroup * JamLastRead::kSize> image{};
  int64_t got = base.ReadHandle(base.last_read(), image.data(), image.size());
  if (got < 0 && failed != nullptr) *failed = true;
  std::vector<JamLastRead> group;
  for (int64_t k = 0; got > 0 && (k + 1) * static_cast<int64_t>(JamLastRead::kSize) <= got; ++k)
    group.push_back(
        JamLastRead::Decode(ConstBytes(image.data() + k * JamLastRead::kSize, JamLastRead::kSize)));
  return group;
}

uint32_t FindLastRead(JamBase& base, uint32_t crc) {
  uint32_t last_read = 0;
  if (base.SeekHandle(base.last_read(), SeekOrigin::kStart, 0) != 0) return 0;
  for (;;) {
    std::vector<JamLastRead> group = ReadLastReadGroup(base);
    if (group.empty()) break;
    auto hit = std::find_if(group.begin(), group.end(), [crc](const JamLastRead& r) {
      return r.user_crc == crc && r.high_read != 0;
    });
    if (hit != group.end()) {
      last_read = hit->high_read;
      break;
    }
    if (group.size() < kLastReadGroup) break;
  }
  base.SeekHandle(base.last_read(), SeekOrigin::kStart, 0);
  return last_read;
}

// Sets the domain's record(s) to j, or appends one.  False when the mark
// could not be written (the messages since the old one come again).
// REQUIRES locked.
[[nodiscard]] bool WriteLastRead(JamBase& base, uint32_t crc, uint32_t j) {
  if (base.SeekHandle(base.last_read(), SeekOrigin::kStart, 0) != 0) return false;
  int64_t group_start = 0;
  for (;;) {
    bool failed = false;
    std::vector<JamLastRead> group = ReadLastReadGroup(base, &failed);
    // The domain's record may lie beyond what could not be read: a second
    // one must not be added.
    if (failed) return false;
    if (group.empty()) break;
    bool matched = false;
    for (size_t k = 0; k < group.size(); ++k) {
      JamLastRead& r = group[k];
      if (r.user_crc != crc) continue;
      r.last_read = r.high_read = j;
      // Only one record per domain: later copies are given up.
      if (matched) r.user_crc = r.user_id = JamLastRead::kFree;
      matched = true;
      auto image = r.Encode();
      int64_t at = group_start + static_cast<int64_t>(k * JamLastRead::kSize);
      if (base.SeekHandle(base.last_read(), SeekOrigin::kStart, at) != at ||
          base.WriteHandle(base.last_read(), image.data(), image.size()) !=
              static_cast<int64_t>(image.size()))
        return false;
    }
    if (matched) return true;
    group_start += group.size() * JamLastRead::kSize;
    if (group.size() < kLastReadGroup) break;
  }
  JamLastRead record;
  record.user_crc = record.user_id = crc;
  record.last_read = record.high_read = j;
  auto image = record.Encode();
  // At a record boundary, past any cut record at the end: only whole
  // records starting at 0 are ever read.
  int64_t size = base.SeekHandle(base.last_read(), SeekOrigin::kEnd, 0);
  if (size < 0) return false;
  int64_t at = (size + JamLastRead::kSize - 1) / JamLastRead::kSize * JamLastRead::kSize;
  if (base.SeekHandle(base.last_read(), SeekOrigin::kStart, at) != at) return false;
  return base.WriteHandle(base.last_read(), image.data(), image.size()) ==
         static_cast<int64_t>(image.size());
}

int64_t IndexCount(JamBase& base) {
  int64_t size = base.SeekHandle(base.index(), SeekOrigin::kEnd, 0);
  return size < 0 ? 0 : size / static_cast<int64_t>(JamIndexEntry::kSize);
}

bool HasJamSignature(const JamMessageHeader& header) {
  return std::equal(header.signature.begin(), header.signature.end(), kJamSignature.begin());
}

// The smallest header offset above `after` that ".jdx" gives for a
// number from `first` on, leaving out the places already found damaged;
// -1 when there is none.  Past a damaged header the chain of headers is
// lost, the index still knows where the next ones lie.
int64_t NextIndexedHeader(JamBase& base, uint32_t first, int64_t after,
                          const std::vector<int64_t>& damaged) {
  uint32_t base_number = std::max<uint32_t>(1, base.fixed_header().base_number);
  int64_t at = (static_cast<int64_t>(std::max(first, base_number)) - base_number) *
               static_cast<int64_t>(JamIndexEntry::kSize);
  if (base.SeekHandle(base.index(), SeekOrigin::kStart, at) != at) return -1;
  std::array<uint8_t, 256 * JamIndexEntry::kSize> block{};
  int64_t best = -1;
  for (;;) {
    int64_t got = base.ReadHandle(base.index(), block.data(), block.size());
    if (got <= 0) break;
    for (int64_t k = 0; (k + 1) * static_cast<int64_t>(JamIndexEntry::kSize) <= got; ++k) {
      JamIndexEntry e = JamIndexEntry::Decode(
          ConstBytes(block.data() + k * JamIndexEntry::kSize, JamIndexEntry::kSize));
      int64_t offset = e.header_offset;
      if (e.header_offset == kJamNoMessage || offset <= after || (best >= 0 && offset >= best) ||
          std::find(damaged.begin(), damaged.end(), offset) != damaged.end())
        continue;
      best = offset;
    }
    if (got < static_cast<int64_t>(block.size())) break;
  }
  return best;
}

// True when the subfields of a block read whole end exactly at its end: a
// subfield that claims more than its block holds is damage.
bool SubfieldsFit(ConstBytes block) {
  uint64_t at = 0;
  while (at + kJamSubfieldHeaderSize <= block.size())
    at += kJamSubfieldHeaderSize + GetU32LE(block, at + 4);
  return at == block.size();
}

// Removes a "TO:" line within the first bytes of the text; when the
// receiver is "UUCP" (or, for mail, the line continues the receiver's
// name) its address becomes the recipient.
void TakeToLine(JamScanContext& context, GatewayMessage& message, bool news_mode) {
  TextBuffer& body = message.body_buffer;
  std::string_view text = body.view();
  int32_t window = static_cast<int32_t>(std::min<size_t>(text.size(), kToLineWindow));
  int32_t p = FindInBuffer("TO:", text, 1, window);
  if (p < 1 || p + 2 > kToLineWindow) return;
  size_t start = static_cast<size_t>(p - 1);
  size_t value = start + 3;
  size_t end = value;
  while (end < text.size() && end < start + kToLineMax && text[end] != '\0' && text[end] != '\r' &&
         text[end] != '\n')
    ++end;
  std::string t = Trim(text.substr(value, end - value));
  std::string to_upper = UpperCase(message.to_name.str());
  std::string t_upper = UpperCase(t);
  if (to_upper == "UUCP" ||
      (!news_mode && message.to_name.size() < t.size() && t_upper.starts_with(to_upper))) {
    t = AddressFromHeader(*context.config, *context.downlinks, t);
    message.to_name = t;
    message.to_address = t;
  }
  size_t line_end = start;
  while (line_end < text.size() && text[line_end] != '\0' && text[line_end] != '\r' &&
         text[line_end] != '\n')
    ++line_end;
  if (line_end < text.size()) {
    if (text[line_end] == '\r' && line_end + 1 < text.size() && text[line_end + 1] == '\n')
      ++line_end;
    ++line_end;
  }
  std::string rest = std::string(text.substr(0, start)) + std::string(text.substr(line_end));
  if (!rest.empty() && rest[0] == '\r') rest.erase(0, 1);
  body.Assign(rest);
}

// The enclosed files of a mail, refused entries removed.
std::string EnclosedFiles(JamScanContext& context, JamBase& base, uint32_t limit) {
  std::string a = base.SubfieldText(kJamEnclosedFileWildcard, limit);
  if (a.empty())
    a = base.SubfieldText(kJamEnclosedFile, limit);
  else if (DirExists(a))
    a = AddBackslash(a) + "*.*";
  return GateAttachmentList(*context.config, context.log, a.substr(0, kAttachmentsMax));
}

// Marks the message whose header starts at header_start sent (and, for
// mail with DeleteSentJamMail, deleted).
void MarkSent(JamScanContext& context, JamBase& base, int64_t header_start, bool news_mode) {
  // The writer's cached base may be this one: its fixed part must be on
  // disk before ours is read and written back.
  ReleaseJamPool(context);
  bool delete_sent = context.config->delete_sent_jam_mail != 0 && !news_mode;
  uint32_t number = base.message_header().message_number;
  if (!LockBaseRetrying(base)) {
    Log(context, '!', "[Scan] Cannot lock JAM " + base.path());
    return;
  }
  // The header as it is now, under the lock: the BBS may have changed it
  // (read it, deleted it) while the message was routed.
  JamMessageHeader& h = base.message_header();
  if (base.SeekHandle(base.headers(), SeekOrigin::kStart, header_start) != header_start ||
      !base.ReadMessageHeader() ||
      std::string_view(reinterpret_cast<const char*>(h.signature.data()), 4) !=
          std::string_view("JAM\0", 4) ||
      h.message_number != number) {
    Log(context, '!',
        "[Scan] JAM message " + std::to_string(number) + " of " + base.path() +
            " changed meanwhile, not marked sent");
    base.UnlockBase(false);
    return;
  }
  h.attribute |= kJamSent;
  if (delete_sent) {
    if (!(h.attribute & kJamDeleted) && base.fixed_header().active_messages > 0)
      --base.fixed_header().active_messages;
    h.attribute |= kJamDeleted;
    h.text_length = 0;
  }
  auto image = h.Encode();
  bool written =
      base.SeekHandle(base.headers(), SeekOrigin::kStart, header_start) == header_start &&
      base.WriteHandle(base.headers(), image.data(), image.size()) ==
          static_cast<int64_t>(image.size());
  // A deleted message has no index entry, as JAM readers expect; only
  // the entry that points at this header is given up.
  if (written && delete_sent && base.ReadIndex(number) &&
      base.index_entry().header_offset == header_start) {
    base.index_entry() = JamIndexEntry{kJamNoCrc, kJamNoMessage};
    base.WriteIndex(number);
  }
  // The fixed part goes back (its modification counter moved on) whenever
  // the sysop has sent mail deleted, news or not.
  bool write_header = context.config->delete_sent_jam_mail != 0;
  if (!base.UnlockBase(write_header)) base.UnlockBase(false);
}

// True for a message the scan gates: read whole, written here, neither
// deleted nor sent yet, and without a password.
bool IsForGating(const JamMessageHeader& header, bool complete) {
  return complete && (header.attribute & kJamLocal) &&
         !(header.attribute & (kJamDeleted | kJamSent)) && header.password_crc == kJamNoCrc;
}

// What the subfields of a header gave: `complete` when all of them were
// read, `limit` the bytes of the subfield buffer that hold them.
struct SubfieldsRead {
  bool complete = false;
  uint32_t limit = 0;
};

// One ScanJamArea call: the base, the mark the scan starts from and moves
// on, and what the messages taken so far left for the next run.
class JamAreaScan {
 public:
  JamAreaScan(JamScanContext& context, std::string_view base_path, std::string_view domain,
              std::string_view group_name, int group_index)
      : context_(context),
        config_(*context.config),
        message_(*context.message),
        base_path_(base_path),
        domain_(domain),
        group_name_(group_name),
        group_index_(group_index),
        news_mode_(!group_name.empty()) {}

  int32_t Run();

 private:
  // The base open for reading, its ".jlr" created when missing.
  bool OpenBase();
  // Moves the mark to the first indexed message from the last-read one
  // on; the header offset of that message.
  uint32_t FindFirstHeader();
  // Every header from `offset` along the chain, past damaged ones.
  void ScanHeaders(uint32_t offset);
  // The offset behind the header just read; std::nullopt (logged) when
  // it is damaged.
  std::optional<int64_t> CheckHeader(const JamMessageHeader& header, int64_t header_start);
  // std::nullopt (logged) when the subfields are damaged.
  std::optional<SubfieldsRead> ReadSubfields(const JamMessageHeader& header);
  void TakeMessage(const JamMessageHeader& header, int64_t header_start, uint32_t limit);
  bool ReadText(const JamMessageHeader& header);
  void ReadHeaderFields(const JamMessageHeader& header, uint32_t limit);
  void ConvertText(uint32_t limit);
  bool RouteAndRecordArticle(const JamMessageHeader& header, const HistoryKey& key);
  bool RouteToRecipients(const JamMessageHeader& header, uint32_t limit);
  void FinishMessage(const JamMessageHeader& header, int64_t header_start, bool routed);
  // The message stays for the next run: the mark is kept below it.
  void Keep(uint32_t number) {
    if (first_refused_ == 0 || number < first_refused_) first_refused_ = number;
  }
  void FinishRecord();
  void StoreLastRead();

  JamScanContext& context_;
  const GatewayConfig& config_;
  GatewayMessage& message_;
  std::string_view base_path_;
  std::string_view domain_;
  std::string_view group_name_;
  int group_index_;
  bool news_mode_;

  int32_t count_ = 0;
  std::vector<uint8_t> subfields_;
  std::unique_ptr<JamBase> base_;
  uint32_t crc_ = 0;
  uint32_t last_read_ = 0;
  // The mark: the highest message number seen.
  uint32_t j_ = 0;
  // A mail the router refused, a message whose text could not be read,
  // and an article that missed a destination keep the mark below them;
  // the record tells the next run where such an article already went.
  uint32_t first_refused_ = 0;
  DeliveryRecord record_;
};

bool JamAreaScan::OpenBase() {
  subfields_.resize(kJamScanSubfieldBuffer);
  base_ = std::make_unique<JamBase>(base_path_, Bytes(subfields_.data(), subfields_.size()));
  std::string jlr = base_->FileName(kJamLastReadExt);
  if (!FileExists(jlr)) CreateEmptyFile(jlr);
  return OpenBaseRetrying(*base_, false);
}

uint32_t JamAreaScan::FindFirstHeader() {
  crc_ = JamNameCrc(domain_);
  last_read_ = context_.force ? 0 : FindLastRead(*base_, crc_);
  uint32_t base_number = std::max<uint32_t>(1, base_->fixed_header().base_number);
  j_ = std::max({uint32_t{1}, last_read_, base_number});
  if (context_.debug) {
    Log(context_, '&', "[Scan] Base msgnum    = " + std::to_string(base_number));
    Log(context_, '&', "[Scan] Number indexes = " + std::to_string(IndexCount(*base_)));
    Log(context_, '&', "[Scan] Last read ptr  = " + std::to_string(last_read_));
    Log(context_, '&', "[Scan] Searching from = " + std::to_string(j_));
  }

  base_->index_entry().header_offset = kJamNoMessage;
  while (base_->ReadIndex(j_) && base_->index_entry().header_offset == kJamNoMessage) ++j_;
  uint32_t offset = base_->index_entry().header_offset;
  if (context_.debug) {
    Log(context_, '&', "[Scan] Reading from   = " + std::to_string(j_));
    Log(context_, '&', "[Scan] Header offset  = " + std::to_string(static_cast<int32_t>(offset)));
  }
  return offset;
}

std::optional<int64_t> JamAreaScan::CheckHeader(const JamMessageHeader& header,
                                                int64_t header_start) {
  const int64_t position = header_start + static_cast<int64_t>(JamMessageHeader::kSize);
  const int64_t end = base_->SeekHandle(base_->headers(), SeekOrigin::kEnd, 0);
  const int64_t next_header = position + header.subfield_length;
  if (!HasJamSignature(header) || end < 0 || next_header > end) {
    Log(context_, '!',
        "[Scan] Damaged JAM header at offset " + std::to_string(header_start) + " of " +
            base_->path() + ", skipped");
    return std::nullopt;
  }
  return next_header;
}

std::optional<SubfieldsRead> JamAreaScan::ReadSubfields(const JamMessageHeader& header) {
  uint32_t wanted = std::min<uint32_t>(header.subfield_length, kJamScanSubfieldBuffer);
  int64_t got = base_->ReadSubfields(header.subfield_length);
  SubfieldsRead read;
  read.complete = got == static_cast<int64_t>(wanted);
  read.limit = got > 0 ? static_cast<uint32_t>(got) : 0;
  if (read.complete && header.subfield_length == wanted &&
      !SubfieldsFit(ConstBytes(subfields_.data(), wanted))) {
    Log(context_, '!',
        "[Scan] Damaged subfields of JAM message " + std::to_string(header.message_number) +
            " of " + base_->path() + ", skipped");
    return std::nullopt;
  }
  return read;
}

void JamAreaScan::ScanHeaders(uint32_t offset) {
  ReleaseJamPool(context_);
  File& headers = base_->headers();
  const uint32_t first_number = j_;
  // Every header taken lies behind the one before: after damage the scan
  // goes on at the next header the index knows of behind the last good
  // one, never at a place already found damaged.
  int64_t last_good = -1;
  std::vector<int64_t> damaged;
  int64_t at = offset;
  while (base_->SeekHandle(headers, SeekOrigin::kStart, at) == at && base_->ReadMessageHeader()) {
    const int64_t header_start = at;
    const int64_t position = at + static_cast<int64_t>(JamMessageHeader::kSize);
    JamMessageHeader header = base_->message_header();
    std::optional<int64_t> next_header = CheckHeader(header, header_start);
    if (!next_header) {
      damaged.push_back(header_start);
      at = NextIndexedHeader(*base_, first_number, last_good, damaged);
      if (at < 0) break;
      continue;
    }
    last_good = header_start;
    at = *next_header;
    if (base_->SeekHandle(headers, SeekOrigin::kStart, position) != position) break;
    std::optional<SubfieldsRead> subfields = ReadSubfields(header);
    if (!subfields) continue;

    if (subfields->complete && header.message_number > j_) j_ = header.message_number;
    if (!IsForGating(header, subfields->complete)) continue;
    TakeMessage(header, header_start, subfields->limit);
  }
}

bool JamAreaScan::ReadText(const JamMessageHeader& header) {
  // The whole text or nothing: a BBS may still be writing it, or the
  // disk failed; the next run tries again.
  message_.Clear();
  TextBuffer& body = message_.body_buffer;
  size_t length = std::min<size_t>({header.text_length, kMaxJamScanBody, body.limit()});
  int64_t read = -1;
  if (base_->SeekHandle(base_->texts(), SeekOrigin::kStart, header.text_offset) ==
      static_cast<int64_t>(header.text_offset))
    read = base_->ReadHandle(base_->texts(), body.data(), length);
  if (read != static_cast<int64_t>(length)) {
    Log(context_, '!',
        "[Scan] Cannot read the text of JAM message " + std::to_string(header.message_number) +
            " of " + base_->path() + ", left for the next run");
    return false;
  }
  body.SetSize(length);
  return true;
}

void JamAreaScan::ReadHeaderFields(const JamMessageHeader& header, uint32_t limit) {
  message_.date = FtsDateOf(static_cast<int32_t>(header.date_written));
  message_.from_name = base_->SubfieldText(kJamSenderName, limit);
  message_.to_name = base_->SubfieldText(kJamReceiverName, limit);
  message_.from_address = UserToLocalPart(message_.from_name, domain_);
  message_.to_address = AddressFromHeader(config_, *context_.downlinks, message_.to_name);
  message_.subject = base_->SubfieldText(kJamSubject, limit);
}

void JamAreaScan::ConvertText(uint32_t limit) {
  TextBuffer& body = message_.body_buffer;
  TakeToLine(context_, message_, news_mode_);
  message_.ftn_ids = IdsOfJamMessage(*base_, limit, body.view());
  message_.ftn_charset = ChrsOfText(body.view());
  if (message_.ftn_charset.empty()) message_.ftn_charset = ChrsOfSubfields(*base_, limit);
  StripKludges(body);
  WrapLines(body);
  // StripKludges ended the text with CR; WrapLines left a blank there.
  if (!body.empty()) body.data()[body.size() - 1] = '\r';
}

bool JamAreaScan::RouteAndRecordArticle(const JamMessageHeader& header, const HistoryKey& key) {
  std::string organization = StripEchoLines(message_.body_buffer);
  uint32_t number = header.message_number;
  // Counted once, in the run that first took it.
  if (context_.count_news && !record_.Touched(number))
    context_.count_news(message_.header_length(), message_.body_length());
  CrosspostTable crosspost{};
  ArticleDestinations done = record_.Delivered(number, 1);
  bool routed = record_.Routed(number, 1, done, [&] {
    return context_.route_article(message_, group_name_, group_index_, 1, crosspost, base_path_,
                                  organization, &done);
  });
  record_.MarkDelivered(number, 1, done);
  DupeHistory* history = HistoryOf(context_);
  if (routed && history != nullptr) history->Add(key, NowSeconds());
  return routed;
}

bool JamAreaScan::RouteToRecipients(const JamMessageHeader& header, uint32_t limit) {
  if ((config_.attach_options & kGateJamAttaches) && (header.attribute & kJamFileAttach))
    message_.attachments = EnclosedFiles(context_, *base_, limit);
  std::vector<std::string> undelivered;
  bool routed = CollectCcRecipients(config_, *context_.downlinks, message_)
                    ? context_.distribute(message_, &undelivered)
                    : context_.route(message_);
  for (const std::string& name : undelivered)
    Log(context_, '!', "[Scan] Mail from " + base_->path() + " not delivered to " + name);
  return routed;
}

void JamAreaScan::FinishMessage(const JamMessageHeader& header, int64_t header_start, bool routed) {
  if (routed) {
    base_->message_header() = header;
    MarkSent(context_, *base_, header_start, news_mode_);
  } else {
    Keep(header.message_number);
  }
}

void JamAreaScan::TakeMessage(const JamMessageHeader& header, int64_t header_start,
                              uint32_t limit) {
  if (!ReadText(header)) {
    Keep(header.message_number);
    return;
  }
  ++count_;
  ReadHeaderFields(header, limit);
  // A local article is remembered under the key its echomail copy will
  // have, so that it is not gated again when a downlink sends it back.
  HistoryKey key;
  if (news_mode_)
    key = FtnKey(group_name_, base_->SubfieldText(kJamMsgId, limit), message_.from_name,
                 message_.to_name, message_.subject, message_.date, message_.body_buffer.view());
  ConvertText(limit);
  bool routed = news_mode_ ? RouteAndRecordArticle(header, key) : RouteToRecipients(header, limit);
  FinishMessage(header, header_start, routed);
}

void JamAreaScan::FinishRecord() {
  if (record_.write_failed())
    Log(context_, '!', "[Scan] Cannot write the delivery record " + record_.path());
  // Every article it knew of is marked sent now.
  if (news_mode_ && first_refused_ == 0) record_.Remove();
}

void JamAreaScan::StoreLastRead() {
  ReleaseJamPool(context_);
  if (LockBaseRetrying(*base_)) {
    // The base number as the lock re-read it.
    int64_t high_msg =
        IndexCount(*base_) + std::max<uint32_t>(1, base_->fixed_header().base_number) - 1;
    if (context_.debug) {
      Log(context_, '&', "[Scan] Orig jlr       = " + std::to_string(last_read_));
      Log(context_, '&', "[Scan] Current ptr    = " + std::to_string(j_));
      Log(context_, '&', "[Scan] High msg       = " + std::to_string(high_msg));
    }
    if (static_cast<int64_t>(j_) <= high_msg && !WriteLastRead(*base_, crc_, j_))
      Log(context_, '!', "[Scan] Cannot write the last-read mark of JAM " + base_->path());
    base_->UnlockBase(false);
  } else {
    Log(context_, '!', "[Scan] Cannot lock JAM " + base_->path());
  }
}

int32_t JamAreaScan::Run() {
  ReleaseJamPool(context_);
  Log(context_, '&',
      "[Scan] Scanning JAM " + std::string(base_path_) + " (" + std::string(domain_) + ")");
  if (!OpenBase()) return 0;
  uint32_t offset = FindFirstHeader();
  if (news_mode_) record_.Open(context_.record_dir, base_->path(), InputIdentity{});
  if (offset != kJamNoMessage) ScanHeaders(offset);
  if (first_refused_ > 0 && j_ >= first_refused_) j_ = first_refused_ - 1;
  FinishRecord();
  if (j_ != last_read_) StoreLastRead();
  base_->CloseBase();
  return count_;
}

}  // namespace

int32_t ScanJamArea(JamScanContext& context, std::string_view base_path, std::string_view domain,
                    std::string_view group_name, int group_index) {
  JamAreaScan scan(context, base_path, domain, group_name, group_index);
  return scan.Run();
}

void ScanJamNewsAreas(JamScanContext& context) {
  const GatewayConfig& config = *context.config;
  if (config.no_direct_news) return;
  Log(context, '-', "[Scan] Scanning Jam areas for news (" + FtsDateNow() + ")");
  std::vector<NewsAreaRecord> areas;
  if (!LoadNewsList(&areas)) return;
  size_t total = std::max<size_t>(1, areas.size());
  for (size_t block = 0; block < areas.size(); block += kNewsListBlock) {
    if (context.check_abort && context.check_abort()) break;
    for (size_t k = block; k < std::min(areas.size(), block + kNewsListBlock); ++k) {
      int g = static_cast<int>(k + 1);
      if (!context.news || g > static_cast<int>(context.news->groups.size())) continue;
      const NewsGroup& group = context.news->group(g);
      if (!TestBit(kLinkLocalBit, group.links) || group.record.path_index == 0) continue;
      const std::string& name = areas[k].name;
      if (context.show_progress) context.show_progress("Scanning news area " + name);
      if (context.show_progress_bar)
        context.show_progress_bar(static_cast<int>(block * 100 / total));
      std::string base_path = GroupStoragePath(*context.news, g);
      if (base_path.empty()) continue;
      int32_t n = ScanJamArea(context, base_path, config.identity.domains[0], name, g);
      if (n > 0) Log(context, '*', "[Post] Posted " + std::to_string(n) + " articles from " + name);
    }
  }
  if (context.show_progress_bar) context.show_progress_bar(100);
  if (context.show_progress) context.show_progress("");
  if (context.show_info) context.show_info("Scanning news areas completed");
  if (context.show_progress_bar) context.show_progress_bar(-1);
}

}  // namespace zk

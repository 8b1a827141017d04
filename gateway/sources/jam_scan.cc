#include "gateway/sources/jam_scan.h"

#include <algorithm>
#include <array>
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
  ReleaseCachedBase();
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

}  // namespace

int32_t ScanJamArea(JamScanContext& context, std::string_view base_path, std::string_view domain,
                    std::string_view group_name, int group_index) {
  const GatewayConfig& config = *context.config;
  GatewayMessage& message = *context.message;
  bool news_mode = !group_name.empty();
  ReleaseCachedBase();
  Log(context, '&',
      "[Scan] Scanning JAM " + std::string(base_path) + " (" + std::string(domain) + ")");
  int32_t count = 0;

  std::vector<uint8_t> subfields(kJamScanSubfieldBuffer);
  auto base = std::make_unique<JamBase>(base_path, Bytes(subfields.data(), subfields.size()));
  std::string jlr = base->FileName(kJamLastReadExt);
  if (!FileExists(jlr)) CreateEmptyFile(jlr);
  if (!OpenBaseRetrying(*base, false)) return 0;

  uint32_t crc = JamNameCrc(domain);
  uint32_t last_read = context.force ? 0 : FindLastRead(*base, crc);
  uint32_t base_number = std::max<uint32_t>(1, base->fixed_header().base_number);
  uint32_t j = std::max({uint32_t{1}, last_read, base_number});
  if (context.debug) {
    Log(context, '&', "[Scan] Base msgnum    = " + std::to_string(base_number));
    Log(context, '&', "[Scan] Number indexes = " + std::to_string(IndexCount(*base)));
    Log(context, '&', "[Scan] Last read ptr  = " + std::to_string(last_read));
    Log(context, '&', "[Scan] Searching from = " + std::to_string(j));
  }

  base->index_entry().header_offset = kJamNoMessage;
  while (base->ReadIndex(j) && base->index_entry().header_offset == kJamNoMessage) ++j;
  uint32_t offset = base->index_entry().header_offset;
  if (context.debug) {
    Log(context, '&', "[Scan] Reading from   = " + std::to_string(j));
    Log(context, '&', "[Scan] Header offset  = " + std::to_string(static_cast<int32_t>(offset)));
  }

  // A mail the router refused, a message whose text could not be read,
  // and an article that missed a destination keep the mark below them;
  // the record tells the next run where such an article already went.
  uint32_t first_refused = 0;
  auto keep = [&first_refused](uint32_t number) {
    if (first_refused == 0 || number < first_refused) first_refused = number;
  };
  DeliveryRecord record;
  if (news_mode) record.Open(context.record_dir, base->path(), InputIdentity{});
  if (offset != kJamNoMessage) {
    ReleaseCachedBase();
    File& headers = base->headers();
    const uint32_t first_number = j;
    // Every header taken lies behind the one before: after damage the scan
    // goes on at the next header the index knows of behind the last good
    // one, never at a place already found damaged.
    int64_t last_good = -1;
    std::vector<int64_t> damaged;
    int64_t at = offset;
    while (base->SeekHandle(headers, SeekOrigin::kStart, at) == at && base->ReadMessageHeader()) {
      const int64_t header_start = at;
      const int64_t position = at + static_cast<int64_t>(JamMessageHeader::kSize);
      JamMessageHeader header = base->message_header();
      const int64_t end = base->SeekHandle(headers, SeekOrigin::kEnd, 0);
      const int64_t next_header = position + header.subfield_length;
      if (!HasJamSignature(header) || end < 0 || next_header > end) {
        Log(context, '!',
            "[Scan] Damaged JAM header at offset " + std::to_string(header_start) + " of " +
                base->path() + ", skipped");
        damaged.push_back(header_start);
        at = NextIndexedHeader(*base, first_number, last_good, damaged);
        if (at < 0) break;
        continue;
      }
      last_good = header_start;
      at = next_header;
      if (base->SeekHandle(headers, SeekOrigin::kStart, position) != position) break;
      uint32_t wanted = std::min<uint32_t>(header.subfield_length, kJamScanSubfieldBuffer);
      int64_t got = base->ReadSubfields(header.subfield_length);
      bool complete = got == static_cast<int64_t>(wanted);
      uint32_t limit = got > 0 ? static_cast<uint32_t>(got) : 0;
      if (complete && header.subfield_length == wanted &&
          !SubfieldsFit(ConstBytes(subfields.data(), wanted))) {
        Log(context, '!',
            "[Scan] Damaged subfields of JAM message " + std::to_string(header.message_number) +
                " of " + base->path() + ", skipped");
        continue;
      }

      if (complete && header.message_number > j) j = header.message_number;
      bool take = complete && (header.attribute & kJamLocal) &&
                  !(header.attribute & (kJamDeleted | kJamSent)) &&
                  header.password_crc == kJamNoCrc;
      if (!take) continue;

      // The whole text or nothing: a BBS may still be writing it, or the
      // disk failed; the next run tries again.
      message.Clear();
      TextBuffer& body = message.body_buffer;
      size_t length = std::min<size_t>({header.text_length, kMaxJamScanBody, body.limit()});
      int64_t read = -1;
      if (base->SeekHandle(base->texts(), SeekOrigin::kStart, header.text_offset) ==
          static_cast<int64_t>(header.text_offset))
        read = base->ReadHandle(base->texts(), body.data(), length);
      if (read != static_cast<int64_t>(length)) {
        Log(context, '!',
            "[Scan] Cannot read the text of JAM message " + std::to_string(header.message_number) +
                " of " + base->path() + ", left for the next run");
        keep(header.message_number);
        continue;
      }
      body.SetSize(length);

      ++count;
      message.date = FtsDateOf(static_cast<int32_t>(header.date_written));
      message.from_name = base->SubfieldText(kJamSenderName, limit);
      message.to_name = base->SubfieldText(kJamReceiverName, limit);
      message.from_address = UserToLocalPart(message.from_name, domain);
      message.to_address = AddressFromHeader(config, *context.downlinks, message.to_name);
      message.subject = base->SubfieldText(kJamSubject, limit);

      // A local article is remembered under the key its echomail copy
      // will have, so that it is not gated again when a downlink sends
      // it back.
      HistoryKey key;
      if (news_mode)
        key = FtnKey(group_name, base->SubfieldText(kJamMsgId, limit), message.from_name,
                     message.to_name, message.subject, message.date, body.view());
      TakeToLine(context, message, news_mode);
      message.ftn_ids = IdsOfJamMessage(*base, limit, body.view());
      message.ftn_charset = ChrsOfText(body.view());
      if (message.ftn_charset.empty()) message.ftn_charset = ChrsOfSubfields(*base, limit);
      StripKludges(body);
      WrapLines(body);
      // StripKludges ended the text with CR; WrapLines left a blank there.
      if (!body.empty()) body.data()[body.size() - 1] = '\r';

      bool routed = true;
      if (news_mode) {
        std::string organization = StripEchoLines(body);
        uint32_t number = header.message_number;
        // Counted once, in the run that first took it.
        if (context.count_news && !record.Touched(number))
          context.count_news(message.header_length(), message.body_length());
        CrosspostTable crosspost{};
        ArticleDestinations done = record.Delivered(number, 1);
        routed = record.Routed(number, 1, done, [&] {
          return context.route_article(message, group_name, group_index, 1, crosspost, base_path,
                                       organization, &done);
        });
        record.MarkDelivered(number, 1, done);
        DupeHistory* history = HistoryOf(context);
        if (routed && history != nullptr) history->Add(key, NowSeconds());
      } else {
        if ((config.attach_options & kGateJamAttaches) && (header.attribute & kJamFileAttach))
          message.attachments = EnclosedFiles(context, *base, limit);
        std::vector<std::string> undelivered;
        routed = CollectCcRecipients(config, *context.downlinks, message)
                     ? context.distribute(message, &undelivered)
                     : context.route(message);
        for (const std::string& name : undelivered)
          Log(context, '!', "[Scan] Mail from " + base->path() + " not delivered to " + name);
      }
      if (routed) {
        base->message_header() = header;
        MarkSent(context, *base, header_start, news_mode);
      } else {
        keep(header.message_number);
      }
    }
  }
  if (first_refused > 0 && j >= first_refused) j = first_refused - 1;
  if (record.write_failed())
    Log(context, '!', "[Scan] Cannot write the delivery record " + record.path());
  // Every article it knew of is marked sent now.
  if (news_mode && first_refused == 0) record.Remove();

  if (j != last_read) {
    ReleaseCachedBase();
    if (LockBaseRetrying(*base)) {
      // The base number as the lock re-read it.
      int64_t high_msg =
          IndexCount(*base) + std::max<uint32_t>(1, base->fixed_header().base_number) - 1;
      if (context.debug) {
        Log(context, '&', "[Scan] Orig jlr       = " + std::to_string(last_read));
        Log(context, '&', "[Scan] Current ptr    = " + std::to_string(j));
        Log(context, '&', "[Scan] High msg       = " + std::to_string(high_msg));
      }
      if (static_cast<int64_t>(j) <= high_msg && !WriteLastRead(*base, crc, j))
        Log(context, '!', "[Scan] Cannot write the last-read mark of JAM " + base->path());
      base->UnlockBase(false);
    } else {
      Log(context, '!', "[Scan] Cannot lock JAM " + base->path());
    }
  }
  base->CloseBase();
  return count;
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

#include "gateway/writers/jam_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/crc32.h"
#include "common/dates.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"
#include "gateway/message/body_text.h"
#include "gateway/message/charset_conversion.h"
#include "gateway/message/ftn_date.h"
#include "gateway/message/fts_dates.h"
#include "gateway/message/header_rules.h"
#include "gateway/message/message_ids.h"
#include "gateway/message/text_buffer.h"

namespace zk {

namespace {

// The subfields of one message, built in order.  Room kept back with
// Reserve is not given to Add until Release.
class Subfields {
 public:
  explicit Subfields(JamBase& base) : base_(base) { base_.SetSubfieldBuffer(Bytes(buffer_)); }
  void Reserve(size_t bytes) { reserved_ = bytes; }
  void Release() { reserved_ = 0; }
  // False when it does not fit: a subfield beyond the limit is left out.
  bool Add(uint16_t id, std::string_view text) {
    if (position_ - 1 + kJamSubfieldHeaderSize + text.size() + reserved_ > buffer_.size())
      return false;
    return base_.AddSubfield(true, id, static_cast<uint32_t>(text.size()), position_, text.data());
  }
  ConstBytes bytes() const { return ConstBytes(buffer_).first(position_ - 1); }

 private:
  JamBase& base_;
  std::array<uint8_t, kJamSubfieldLimit> buffer_{};
  uint32_t position_ = 1;
  size_t reserved_ = 0;
};

int64_t SizeOf(JamBase& base, File& file) { return base.SeekHandle(file, SeekOrigin::kEnd, 0); }

// The sizes of a base's index, header and text files after the last
// posting, valid under the lock it was made under.
struct KnownSizes {
  uint64_t lock_serial = 0;  // 0: not known
  int64_t index = 0, header = 0, text = 0;
};

KnownSizes& KnownSizesOf(const JamBase& base) {
  static std::unordered_map<const JamBase*, KnownSizes> sizes;
  // Bases closed long ago leave their entries; a serial never repeats,
  // so a new base at an old address finds them stale anyway.
  if (sizes.size() > 4 * kJamPoolBases && !sizes.contains(&base)) sizes.clear();
  return sizes[&base];
}

bool Append(JamBase& base, File& file, int64_t at, ConstBytes bytes) {
  return base.WriteHandleAt(file, at, bytes.data(), bytes.size()) ==
         static_cast<int64_t>(bytes.size());
}

// What a post that fell short left is cut off again, so that the base
// ends where it ended before and no reader finds half a message.
void CutBack(FtnWriterContext& context, JamBase& base, File& file, int64_t size) {
  int64_t now = SizeOf(base, file);
  if (now == size) return;
  if (now < 0 || base.SeekHandle(file, SeekOrigin::kStart, size) != size || !file.Truncate())
    context.log('!', "[Post] Jam; Cannot cut " + base.path() + " back after a failed write");
}

// Copies the attached files into a new attach directory; its name (without
// the closing "/"), or empty when none could be made or a file could not
// be copied: the message is not posted without its files, which its
// sender may have removed once it is out.
std::string AttachFiles(FtnWriterContext& context, std::string_view attachments) {
  std::string dir = context.new_attach_dir ? context.new_attach_dir() : std::string();
  if (dir.empty()) {
    context.log('!', "[Post] Jam; File attach directory could not be created");
    return {};
  }
  std::string rest = Trim(attachments);
  while (!rest.empty()) {
    std::string pattern, tail;
    SplitFirstWord(rest, &pattern, &tail);
    rest = tail;
    for (const std::string& file : FindFiles(pattern, FindKind::kFiles)) {
      if (!CopyFile(file, dir + file.substr(DirPart(file).size()))) {
        context.log('!', "[Post] Jam; " + file + " could not be copied into the attach directory");
        RemoveTree(dir);
        return {};
      }
    }
  }
  return dir.substr(0, dir.size() - 1);
}

}  // namespace

bool PostToJam(FtnWriterContext& context, GatewayMessage& message, bool as_news) {
  const GatewayConfig& config = *context.config;
  // However the posting ends, the pool's locks are let go if they are due:
  // a long write must not add to another program's wait.
  struct LocksDue {
    JamBasePool& pool;
    ~LocksDue() { pool.LetLocksGoWhenDue(); }
  } locks_due{*context.jam_pool};
  if (!context.jam_pool->Acquire(message.site_text.str(), true)) return false;
  JamBase& base = *context.jam_pool->Current();
  // The sizes the last posting left hold while the base stayed locked:
  // nobody else writes a locked base.
  KnownSizes& known = KnownSizesOf(base);
  if (known.lock_serial != base.lock_serial()) {
    known.index = SizeOf(base, base.index());
    known.header = SizeOf(base, base.headers());
    known.text = SizeOf(base, base.texts());
    known.lock_serial = 0;
    if (known.index < 0 || known.header < 0 || known.text < 0) return false;
    known.lock_serial = base.lock_serial();
  }
  int64_t index_size = known.index, header_size = known.header, text_size = known.text;
  known.lock_serial = 0;  // until this posting is whole
  // Offsets in a base are 32-bit: past that they would point elsewhere.
  if (header_size > UINT32_MAX || text_size > UINT32_MAX) {
    context.log('!', "[Post] Jam; " + base.path() + " is full");
    return false;
  }
  uint32_t number = base.fixed_header().base_number + static_cast<uint32_t>(index_size / 8);

  // Text decoded from MIME takes the charset of the group or the base.
  ConvertForFtn(message, CurrentCharsetSettings(), message.to_address.str(),
                message.site_text.str(), SIZE_MAX);
  bool reply = !message.reply_to.empty();
  if (reply) message.from_name = message.reply_to;
  Subfields subfields(base);
  subfields.Add(kJamOriginAddress, message.from_name.str());
  subfields.Add(kJamSenderName, message.from_name.str());
  subfields.Add(kJamDestinationAddress, message.to_name.str());
  subfields.Add(kJamReceiverName, message.to_name.str());
  subfields.Add(kJamSubject, message.subject.str());
  subfields.Add(kJamPid, kVersionToken);
  // A message with a Message-ID takes the MSGID every gateway makes of it.
  FtnIdKludges ids =
      FtnIdKludgesOf(message.header_buffer.view(), as_news ? message.to_address.str() : "",
                     config.gateway_address, config.serial_number, IdMapOf(context));
  std::string msgid = ids.msgid;
  if (ids.message_id.empty())
    msgid = config.gateway_address + "@" + config.identity.uucp_name + " " +
            LowerCase(HexText(static_cast<uint32_t>(config.serial_number), 8));
  subfields.Add(kJamMsgId, msgid);
  if (!ids.reply.empty()) subfields.Add(kJamReplyId, ids.reply);
  if (!ids.rfc_message_id.empty())
    subfields.Add(kJamFtsKludge, std::string(kRfcIdKludge) + " " + ids.rfc_message_id);
  if (!message.chrs_kludge.empty()) subfields.Add(kJamFtsKludge, message.chrs_kludge);

  // The files first: the subfield naming their directory must find room
  // after the kludge lines, or the File-attach bit would point at nothing.
  std::string attach_dir;
  if (!message.attachments.empty()) {
    attach_dir = AttachFiles(context, message.attachments.str());
    if (attach_dir.empty()) return false;
    subfields.Reserve(kJamSubfieldHeaderSize + attach_dir.size());
  }

  // The text: visible header lines, an empty line, the cleaned body.
  TextBuffer& body = message.body_buffer;
  CleanControls(body);
  body.Append("\r");
  TextBuffer& header = message.header_buffer;
  ApplyHeaderRules(header, reply, config);
  // The visible lines go before the body in one insertion; each is taken
  // while the body, with the lines before it, is short enough and it fits.
  std::string visible;
  std::string_view lines = header.view();
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t end = FindLineEnd(lines, pos);
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] == '\x01') {
      subfields.Add(kJamFtsKludge, line.substr(1));
    } else if (body.size() + visible.size() < kJamHeaderTextLimit &&
               line.size() + 1 <= body.room() - visible.size()) {
      visible.append(line);
      visible += '\r';
    }
  }
  if (!visible.empty()) InsertText(body, 1, visible);
  size_t insert_at = visible.size() + 1;

  uint32_t attribute = as_news ? 0 : kJamPrivate;
  if (!attach_dir.empty()) {
    subfields.Release();
    if (!subfields.Add(kJamEnclosedFileWildcard, attach_dir)) {
      context.log('!', "[Post] Jam; No room for the attach directory in " + base.path());
      RemoveTree(attach_dir);
      return false;
    }
    attribute |= kJamFileAttach;
  }
  if (insert_at > 1) InsertText(body, insert_at, "\r");

  int32_t now = NowSeconds();
  JamMessageHeader& h = base.message_header();
  h = JamMessageHeader();
  h.subfield_length = static_cast<uint32_t>(subfields.bytes().size());
  // JAM takes its CRCs over the lower-cased text, as for the names.
  h.msgid_crc = JamNameCrc(msgid);
  h.reply_crc = ids.reply.empty() ? kJamNoCrc : JamNameCrc(ids.reply);
  h.date_written = static_cast<uint32_t>(ParseFtsDate(FtnDateText(message.date.str())));
  h.date_received = static_cast<uint32_t>(now);
  h.date_processed = static_cast<uint32_t>(now);
  h.message_number = number;
  h.attribute = attribute;
  h.text_offset = static_cast<uint32_t>(text_size);
  h.text_length = static_cast<uint32_t>(body.size());

  // Text, then header and subfields, then the index entry: until the
  // entry is written the message is not part of the base.  Each goes in
  // one write at its known offset.
  std::vector<uint8_t> record(JamMessageHeader::kSize + subfields.bytes().size());
  std::array<uint8_t, JamMessageHeader::kSize> image = h.Encode();
  std::copy(image.begin(), image.end(), record.begin());
  std::copy(subfields.bytes().begin(), subfields.bytes().end(),
            record.begin() + JamMessageHeader::kSize);
  base.index_entry().name_crc = JamNameCrc(message.to_name.str());
  base.index_entry().header_offset = static_cast<uint32_t>(header_size);
  if (!Append(base, base.texts(), text_size,
              ConstBytes(reinterpret_cast<const uint8_t*>(body.data()), body.size())) ||
      !Append(base, base.headers(), header_size, record) ||
      // The entry of `number`: a torn last entry is written over.
      !Append(base, base.index(), index_size / 8 * 8, base.index_entry().Encode())) {
    context.log(
        '!', "[Post] Jam; Cannot write message " + std::to_string(number) + " into " + base.path());
    CutBack(context, base, base.index(), index_size);
    CutBack(context, base, base.headers(), header_size);
    CutBack(context, base, base.texts(), text_size);
    if (!attach_dir.empty()) RemoveTree(attach_dir);
    return false;
  }
  base.fixed_header().active_messages += 1;
  // The fixed part goes out with each message (the write adds to its
  // modification counter), not only at the unlock: a run killed in
  // between would leave the count of active messages short for good.
  // A failed write here is made good by the one at the unlock.
  (void)base.TransferFixedHeader(true);
  known = {base.lock_serial(), index_size / 8 * 8 + 8,
           header_size + static_cast<int64_t>(record.size()),
           text_size + static_cast<int64_t>(body.size())};
  return true;
}

}  // namespace zk

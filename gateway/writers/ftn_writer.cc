#include "gateway/writers/ftn_writer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/dates.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/body_text.h"
#include "gateway/message/charset_conversion.h"
#include "gateway/message/ftn_address.h"
#include "gateway/message/ftn_date.h"
#include "gateway/message/ftn_records.h"
#include "gateway/message/header_rules.h"
#include "gateway/message/kludges.h"
#include "gateway/message/message_ids.h"
#include "gateway/writers/loop_checks.h"
#include "gateway/writers/packet_files.h"

namespace zk {

namespace {

// The FLAGS words in the order they are written.
struct FlagWord {
  uint32_t bit;
  const char* word;
};
constexpr FlagWord kFlagWords[] = {
    {kFlagDir, "DIR"}, {kFlagKfs, "KFS"}, {kFlagTfs, "TFS"}, {kFlagImm, "IMM"}, {kFlagLok, "LOK"}};

std::string UpToPoint(std::string_view address) {
  return std::string(address.substr(0, address.find('.')));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsEchoRecipient(std::string_view to_name) { return StartsWith(to_name, kEchoRecipientPrefix); }

// The message date as the FTN date text (now when it holds none).
std::string MessageDate(std::string_view date) { return FtnDateText(date); }

struct ParsedAddresses {
  FtnAddress orig;
  FtnAddress dest;
};

ParsedAddresses ParseAddresses(const GatewayMessage& message) {
  ParsedAddresses a;
  ParseFtnAddress(message.from_address.str(), &a.orig);
  ParseFtnAddress(message.to_address.str(), &a.dest);
  return a;
}

}  // namespace

FtnIdKludges FtnIdKludgesOf(std::string_view header, std::string_view area,
                            std::string_view gateway_address, int32_t serial, IdMap* map) {
  FtnIdKludges out;
  // The three fields in one reading of the header.
  static constexpr std::string_view kFields[] = {"Message-ID", "In-Reply-To", "References"};
  std::array<std::string, 3> fields;
  UnfoldedHeaderValues(header, kFields, fields);
  out.message_id = FirstMessageId(fields[0]);
  const std::string& id = out.message_id;
  DerivedMsgid derived = MsgidOfInternetId(id, area, gateway_address);
  if (derived.msgid.empty())
    derived.msgid =
        std::string(gateway_address) + " " + LowerCase(HexText(static_cast<uint32_t>(serial), 8));
  else if (derived.needs_map && map != nullptr)
    map->Add(derived.msgid, id, NowSeconds());
  out.msgid = derived.msgid;
  out.lines = "\x01MSGID: " + out.msgid + "\r";
  // As ParentMessageId gives it.
  std::string parent = FirstMessageId(fields[1]);
  if (parent.empty()) parent = LastMessageId(fields[2]);
  if (!parent.empty()) {
    DerivedMsgid reply = MsgidOfInternetId(parent, area, gateway_address);
    out.reply = reply.msgid;
    out.lines += "\x01REPLY: " + out.reply + "\r";
  }
  // An id made from an FTN MSGID comes back from that MSGID; any other
  // goes along as it is, whatever FTN programs do to long MSGIDs.
  std::string ftn_msgid;
  bool ftn_born = MsgidOfMessageId(id, &ftn_msgid) && MessageIdOfMsgid(ftn_msgid) == id;
  if (!id.empty() && !ftn_born && IsUsableMessageId(id)) {
    out.rfc_message_id = id;
    out.lines += "\x01" + std::string(kRfcIdKludge) + " " + id + "\r";
  }
  return out;
}

namespace {

// Items 1-9 of the kludge block; rewrites the recipient name for echo
// news ("All") and for a TO: line ("UUCP").
std::string BuildKludgeBlock(FtnWriterContext& context, GatewayMessage& message,
                             const ParsedAddresses& a, uint32_t attributes,
                             const std::string& full_sender) {
  const GatewayConfig& config = *context.config;
  std::string k;
  bool echo = IsEchoRecipient(message.to_name.str());
  std::string area;
  if (echo) {
    area = UpperCase(message.to_name.str().substr(kEchoRecipientPrefix.size()));
    k += "AREA:" + area + "\r";
    message.to_name = "All";
  }
  k += std::string("\x01PID: ") + std::string(kVersionToken) + "\r";
  FtnIdKludges ids = FtnIdKludgesOf(message.header_buffer.view(), area, config.gateway_address,
                                    config.serial_number, IdMapOf(context));
  k += ids.lines;
  k += "\x01INTL " + UpToPoint(message.to_address.str()) + " " +
       UpToPoint(message.from_address.str()) + "\r";
  if (a.orig.point != 0)
    k += "\x01"
         "FMPT " +
         std::to_string(a.orig.point) + "\r";
  if (a.dest.point != 0) k += "\x01TOPT " + std::to_string(a.dest.point) + "\r";
  std::string flags;
  for (const FlagWord& f : kFlagWords) {
    if (attributes & f.bit) flags += std::string(f.word) + " ";
  }
  if (!flags.empty())
    k += "\x01"
         "FLAGS " +
         flags.substr(0, flags.size() - 1) + "\r";
  if (full_sender.size() > kFtnNameMax || !message.reply_to.empty()) {
    std::string reply = message.reply_to.empty()
                            ? AddressFromHeader(config, *context.downlinks, full_sender)
                            : message.reply_to.str();
    k += "\x01REPLYADDR " + reply + "\r";
    k += "\x01REPLYTO " + config.gateway_address + " UUCP\r";
  }
  if (!message.chrs_kludge.empty()) k += "\x01" + message.chrs_kludge + "\r";
  // Echo news stays addressed to "All": a TO: line there would take the
  // message out of the area's form and drop its SEEN-BY line.
  if (!echo && (message.to_name.size() > kFtnNameMax || config.to_line_always) &&
      UpperCase(message.to_name.str()) != "UUCP") {
    k += "TO: " + message.to_name.str() + "\r\r";
    message.to_name = "UUCP";
  }
  return k;
}

void CleanForWriting(FtnWriterContext& context, GatewayMessage& message) {
  CleanControls(message.header_buffer);
  CleanControls(message.body_buffer);
  // The end is never cut off: a full body gives up its last bytes for it.
  TextBuffer& body = message.body_buffer;
  if (body.size() > body.limit() - 2) body.SetSize(body.limit() - 2);
  body.Append(std::string_view("\r\0", 2));
  if (!message.header_buffer.empty() &&
      ApplyHeaderRules(message.header_buffer, false, *context.config)) {
    message.header_buffer.Append("\r");
  }
}

void RemoveLeadingLineEnds(TextBuffer& body) {
  std::string_view v = body.view();
  size_t n = 0;
  while (n < v.size() && (v[n] == '\r' || v[n] == '\n')) ++n;
  if (n > 0) body.Assign(std::string(v.substr(n)));
}

std::string NetmailDirOf(const GatewayConfig& config) {
  return config.netmail_dir.empty() ? std::string() : AddBackslash(config.netmail_dir);
}

int32_t HighestMessageNumber(const std::string& dir) {
  int32_t highest = 0;
  for (const std::string& path : FindFiles(dir + "*.MSG", FindKind::kAny)) {
    std::string name = path.substr(DirPart(path).size());
    // A name too long for a number, or the largest one, leaves no number
    // after it: counting it would overflow.
    if (name.find_first_not_of("0123456789") > 10) continue;
    int32_t n = TextToNum(name);
    if (n > highest && n < INT32_MAX) highest = n;
  }
  return highest;
}

bool WriteStoredMessage(FtnWriterContext& context, const StoredMessageHeader& header,
                        const std::string& kludges, const GatewayMessage& message) {
  std::string dir = NetmailDirOf(*context.config);
  auto image = header.Encode();
  std::string text = kludges + std::string(message.header_buffer.view());
  if (message.body_buffer.empty()) {
    text += std::string(kPreviousMessageLine) + "\r";
    text.push_back('\0');
  } else {
    text += message.body_buffer.view();
  }
  if (WriteNumberedMessage(dir, image, text).empty()) return false;
  if (context.mailer_rescan_needed != nullptr) *context.mailer_rescan_needed = true;
  return true;
}

}  // namespace

std::string WriteNumberedMessage(const std::string& dir,
                                 const std::array<uint8_t, StoredHeaderLayout::kSize>& header,
                                 std::string_view text) {
  for (int attempt = 0; attempt < kStoredMessageTries; ++attempt) {
    std::string path = dir + std::to_string(HighestMessageNumber(dir) + 1) + ".msg";
    File file;
    OpenResult opened = OpenFile(file, path, "N", 1, kReadWriteExclusive);
    if (!opened) {
      // Only a number taken meanwhile calls for the next one.
      if (!opened.exists()) return {};
      continue;
    }
    bool ok =
        file.WriteBytes(header.data(), header.size()) && file.WriteBytes(text.data(), text.size());
    ok = file.Close() && ok;
    if (ok) return path;
    DeleteFile(path);
    return {};
  }
  return {};
}

namespace {

bool OpenPacket(FtnWriterContext& context, const GatewayMessage& message, int slot) {
  DestinationOutput& out = context.output(slot);
  ParsedAddresses a = ParseAddresses(message);
  PacketHeader header;
  header.orig = a.orig;
  header.dest = a.dest;
  DateTime now = SecondsToDate(NowSeconds());
  header.year = now.year + (now.year < 70 ? 2000 : 1900);
  header.month = now.month - 1;
  header.day = now.day;
  header.hour = now.hour;
  header.minute = now.minute;
  header.second = now.second;
  // A tosser with a password set for us refuses every packet without it;
  // the gateway's own site (slot 0) has none.
  if (slot > 0) header.password = (*context.downlinks)[slot].password;
  auto image = header.Encode();

  std::string work = WorkDirOf(*context.config);
  for (int attempt = 0; attempt < kPacketNameTries; ++attempt) {
    std::string path =
        work + PacketFileName(NewPacketNumber(*context.config), kWorkPacketExtension);
    File file;
    OpenResult opened = OpenFile(file, path, "N", 1, kReadWriteDenyNone);
    if (!opened) {
      if (!opened.exists()) return false;
      continue;
    }
    if (!file.WriteBytes(image.data(), image.size())) {
      file.Close();
      DeleteFile(path);
      throw RuntimeError(kDiskWriteError, path);
    }
    out.file = std::move(file);
    out.value = 0;
    out.state = kOutputPacket;
    return true;
  }
  return false;
}

// Text decoded from MIME takes the charset of the destination link (or
// of the echo area, which site_text names for news).
void ConvertForFtnSlot(FtnWriterContext& context, GatewayMessage& message, int slot) {
  std::string link = slot > 0    ? (*context.downlinks)[slot].identity.link_address
                     : slot == 0 ? context.config->site_addresses[0]
                                 : message.to_address.str();
  ConvertForFtn(message, CurrentCharsetSettings(), link, message.site_text.str(), kFtnSubjectMax);
}

}  // namespace

bool WriteFtnMessage(FtnWriterContext& context, GatewayMessage& message, int slot,
                     uint32_t attributes, bool attachments_done) {
  if (attributes == 0) attributes = kDefaultFtnAttributes;
  if (message.decoded_text) ConvertForFtnSlot(context, message, slot);
  if (!message.attachments.empty() && !attachments_done) {
    return WriteFtnWithAttachments(context, message, slot, attributes);
  }
  std::string full_sender = message.from_name.str();
  RemoveLeadingLineEnds(message.body_buffer);
  ParsedAddresses a = ParseAddresses(message);
  std::string kludges = BuildKludgeBlock(context, message, a, attributes, full_sender);

  StoredMessageHeader header;
  header.from_name = full_sender;
  header.to_name = message.to_name.str();
  header.subject = message.subject.str();
  header.date = MessageDate(message.date.str());
  header.orig = a.orig;
  header.dest = a.dest;
  header.attribute = static_cast<uint16_t>(attributes & 0xFFFF);

  if (!(attachments_done && message.body_buffer.empty())) CleanForWriting(context, message);

  if (slot == -1 || (attributes & kAttrFileAttach)) {
    return WriteStoredMessage(context, header, kludges, message);
  }
  // Assign cuts at the buffer's end, so the kludges (with the AREA: line
  // first) are kept even when a huge header has to lose its last bytes.
  message.header_buffer.Assign(kludges + std::string(message.header_buffer.view()));
  message.from_name = full_sender;
  return AppendToPacket(context, message, slot);
}

bool WriteFtnWithAttachments(FtnWriterContext& context, GatewayMessage& message, int slot,
                             uint32_t attributes) {
  if (attributes == 0) attributes = kDefaultFtnAttributes;
  // The sender may have its files removed once the message is out: it
  // leaves with all of them or not at all.
  std::string dir = context.new_attach_dir ? context.new_attach_dir() : std::string();
  if (dir.empty()) {
    context.log('!', "[Post] Fido; File attach directory could not be created");
    return false;
  }
  std::vector<std::string> copies;
  std::string rest = message.attachments.str();
  std::string entry;
  while (!Trim(rest).empty()) {
    SplitFirstWord(rest, &entry, &rest);
    for (const std::string& file : FindFiles(entry, FindKind::kFiles)) {
      std::string base = file.substr(DirPart(file).size());
      // A file of the same name from another directory: copied over the
      // first, it would replace the file an earlier message announces.  It
      // gets a directory of its own and keeps its name.
      std::string target = FileExists(dir + base) ? context.new_attach_dir() : dir;
      std::string copy = target + base;
      if (target.empty() || !CopyFile(file, copy)) {
        context.log('!', "[Post] Fido; " + file + " could not be copied into the attach directory");
        for (const std::string& c : copies) DeleteFile(c);
        return false;
      }
      copies.push_back(copy);
    }
  }

  std::string subject = message.subject.str();
  std::string to_name = message.to_name.str();
  // The whole body, not just its length: the first message cleans it in
  // place, which can move its bytes.
  std::string body(message.body_buffer.view());
  bool written = !copies.empty();
  for (size_t i = 0; i < copies.size() && written; ++i) {
    message.subject = copies[i];
    // Every message names the recipient as the first did (its TO: line
    // renamed the recipient of the first to "UUCP").
    message.to_name = to_name;
    if (i > 0) {
      message.body_buffer.SetSize(0);
      // Tossers drop a second message with a MSGID they have seen.
      AdvanceSerial(*context.config);
    }
    written = WriteFtnMessage(context, message, slot, attributes | kAttrFileAttach, true);
  }
  message.subject = subject;
  message.to_name = to_name;
  message.body_buffer.Assign(body);
  return written;
}

bool AppendToPacket(FtnWriterContext& context, GatewayMessage& message, int slot) {
  DestinationOutput& out = context.output(slot);
  if (out.state == kOutputClosed && !OpenPacket(context, message, slot)) return false;
  if (out.state != kOutputPacket) return false;

  ParsedAddresses a = ParseAddresses(message);
  PackedMessageHeader packed;
  packed.to_name = message.to_name.str();
  packed.from_name = message.from_name.str();
  packed.subject = message.subject.str();
  packed.date = MessageDate(message.date.str());
  packed.orig = a.orig;
  packed.dest = a.dest;

  std::string record = packed.Encode();
  record += message.header_buffer.view();
  std::string_view body = message.body_buffer.view();
  bool ends_with_zero = !body.empty() && body.back() == '\0';
  if (message.to_name == "All") {
    // Echo-area news ends with the gateway's SEEN-BY line, which brings
    // its own CR and zero byte.
    record += ends_with_zero ? body.substr(0, body.size() - 1) : body;
    // Echomail from the FTN side passes its trail on, as a tosser would.
    if (message.echo_trail.present)
      record += EchoTrailer(*context.config, message.echo_trail,
                            static_cast<NetNode>(a.dest.net) << 16 | a.dest.node);
    else
      record += context.config->own_seen_by;
    if (record.back() != '\0') record.push_back('\0');
  } else {
    record += body;
    if (!ends_with_zero) record.push_back('\0');
  }
  if (!out.file.WriteBytes(record.data(), record.size())) {
    throw RuntimeError(kDiskWriteError, out.file.path());
  }
  out.value += static_cast<int32_t>(message.header_buffer.size() + message.body_buffer.size()) +
               kPackedMessageOverhead;
  if (out.value > kPacketSizeLimit) {
    std::string path = out.file.path();
    if (!ClosePacket(out)) throw RuntimeError(kDiskWriteError, path);
  }
  return true;
}

bool ClosePacket(DestinationOutput& output) {
  bool ok = output.file.WriteBytes(kPacketTerminator.data(), kPacketTerminator.size());
  ok = output.file.Close() && ok;
  output.state = kOutputClosed;
  return ok;
}

bool SendFileAttachNotice(FtnWriterContext& context, int downlink, std::string_view path) {
  const DownlinkRecord& d = (*context.downlinks)[downlink];
  auto message = std::make_unique<GatewayMessage>();
  bool ok = false;
  // Not routed, so no router moved the serial on for it: its own MSGID.
  AdvanceSerial(*context.config);
  for (int attempt = 0; attempt < kAttachNoticeTries && !ok; ++attempt) {
    message->Clear();
    message->from_name = "ARCmail";
    message->from_address = context.config->gateway_address;
    message->to_name = d.identity.sysop_name;
    message->to_address = d.identity.link_address;
    message->subject = path;
    ok = WriteFtnMessage(context, *message, -1, kAttachNoticeAttributes, false);
  }
  return ok;
}

}  // namespace zk

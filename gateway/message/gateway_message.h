// The message in flight: one record that every source fills, every router
// reads and rewrites and every writer writes out, with its header and body
// buffers.  Exactly one message is in flight at a time; replies are built
// in the same record after the caller's message has been saved.
#ifndef ZK_GATEWAY_MESSAGE_GATEWAY_MESSAGE_H_
#define ZK_GATEWAY_MESSAGE_GATEWAY_MESSAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "gateway/message/echo_trail.h"
#include "gateway/message/message_ids.h"
#include "gateway/message/text_buffer.h"

namespace zk {

// A text field of at most N bytes; a longer text is cut when it is stored.
template <size_t N>
class FieldText {
 public:
  static constexpr size_t kMax = N;

  FieldText() = default;
  FieldText(std::string_view text) { Set(text); }  // NOLINT: converts like a string
  FieldText& operator=(std::string_view text) {
    Set(text);
    return *this;
  }

  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

  friend bool operator==(const FieldText& a, std::string_view b) { return a.text_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const FieldText& f) { return out << f.text_; }

 private:
  void Set(std::string_view text) { text_.assign(text.substr(0, N)); }
  std::string text_;
};

inline constexpr size_t kFieldMax = 100;
inline constexpr size_t kAttachmentsMax = 128;
inline constexpr size_t kCcRecipientMax = 64;
inline constexpr size_t kCcRecipientCount = 10;

// Every field of the record apart from the two buffers.  Which address
// form a field holds depends on the stage the message has reached: FTN
// address texts while an FTN message is read, Internet addresses once the
// source has converted them, FTN fields again for FTN delivery.
struct MessageFields {
  FieldText<kFieldMax> to_name;       // recipient FTN name ("All" for news, "UUCP" with a TO: line)
  FieldText<kFieldMax> from_name;     // sender FTN name
  FieldText<kFieldMax> to_address;    // FTN address, Internet address or newsgroup name
  FieldText<kFieldMax> from_address;  // "?@?" when an inbound header gave none
  FieldText<kFieldMax> reply_to;
  FieldText<kFieldMax> errors_to;  // generated replies go here before the sender
  FieldText<kFieldMax> site_text;  // the destination's site found by the domain lookup
  FieldText<kFieldMax> subject;
  FieldText<kFieldMax> date;               // FTN form from FTN sources, the Date: text otherwise
  FieldText<kAttachmentsMax> attachments;  // blank-separated file names or patterns
  // Made by the gateway itself: no MIME parts, never cut, marked
  // "Auto-Submitted: auto-replied"; an answer to it goes to the trash.
  bool generated_reply = false;
  bool oversized = false;  // the body was cut into parts; at the last part the region is valid
  // The region fields locate the message in its source file (positions in
  // bytes).  The UUCP writers copy what they send from there, so that long
  // header lines, large headers and cut bodies arrive as they came.
  bool source_region = false;     // the region is valid (also for a message in one part)
  int32_t region_handle = 0;      // the open source file
  int64_t region_resume = -1;     // position to restore in it after a copy; -1: none
  int64_t region_start = 0;       // first byte of the article (news) or of the body (mail)
  int64_t region_end = 0;         // just past the message
  int64_t region_header = 0;      // first byte of the header lines
  int64_t region_header_end = 0;  // just past the last header line (the empty line follows)
  // The header lines as the source stored them into header_buffer (cut to
  // their limits); a writer finds them there to put the source's bytes in
  // their place.
  std::string header_as_read;
  bool last_part = false;  // the last part of a cut message
  // The charset its CHRS kludge gives an FTN text (iconv name); empty
  // when it names none.
  std::string ftn_charset;
  // The inbound reader decoded MIME: body, subject and header lines are
  // UTF-8, and internet_charset is what the text part was written in.
  // The FTN writers convert such text into the destination's charset.
  bool decoded_text = false;
  std::string internet_charset;
  // The whole decoded subject (UTF-8), which `subject` may hold cut: in a
  // single-byte FTN charset more of it fits the FTN field.
  std::string decoded_subject;
  // The attachments are the files of the message's own MIME parts: what
  // leaves by UUCP is the message as it came, not a new MIME form.
  bool attachments_decoded = false;
  // The charset of the body in the text part of the MIME form the UUCP
  // writer makes for attachments; empty: US-ASCII.
  std::string text_part_charset;
  // The CHRS kludge the FTN writers give the converted text ("CHRS: CP437
  // 2"); empty: none.
  std::string chrs_kludge;
  bool from_host = false;  // received from the UUCP host
  // Carbon-copy addresses from "CC:" lines; recipient n (1..10) is
  // cc_recipients[n - 1], unused entries are empty.
  std::array<FieldText<kCcRecipientMax>, kCcRecipientCount> cc_recipients;
  // SEEN-BY and PATH of echomail from the FTN side, for the downlinks.
  EchoTrail echo_trail;
  // The id kludges of a message from the FTN side, read before the
  // kludges are stripped: its Message-ID and References come from them.
  FtnIds ftn_ids;
};

struct GatewayMessage : MessageFields {
  GatewayMessage() : header_buffer(kHeaderBufferSize), body_buffer(kBodyBufferSize) {}
  GatewayMessage(const GatewayMessage&) = delete;
  GatewayMessage& operator=(const GatewayMessage&) = delete;

  // RFC 822 header lines, each ended by CR (lines the gateway adds itself
  // end with LF); at most 31999 bytes.
  TextBuffer header_buffer;
  // Body text, lines ended by CR; at most 63999 bytes.
  TextBuffer body_buffer;

  // What routing did for the message as a whole, over all its recipients
  // and parts.  Kept through SavedMessage::Restore, reset by Clear().
  // Automatic answers made to it (error replies, bounces, function
  // answers): mail from the Internet side gets one at most.
  int answers = 0;
  // A writer put the attached files into an output (file-attach messages,
  // a MIME job, a JAM base): only then may the source release them.
  bool attachments_sent = false;

  uint16_t header_length() const { return static_cast<uint16_t>(header_buffer.size()); }
  uint16_t body_length() const { return static_cast<uint16_t>(body_buffer.size()); }

  // Every field empty, 0 or false, region_resume -1, both buffers empty,
  // answers 0 and attachments_sent false.  Sources call it before they
  // read a new message.
  void Clear();
};

// A copy of a message taken before it goes to one of several recipients,
// so that every recipient gets the same record, header and body although
// routing rewrites fields and puts reply text into the buffers.  The whole
// header and body are kept: a header is not cut at some size on restore.
// The storage is reused from one Save to the next.
class SavedMessage {
 public:
  void Save(const GatewayMessage& message);
  // Puts back every field, the header and the body as saved.
  // REQUIRES: Save was called.
  void Restore(GatewayMessage& message) const;

 private:
  MessageFields fields_;
  std::string header_;
  std::string body_;
};

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_GATEWAY_MESSAGE_H_

// Inbound Internet mail and news made readable on the FTN side: encoded
// words, quoted-printable and base64 text, the text part of
// multipart/alternative, and the other parts as files in an attach
// directory.  The message keeps its source region, so what goes on to
// UUCP systems still leaves as it came.
#ifndef ZK_GATEWAY_SOURCES_INBOUND_MIME_H_
#define ZK_GATEWAY_SOURCES_INBOUND_MIME_H_

#include <functional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "gateway/message/gateway_message.h"

namespace zk {

// A message whose body is larger than this, or that has more files than
// this, is delivered as it came.
inline constexpr size_t kMaxDecodedMessage = 16 * 1024 * 1024;
inline constexpr size_t kMaxDecodedFiles = 64;

struct DecodedInbound {
  bool decoded = false;    // the message was changed
  std::string body;        // the decoded text, lines ended by CR
  std::string attach_dir;  // the files' directory ("" none), with its "/"
};

// Decodes the message whose header lines are in message.header_buffer and
// whose raw body is `body`.  Plain 7-bit text without MIME is left alone
// (decoded false).  Otherwise the header lines, the subject and
// decoded_text/internet_charset of the message are set and the text is
// returned for the caller to put into parts; with `files` the other MIME
// parts are written into a new attach directory, which becomes the
// message's attachment list.  When the files cannot be written the
// message stays as it came (logged at "!").  8-bit text naming no charset
// is read in `fallback`.  `body` may be a view of message.body_buffer,
// which is left as it is.
DecodedInbound DecodeInbound(const GatewayConfig& config, GatewayMessage& message,
                             std::string_view body, std::string_view fallback, bool files,
                             const std::function<void(char, std::string_view)>& log);

// A file name from a message made safe for the attach directory: its last
// path component, letters, digits, ".", "-" and "_" only (others "_"), no
// leading dot, at most 64 characters with its extension kept; `index`
// names a file that has none.
std::string SafeAttachName(std::string_view name, size_t index);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_INBOUND_MIME_H_

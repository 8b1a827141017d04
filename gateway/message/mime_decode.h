// Reading MIME (RFC 2045-2047, 2231) for FTN readers: encoded words in
// header texts, quoted-printable and base64 bodies, the text part of
// multipart/alternative and the other parts of a multipart message as
// files.  Everything is read from outside and checked: a damaged message
// decodes as far as it goes and loses no byte of text.
#ifndef ZK_GATEWAY_MESSAGE_MIME_DECODE_H_
#define ZK_GATEWAY_MESSAGE_MIME_DECODE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// A header value with its encoded words decoded, in UTF-8.  Whitespace
// between two encoded words goes; an encoded word cut off at the end
// (by a line limit) goes too; 8-bit text outside them is taken as UTF-8
// when it is valid UTF-8, else in `fallback` (an iconv name).
std::string DecodeHeaderText(std::string_view value, std::string_view fallback);

// The value of parameter `name` of a structured header value
// ('text/plain; charset="utf-8"'), with RFC 2231 forms (name*=, name*0=)
// decoded into UTF-8; empty when it is not there.
std::string HeaderParameter(std::string_view value, std::string_view name);

std::string DecodeQuotedPrintable(std::string_view text);
// Characters outside the base64 alphabet are skipped.
std::string DecodeBase64(std::string_view text);

struct MimeFile {
  std::string name;  // as the message names it (unchecked), UTF-8
  std::string data;
};

struct DecodedBody {
  std::string text;     // UTF-8, lines ended by CR
  std::string charset;  // what the text part was written in (iconv name)
  std::vector<MimeFile> files;
};

// Whether a message needs decoding: its header (lines ended by CR or LF)
// declares MIME content other than plain 7-bit text, holds an encoded
// word or an 8-bit byte, or its body holds an 8-bit byte.
bool NeedsMimeDecoding(std::string_view header, std::string_view body);

// The header field `name` ("Subject", any case) unfolded, or empty.
std::string HeaderField(std::string_view header, std::string_view name);

// Decodes a message body (lines ended by CR, LF or CR LF) by the MIME
// fields of its header.  Text without a charset that is not 7-bit or
// valid UTF-8 is read in `fallback`.
DecodedBody DecodeMimeBody(std::string_view header, std::string_view body,
                           std::string_view fallback);

// The header lines (ended by CR) with every field that holds an encoded
// word or 8-bit text unfolded into one line and decoded into UTF-8, the
// others as they are, and without the MIME-Version and Content-* fields,
// which no longer describe the decoded text.
std::string DecodeHeaderLines(std::string_view header, std::string_view fallback);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_MIME_DECODE_H_

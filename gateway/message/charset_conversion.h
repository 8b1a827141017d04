// Text between the charsets of the two sides.  Inbound, text the reader
// decoded from MIME (UTF-8) is written in the FTN charset of its
// destination with an FTS-5003 CHRS kludge; outbound, 8-bit FTN text is
// sent as UTF-8 with its MIME labels and RFC 2047 encoded header words.
// Plain 7-bit text passes both ways untouched.
#ifndef ZK_GATEWAY_MESSAGE_CHARSET_CONVERSION_H_
#define ZK_GATEWAY_MESSAGE_CHARSET_CONVERSION_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "gateway/message/charset_settings.h"
#include "gateway/message/gateway_message.h"

namespace zk {

// For a message the reader decoded (decoded_text): converts subject,
// names, header lines and body from UTF-8 into the FTN charset of the
// first of `key` and `other` that has one (link addresses, group names),
// or the pass-through charset (the one the text came in); the subject is
// cut to `subject_max` bytes on a character boundary.  Returns the CHRS
// kludge text ("CHRS: CP437 2"), empty when the message was not decoded
// or its text is 7-bit; decoded_text is cleared, so a second call does
// nothing.
std::string ConvertForFtn(GatewayMessage& message, const CharsetSettings& settings,
                          std::string_view key, std::string_view other, size_t subject_max);

// For an FTN message about to leave by UUCP (its header lines built, each
// ended by LF or CR): when a header line or the body has an 8-bit byte,
// the text is converted from its charset (ftn_charset, else the FTN
// charset of link `key`) into UTF-8, 8-bit header texts become encoded
// words, and the MIME-Version, Content-Type and Content-Transfer-Encoding
// lines are appended (quoted-printable when `mail` and the settings ask
// for it, else 8bit).  A message with attachments gets no MIME lines (the
// UUCP writer makes its MIME form): text_part_charset tells the charset
// of its text part.  A text too long for the body as UTF-8 stays in its
// charset, labelled so.
void LabelForInternet(GatewayMessage& message, const CharsetSettings& settings,
                      std::string_view key, bool mail);

// The header of the MIME text part ("--B" and "Content-Type: text/plain;
// charset=US-ASCII", each ended by LF) for a text in `charset`, with its
// transfer encoding 8bit; as it is when `charset` is empty.
std::string LabelTextPart(std::string_view part_header, std::string_view charset);

// RFC 2047 encoded words ("=?UTF-8?B?...?=") for UTF-8 text, each at most
// 75 characters, joined by `separator`; each word holds whole characters.
std::string EncodedWords(std::string_view utf8, std::string_view separator = "\n ");

// Quoted-printable (RFC 2045) of text whose lines end with CR; lines of
// at most 76 characters, ended by CR.
std::string QuotedPrintable(std::string_view text);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_CHARSET_CONVERSION_H_

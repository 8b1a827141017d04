// Text between the charsets of the two sides: text the inbound reader
// decoded from MIME (UTF-8) is written in the FTN charset of its
// destination with an FTS-5003 CHRS kludge.  Plain 7-bit text passes
// untouched.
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

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_CHARSET_CONVERSION_H_

// Character sets of message text: the FTN names of the CHRS kludge
// (FTS-5003), the MIME names of the Internet side, and conversion between
// them through iconv.  Text in flight is bytes; a conversion never loses a
// character silently: what the target cannot hold becomes a readable
// transliteration or "?".
#ifndef ZK_GATEWAY_MESSAGE_CHARSETS_H_
#define ZK_GATEWAY_MESSAGE_CHARSETS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zk {

inline constexpr std::string_view kUtf8 = "UTF-8";
inline constexpr std::string_view kDefaultFtnCharset = "CP437";

// The iconv name of a charset named the FTN way ("LATIN-1", "IBMPC",
// "CP866") or the MIME way ("iso-8859-1", "koi8-r", "us-ascii"),
// upper-cased; empty when iconv does not know it.
std::string CharsetName(std::string_view name);

// The name MIME readers know an iconv charset by ("IBM437", "IBM866",
// "windows-1252", "ISO-8859-1").
std::string MimeCharsetName(std::string_view charset);

// The CHRS kludge line for an iconv name, without the 0x01 lead-in and
// the line end: "CHRS: CP437 2", "CHRS: LATIN-1 2", "CHRS: UTF-8 4".
std::string ChrsText(std::string_view charset);

// The charset named by the first CHRS (or CHARSET) kludge of an FTN text
// (lines ended by CR, LF or NUL, kludges begun by 0x01), as an iconv
// name; empty when there is none or it names nothing iconv knows.
std::string ChrsOfText(std::string_view text);

// True when every byte is below 128.
bool IsSevenBit(std::string_view text);

// `text` converted from charset `from` to charset `to` (iconv names).
// Bytes that are not valid in `from` become "?"; characters `to` lacks
// become their transliteration or "?".
std::string ConvertText(std::string_view text, std::string_view from, std::string_view to);

// True when `text` is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// The longest beginning of `text` of at most `max` bytes that does not
// end inside a character of `charset` (only UTF-8 has characters of more
// than one byte among the charsets here).
std::string_view CutOnCharacter(std::string_view text, size_t max, std::string_view charset);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_CHARSETS_H_

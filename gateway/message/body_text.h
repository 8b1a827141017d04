// Conversions of message text between the FTN and the Internet side:
// control bytes, soft line ends, kludge and echomail control lines, and
// the wrapping of long lines.
#ifndef ZK_GATEWAY_MESSAGE_BODY_TEXT_H_
#define ZK_GATEWAY_MESSAGE_BODY_TEXT_H_

#include <cstddef>
#include <string>

#include "gateway/message/text_buffer.h"

namespace zk {

inline constexpr char kKludgeByte = '\x01';
inline constexpr char kSoftCr = '\x8D';
// WrapLines breaks a line when a blank or CR is reached as its character
// number 81 or later (the blank or CR itself counted).
inline constexpr size_t kWrapColumn = 80;
// Blanks WrapLines leaves behind the text (the last byte of the text and
// 127 more).
inline constexpr size_t kWrapFillBytes = 128;

// For Internet text about to enter an FTN message, so that it cannot carry
// kludges: 0x01 becomes "@", LF and 0x8D become CR, NUL and 0x1A become a
// blank; then TrimBuffer.
void CleanControls(TextBuffer& buffer);

// For FTN text going to the Internet.  Removes every LF and 0x8D, then
// scans once with a count of the characters since the last line end: when a
// blank or CR is reached with the count above 80, the blank or CR seen last
// before it becomes the line end, so a broken line keeps at most 79
// characters (80 when its first word is that long); a line without a blank
// is left whole.  Finally blanks are
// written from the last byte of the text on, 128 bytes, as far as the
// storage reaches, the length staying the same: a final line end (CR, LF
// or NUL) becomes a blank, which callers that need it set back or append.
// A final byte that is not a line end is kept, so no character is lost.
// The line length is counted without limit, and every CR starts the count
// again, so long lines and the lines after a break wrap alike.
void WrapLines(TextBuffer& buffer);

// Removes every kludge line (from a 0x01 byte up to and including the next
// NUL or CR) and, outside them, every LF and 0x8D; then TrimBuffer; then
// appends one CR (when the buffer is full, its last byte becomes the CR).
void StripKludges(TextBuffer& buffer);

// Removes the echomail control lines: every "SEEN-BY:" line, an "AREA:"
// first line, every tear line ("---" alone or followed by a blank) and every
// " * Origin:" line; then TrimBuffer.  Returns the text of the last Origin
// line after its first ten characters, cut before its last "(" and trimmed
// (empty when there is none).
std::string StripEchoLines(TextBuffer& buffer);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_BODY_TEXT_H_

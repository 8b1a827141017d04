// The header rules: which RFC 822 header lines of an Internet message
// about to become an FTN message are killed, hidden as kludge lines or
// shown as text.
#ifndef ZK_GATEWAY_MESSAGE_HEADER_RULES_H_
#define ZK_GATEWAY_MESSAGE_HEADER_RULES_H_

#include <cstddef>

#include "common/config.h"
#include "gateway/message/text_buffer.h"

namespace zk {

// Header names are compared in their first 32 characters.
inline constexpr size_t kHeaderNameLength = 32;

// Applies config.header_rules and config.unknown_header_action to the
// header lines, one by one; a line ends at CR, LF or CR LF (kept as they
// are), and a last line without an end is taken as ending with CR.
//  - The separator of a line is its first blank, or a tab that stands
//    before it; the name is the text before it, upper-cased, at most 32
//    characters.  A line without a blank, a line that begins with a blank
//    or tab, and a name beginning with a backspace make a continuation
//    line, which takes the action of the line before (the first takes
//    UnknownHeaderAction); one beginning with "AREA:" is shown as text.
//  - A header line takes Text when keep_from is set and its name is
//    "FROM:"; otherwise the action of the first rule (1..50) whose stored
//    name equals the name or, for a rule with a "*", whose part before the
//    first "*" begins the name; no rule: UnknownHeaderAction.  An empty
//    rule name matches nothing; an action other than 0..2 (a damaged
//    record) counts as Hide, which neither loses nor shows the line.
//  - Kill removes the line; Hide puts 0x01 in front of it; Text keeps it.
//    A header line that holds a tab, or whose first blank is followed by
//    another blank or a tab, and is not killed, is respaced: its name as
//    written, one blank, the rest with blanks and tabs trimmed, CR.
// Returns true when some line is shown as text (the FTN writer then puts
// an empty line between the header and the body).
// Hiding makes lines longer; when the result would pass the buffer's
// limit, the lines from the first one that does not fit on are dropped
// whole (never half a line).
bool ApplyHeaderRules(TextBuffer& header, bool keep_from, const GatewayConfig& config);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_HEADER_RULES_H_

// Date texts of FTN messages ("07 Mar 99  23:05:01", the same form as the
// log's) and of RFC 822 headers ("07 Mar 1999 23:05:01 +0100").
#ifndef ZK_GATEWAY_MESSAGE_FTS_DATES_H_
#define ZK_GATEWAY_MESSAGE_FTS_DATES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

// Two-digit day, blank, three-letter month, blank, two-digit year, two
// blanks, HH:MM:SS: 19 characters.
std::string FtsDateOf(int32_t seconds);
std::string FtsDateNow();

// Reads the fixed positions of an FTN date text: day at characters 1-2,
// month name at 4-6 (any case; an unknown name counts as month 0, which
// the date arithmetic reads as January), year at 8-9 (below 90: 2000 +
// year, else 1900 + year), hours 12-13, minutes 15-16, seconds 18-19.
// Nothing is validated; a short text reads its missing fields as 0.
int32_t ParseFtsDate(std::string_view text);

// The zone of a generated date: the configured TimeZone text, or, when
// that is empty, the system's offset at that moment ("+0100", "-0500").
std::string ZoneText(std::string_view time_zone, int32_t seconds);

// Day " " month " " four-digit year " " HH:MM:SS " " zone (ZoneText).
std::string RfcDateOf(int32_t seconds, std::string_view time_zone);
std::string RfcDateNow(std::string_view time_zone);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_FTS_DATES_H_

// Message dates in whatever shape they arrive (FTN date fields, RFC 822
// "Date:" values, numeric dates) made into the FTN date text that stored
// messages, packets and JAM headers carry: "07 Mar 05  23:05:01".
#ifndef ZK_GATEWAY_MESSAGE_FTN_DATE_H_
#define ZK_GATEWAY_MESSAGE_FTN_DATE_H_

#include <string>
#include <string_view>

namespace zk {

// Two-digit day, blank, three-letter month, blank, two-digit year, two
// blanks, HH:MM:SS (19 characters); the current date and time (FtsDateNow)
// when the text is empty or no day, month and year can be found in it.
//
// "/" counts as "-", and a "-" that does not stand between two digits as a
// blank.  Then word by word:
//  - a numeric date A-B-C (one- or two-digit A, two-digit B and C; a
//    four-digit 19xx or 20xx year as C counts by its last two digits):
//    A >= 32 gives year A, month B, day C, otherwise month A, day B, year
//    C; a month above 12 changes places with the day (31-12-99);
//  - a time H:MM[:SS], or H:MM followed by AM or PM (the 12-hour clock:
//    12:30AM is 00:30:00, 12:30PM is 12:30:00, 1:05PM is 13:05:00);
//  - an English month name (its first three letters, any case); a number
//    1..31 just before it is the day;
//  - anything else is kept for a second look: a number below 32 is the day
//    when it is above 12 or the month is known, else the month; once day
//    and month are known, a one- or two-digit number is the year (05 is
//    2005, so every date the gateway itself writes reads back); a number
//    of 32 or more is the year.
// Years are given modulo 100.  A day outside 1..31 or a month outside
// 1..12 counts as no date.
std::string FtnDateText(std::string_view text);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_FTN_DATE_H_

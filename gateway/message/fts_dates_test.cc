/*
 * Checks the date texts both ways: seconds into the FTN and RFC 822 forms, and an FTN text back
 * into seconds. Expected seconds come mostly from DateToSeconds, so a row states a calendar date
 * and not a bare number. The zone cases set TZ first, because ZoneText asks the system when no
 * zone is configured.
 */
#include "gateway/message/fts_dates.h"

#include <gtest/gtest.h>

#include "common/dates.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

TEST(FtsDateTest, FormatsLikeTheLog) {
  EXPECT_EQ(FtsDateOf(DateToSeconds(1999, 3, 7, 23, 5, 1)), "07 Mar 99  23:05:01");
  EXPECT_EQ(FtsDateOf(DateToSeconds(2005, 12, 31, 0, 0, 0)), "31 Dec 05  00:00:00");
  EXPECT_EQ(FtsDateOf(0), "01 Jan 70  00:00:00");
}

// Both Now functions read NowSeconds, so one replaced clock fixes both texts.
TEST(FtsDateTest, NowUsesTheClock) {
  SetClockForTesting([] { return DateToSeconds(2001, 2, 3, 4, 5, 6); });
  EXPECT_EQ(FtsDateNow(), "03 Feb 01  04:05:06");
  EXPECT_EQ(RfcDateNow("EST"), "03 Feb 2001 04:05:06 EST");
  SetClockForTesting(nullptr);
}

// The rows with month 0 hand that 0 to DateToSeconds just as the parser does, so they pin only the
// month number. "NFE" is found at offset 2 of the month string, and 2 % 3 is not 0, so it counts
// as unknown.
TEST(ParseFtsDateTest, Table) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"07 Mar 99  23:05:01", DateToSeconds(1999, 3, 7, 23, 5, 1)},
      {"07 Mar 05  23:05:01", DateToSeconds(2005, 3, 7, 23, 5, 1)},
      {"01 Jan 89  00:00:00", DateToSeconds(2089, 1, 1, 0, 0, 0)},  // below 90: 2000s
      {"01 Jan 90  00:00:00", DateToSeconds(1990, 1, 1, 0, 0, 0)},
      {"31 dec 99  12:34:56", DateToSeconds(1999, 12, 31, 12, 34, 56)},  // any case
      {" 7 Mar 99  23:05:01", DateToSeconds(1999, 3, 7, 23, 5, 1)},      // blank-padded day
      {"07 Xyz 99  23:05:01", DateToSeconds(1999, 0, 7, 23, 5, 1)},      // unknown month
      {"07 NFE 99  23:05:01", DateToSeconds(1999, 0, 7, 23, 5, 1)},      // not a whole name
      {"07 Mar 99", DateToSeconds(1999, 3, 7, 0, 0, 0)},                 // short text
      {"", DateToSeconds(2000, 0, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFtsDate(c.text), c.expected) << c.text;
}

// Two-digit years below 90 read as 20xx, so a 1989 date would come back as 2089; the range
// therefore starts at 1990.
TEST(ParseFtsDateTest, ReadsBackWhatFtsDateOfWritesFrom1990To2037) {
  for (int32_t t : {DateToSeconds(1990, 1, 1, 0, 0, 0), DateToSeconds(1999, 12, 31, 23, 59, 59),
                    951868800, 1234567890, DateToSeconds(2037, 12, 31, 23, 59, 59)})
    EXPECT_EQ(ParseFtsDate(FtsDateOf(t)), t) << t;
}

TEST(RfcDateTest, FourDigitYearAndZone) {
  EXPECT_EQ(RfcDateOf(DateToSeconds(1999, 3, 7, 23, 5, 1), "+0100"), "07 Mar 1999 23:05:01 +0100");
  EXPECT_EQ(RfcDateOf(DateToSeconds(2037, 1, 9, 1, 2, 3), "GMT"), "09 Jan 2037 01:02:03 GMT");
  // No zone configured: the system's offset at that moment.
  testing::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(RfcDateOf(0, ""), "01 Jan 1970 00:00:00 +0100");
  EXPECT_EQ(RfcDateOf(DateToSeconds(2026, 6, 1, 12, 0, 0), ""), "01 Jun 2026 12:00:00 +0200");
  testing::ScopedEnv west("TZ", "EST5");
  // A zone of blanks counts as none; the 300 minutes west become 05 and 00 behind the minus sign.
  EXPECT_EQ(RfcDateOf(DateToSeconds(2026, 6, 1, 12, 0, 0), " "), "01 Jun 2026 12:00:00 -0500");
}

}  // namespace
}  // namespace zk

#include "gateway/message/ftn_date.h"

#include <gtest/gtest.h>

#include "common/dates.h"
#include "gateway/message/fts_dates.h"

namespace zk {
namespace {

struct DateCase {
  const char* text;
  const char* expected;
};

TEST(FtnDateTextTest, DateShapes) {
  const DateCase cases[] = {
      // RFC 822 with weekday, four-digit year and zone: the zone is dropped.
      {"Tue, 07 Mar 2005 23:05:01 +0100", "07 Mar 05  23:05:01"},
      {"Sat, 29 Feb 2020 7:05:09 -0500", "29 Feb 20  07:05:09"},
      {"Thu, 1 Jan 1970 00:00:00 GMT", "01 Jan 70  00:00:00"},
      {"7 march 1999 23:05", "07 Mar 99  23:05:00"},
      // The FTN form itself, also with years of 2000 to 2031.
      {"07 Mar 99  23:05:01", "07 Mar 99  23:05:01"},
      {"07 Mar 05  23:05:01", "07 Mar 05  23:05:01"},
      {"31 Dec 31  12:00:00", "31 Dec 31  12:00:00"},
      {"01 Jan 00  00:00:01", "01 Jan 00  00:00:01"},
      // ctime form: month first, the day follows.
      {"Mon Jan  2 10:11:12 2006", "02 Jan 06  10:11:12"},
      {"Jan 2 31", "02 Jan 31  00:00:00"},
      // Numeric dates.
      {"12/31/99", "31 Dec 99  00:00:00"},
      {"99-12-31", "31 Dec 99  00:00:00"},
      {"31-12-99", "31 Dec 99  00:00:00"},  // day and month change places
      {"01/15/00", "15 Jan 00  00:00:00"},
      {"1/15/05", "15 Jan 05  00:00:00"},
      {"12-31-1999", "31 Dec 99  00:00:00"},
      {"01-15-2005", "15 Jan 05  00:00:00"},
      {"12/31/99 23:59:59", "31 Dec 99  23:59:59"},
      // The 12-hour clock.
      {"1/15/05 1:05PM", "15 Jan 05  13:05:00"},
      {"1/15/05 12:30PM", "15 Jan 05  12:30:00"},
      {"1/15/05 12:30AM", "15 Jan 05  00:30:00"},
      {"1/15/05 11:59pm", "15 Jan 05  23:59:00"},
      {"1/15/05 01:00AM", "15 Jan 05  01:00:00"},
      // Leftover numbers.
      {"Mar 7 2005", "07 Mar 05  00:00:00"},
      {"2005 Mar 7", "07 Mar 05  00:00:00"},
      {"7 Mar, 05", "07 Mar 05  00:00:00"},
      // Words that only look like months do not count as one.
      {"07 Mar 05 Annex", "07 Mar 05  00:00:00"},
  };
  for (const DateCase& c : cases) EXPECT_EQ(FtnDateText(c.text), c.expected) << c.text;
}

TEST(FtnDateTextTest, NoDateGivesTheCurrentTime) {
  int32_t now = DateToSeconds(2026, 12, 22, 18, 30, 15);
  SetClockForTesting([now] { return now; });
  const char* cases[] = {
      "",           "no date here",
      "12:00:00",    // a time alone
      "Mar 2005",    // no day
      "07 Mar",      // no year
      "32-13-99",    // neither order gives a month
      "12-45-99",    // day out of range
      "Tue, +0100",  // a zone is not a year
      "ab:cd:ef",
  };
  for (const char* text : cases) EXPECT_EQ(FtnDateText(text), "22 Dec 26  18:30:15") << text;
  SetClockForTesting(nullptr);
}

TEST(FtnDateTextTest, BadTimesKeepMidnight) {
  const DateCase cases[] = {
      {"07 Mar 05 25:00:00", "07 Mar 05  00:00:00"},
      {"07 Mar 05 13:30PM", "07 Mar 05  00:00:00"},
      {"07 Mar 05 1:5", "07 Mar 05  00:00:00"},
  };
  for (const DateCase& c : cases) EXPECT_EQ(FtnDateText(c.text), c.expected) << c.text;
}

TEST(FtnDateTextTest, ReadsBackWhatTheGatewayWrites) {
  // Every year the 32-bit clock covers comes back from its own text.
  for (int year = 1970; year <= 2037; ++year) {
    int32_t t = DateToSeconds(year, 6, 15, 8, 9, 10);
    std::string text = FtsDateOf(t);
    EXPECT_EQ(FtnDateText(text), text) << year;
    EXPECT_EQ(FtnDateText(RfcDateOf(t, "+0100")), text) << year;
  }
}

}  // namespace
}  // namespace zk

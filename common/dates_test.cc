/*
 * Checks the date arithmetic in both directions, first against fixed values and then against the C
 * library. The fixed tables hold the edges: leap days, the two-digit year rule, the end of the
 * 32-bit range and seconds before 1970. The clock tests share one global override, so each of them
 * leaves or puts the real clock in place.
 */
#include "common/dates.h"

#include <gtest/gtest.h>
#include <time.h>

namespace zk {
namespace {

TEST(DateToSecondsTest, Table) {
  struct Row {
    int y, mo, d, h, mi, s;
    int32_t want;
  } rows[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1971, 1, 1, 0, 0, 0, 31536000},
      {1972, 1, 1, 0, 0, 0, 63072000},
      {1972, 3, 1, 0, 0, 0, 63072000 + 60 * 86400},  // 29 February 1972 counted
      {2000, 3, 1, 0, 0, 0, 951868800},              // 2000 is a leap year
      {1999, 12, 31, 23, 59, 59, 946684799},
      {1905, 1, 1, 0, 0, 0, 1104537600},  // 1905 counts as 2005
      {2005, 1, 1, 0, 0, 0, 1104537600},
      {1939, 6, 1, 0, 0, 0, -2104468096},   // 2039: past 2038 the count wraps
      {2038, 1, 19, 3, 14, 7, 2147483647},  // the last valid second
      {1970, 1, 1, 1, 2, 3, 3723},
  };
  for (const Row& r : rows)
    EXPECT_EQ(DateToSeconds(r.y, r.mo, r.d, r.h, r.mi, r.s), r.want)
        << r.y << "-" << r.mo << "-" << r.d << " " << r.h << ":" << r.mi << ":" << r.s;
}

// timegm does the same arithmetic on wall-clock fields with the Gregorian
// rules, which agree with "every fourth year" over 1970..2037.
TEST(DateToSecondsTest, AgreesWithGregorianCalendarOverTheValidRange) {
  // Walks the full valid range, converting each date to seconds and back, so an error in one
  // direction cannot be hidden by the same error in the other.
  for (int y = 1970; y <= 2037; ++y) {
    for (int m = 1; m <= 12; ++m) {
      // Days 1 and 28 exist in every month, and lie on both sides of the month boundary where a
      // wrong day table would show.
      for (int d : {1, 28}) {
        struct tm tm {};
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        tm.tm_hour = 13;
        tm.tm_min = 5;
        tm.tm_sec = 9;
        // timegm applies no time zone, and it also fills in tm_wday, which serves as the expected
        // weekday below.
        int32_t want = static_cast<int32_t>(timegm(&tm));
        ASSERT_EQ(DateToSeconds(y, m, d, 13, 5, 9), want) << y << "-" << m << "-" << d;
        DateTime dt = SecondsToDate(want);
        ASSERT_EQ(dt.year, y % 100) << want;
        ASSERT_EQ(dt.month, m) << want;
        ASSERT_EQ(dt.day, d) << want;
        ASSERT_EQ(dt.hour, 13);
        ASSERT_EQ(dt.minute, 5);
        ASSERT_EQ(dt.second, 9);
        ASSERT_EQ(dt.weekday, tm.tm_wday) << want;
      }
    }
  }
}

TEST(SecondsToDateTest, Table) {
  // The expected year has two digits, so 2000 appears as 0 and 2038 as 38.
  struct Row {
    int32_t seconds;
    int y, mo, d, h, mi, s, wd;
  } rows[] = {
      {0, 70, 1, 1, 0, 0, 0, 4},          // a Thursday
      {63072000, 72, 1, 1, 0, 0, 0, 6},   // a Saturday
      {68169600, 72, 2, 29, 0, 0, 0, 2},  // leap day
      {951868800, 0, 3, 1, 0, 0, 0, 3},   // year 2000 as 0
      {946684799, 99, 12, 31, 23, 59, 59, 5},
      {2147483647, 38, 1, 19, 3, 14, 7, 2},
  };
  for (const Row& r : rows) {
    DateTime dt = SecondsToDate(r.seconds);
    EXPECT_EQ(dt.year, r.y) << r.seconds;
    EXPECT_EQ(dt.month, r.mo) << r.seconds;
    EXPECT_EQ(dt.day, r.d) << r.seconds;
    EXPECT_EQ(dt.hour, r.h) << r.seconds;
    EXPECT_EQ(dt.minute, r.mi) << r.seconds;
    EXPECT_EQ(dt.second, r.s) << r.seconds;
    EXPECT_EQ(dt.weekday, r.wd) << r.seconds;
  }
}

// One second before the epoch must be 31 December 1969, 23:59:59, a Wednesday. Plain truncating
// division would give day 0 and a negative remainder.
TEST(SecondsToDateTest, NegativeSecondsGiveSaneFields) {
  DateTime dt = SecondsToDate(-1);  // out of range, but never garbage
  EXPECT_EQ(dt.year, 69);
  EXPECT_EQ(dt.month, 12);
  EXPECT_EQ(dt.day, 31);
  EXPECT_EQ(dt.hour, 23);
  EXPECT_EQ(dt.second, 59);
  EXPECT_EQ(dt.weekday, 3);
}

TEST(ShortDateTest, Table) {
  EXPECT_EQ(ShortDate(DateToSeconds(1999, 12, 31, 12, 0, 0)), "12-31-99");
  EXPECT_EQ(ShortDate(DateToSeconds(2005, 3, 7, 0, 0, 0)), "03-07-05");
  EXPECT_EQ(ShortDate(0), "01-01-70");
}

// Positive numbers give full names and negative ones three letters; the question marks for 0, 13
// and -13 follow the same split, nine or three.
TEST(MonthNameTest, Table) {
  struct Row {
    int m;
    const char* want;
  } rows[] = {
      {1, "January"}, {9, "September"}, {12, "December"},  {-1, "Jan"},  {-9, "Sep"},
      {-12, "Dec"},   {0, "?????????"}, {13, "?????????"}, {-13, "???"},
  };
  for (const Row& r : rows) EXPECT_EQ(MonthName(r.m), r.want) << r.m;
}

TEST(NowSecondsTest, InjectedClock) {
  SetClockForTesting([] { return DateToSeconds(2024, 2, 29, 10, 0, 0); });
  EXPECT_EQ(NowSeconds(), DateToSeconds(2024, 2, 29, 10, 0, 0));
  // Ten in the morning and midnight fall on the same day number, since the division drops the
  // hours.
  EXPECT_EQ(TodayNumber(), DateToSeconds(2024, 2, 29, 0, 0, 0) / 86400);
  // The override is global and would otherwise freeze the time for later tests.
  SetClockForTesting(nullptr);
}

TEST(NowSecondsTest, RealClockIsLocalWallClock) {
  // Wall-clock fields, no zone arithmetic: compare with localtime's fields.
  SetClockForTesting(nullptr);
  // The reference time is read before NowSeconds is called, so got cannot be the earlier one while
  // the clock runs forward.
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  int32_t want =
      DateToSeconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  int32_t got = NowSeconds();
  EXPECT_GE(got, want);
  EXPECT_LE(got, want + 5);  // not a timing test: only the same minute or so
}

}  // namespace
}  // namespace zk

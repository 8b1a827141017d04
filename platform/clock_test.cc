#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace zk::platform {
namespace {

// Runs the body with TZ set, restoring the old zone afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(ClockTest, LocalFieldsFollowTheZone) {
  struct Row {
    const char* tz;
    int64_t unix_seconds;
    LocalTime want;
  } rows[] = {
      {"UTC0", 0, {1970, 1, 1, 0, 0, 0}},
      {"UTC0", 951868800, {2000, 3, 1, 0, 0, 0}},
      {"EST5", 0, {1969, 12, 31, 19, 0, 0}},        // five hours behind
      {"JST-9", 951868800, {2000, 3, 1, 9, 0, 0}},  // nine hours ahead
  };
  for (const Row& r : rows) {
    ScopedTimeZone zone(r.tz);
    LocalTime t = ToLocalTime(r.unix_seconds);
    EXPECT_EQ(t.year, r.want.year) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.month, r.want.month) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.day, r.want.day) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.hour, r.want.hour) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.minute, r.want.minute) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.second, r.want.second) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(FromLocalTime(t), r.unix_seconds) << r.tz;
  }
}

// Seconds since the epoch of UTC fields, by the C library.
int64_t Utc(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

bool SameFields(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// Around the changes to and from daylight saving, in a zone read from its
// file and in zones given as rules.  want_unix 0: the fields come twice
// (the hour the clocks go back), either time will do.
TEST(ClockTest, OffsetsAroundDaylightSavingChanges) {
  struct Row {
    const char* tz;
    LocalTime local;
    int want_offset;
    int64_t want_unix;
  } rows[] = {
      // 2024: summer time from 31 March 01:00 UTC to 27 October 01:00 UTC.
      {"Europe/Berlin", {2024, 1, 15, 12, 0, 0}, 60, Utc(2024, 1, 15, 11, 0)},
      {"Europe/Berlin", {2024, 7, 1, 12, 0, 0}, 120, Utc(2024, 7, 1, 10, 0)},
      {"Europe/Berlin", {2024, 3, 31, 1, 59, 59}, 60, Utc(2024, 3, 31, 0, 59, 59)},
      // Skipped: 02:30 is taken as 03:30 summer time.
      {"Europe/Berlin", {2024, 3, 31, 2, 30, 0}, 120, Utc(2024, 3, 31, 1, 30)},
      {"Europe/Berlin", {2024, 3, 31, 3, 0, 0}, 120, Utc(2024, 3, 31, 1, 0)},
      {"Europe/Berlin", {2024, 10, 27, 1, 59, 59}, 120, Utc(2024, 10, 26, 23, 59, 59)},
      {"Europe/Berlin", {2024, 10, 27, 2, 30, 0}, 0, 0},
      {"Europe/Berlin", {2024, 10, 27, 3, 0, 0}, 60, Utc(2024, 10, 27, 2, 0)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 3, 29, 2, 15, 0}, 120, Utc(2026, 3, 29, 1, 15)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 10, 25, 3, 0, 0}, 60, Utc(2026, 10, 25, 2, 0)},
      // West of Greenwich: 10 March 07:00 UTC to 3 November 06:00 UTC.
      {"EST5EDT,M3.2.0,M11.1.0", {2024, 3, 10, 1, 59, 59}, -300, Utc(2024, 3, 10, 6, 59, 59)},
      {"EST5EDT,M3.2.0,M11.1.0", {2024, 3, 10, 2, 30, 0}, -240, Utc(2024, 3, 10, 7, 30)},
      {"EST5EDT,M3.2.0,M11.1.0", {2024, 11, 3, 1, 30, 0}, 0, 0},
      {"EST5EDT,M3.2.0,M11.1.0", {2024, 11, 3, 2, 0, 0}, -300, Utc(2024, 11, 3, 7, 0)},
      // Half an hour of summer time, and a zone without any.
      {"Australia/Lord_Howe", {2024, 1, 10, 12, 0, 0}, 660, Utc(2024, 1, 10, 1, 0)},
      {"Australia/Lord_Howe", {2024, 7, 10, 12, 0, 0}, 630, Utc(2024, 7, 10, 1, 30)},
      {"Asia/Kolkata", {2024, 7, 10, 12, 0, 0}, 330, Utc(2024, 7, 10, 6, 30)},
  };
  for (const Row& r : rows) {
    ScopedTimeZone zone(r.tz);
    const LocalTime& f = r.local;
    std::string what = std::string(r.tz) + " " + std::to_string(f.year) + "-" +
                       std::to_string(f.month) + "-" + std::to_string(f.day) + " " +
                       std::to_string(f.hour) + ":" + std::to_string(f.minute);
    int64_t t = FromLocalTime(f);
    int offset = UtcOffsetMinutes(f);
    if (r.want_unix == 0) {
      // Either of the two times, with its own offset.
      EXPECT_TRUE(SameFields(ToLocalTime(t), f)) << what;
      EXPECT_EQ(Utc(f.year, f.month, f.day, f.hour, f.minute, f.second) - offset * 60, t) << what;
    } else {
      EXPECT_EQ(t, r.want_unix) << what;
      EXPECT_EQ(offset, r.want_offset) << what;
    }
  }
}

// Every quarter of an hour of two years agrees with mktime, but for the
// fields that come twice, where each may take either time.
TEST(ClockTest, AgreesWithMktimeThroughTheYear) {
  for (const char* tz : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
    ScopedTimeZone zone(tz);
    int differ = 0;
    for (int64_t wall = Utc(2025, 1, 1, 0, 0); wall < Utc(2027, 1, 1, 0, 0); wall += 900) {
      time_t w = static_cast<time_t>(wall);
      struct tm fields {};
      gmtime_r(&w, &fields);
      LocalTime f{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                  fields.tm_hour,        fields.tm_min,     0};
      fields.tm_isdst = -1;
      int64_t want = static_cast<int64_t>(mktime(&fields));
      int64_t got = FromLocalTime(f);
      if (got != want && SameFields(ToLocalTime(got), f) && SameFields(ToLocalTime(want), f))
        continue;  // twice
      if (got != want || UtcOffsetMinutes(f) != fields.tm_gmtoff / 60) {
        ++differ;
        ADD_FAILURE() << tz << " " << f.year << "-" << f.month << "-" << f.day << " " << f.hour
                      << ":" << f.minute << " mktime " << want << " got " << got;
        if (differ > 5) break;
      }
    }
  }
}

// TZ changed without a call of tzset: the next conversion follows it.
TEST(ClockTest, FollowsAChangedTz) {
  ScopedTimeZone zone("UTC0");
  LocalTime noon{2026, 6, 1, 12, 0, 0};
  EXPECT_EQ(UtcOffsetMinutes(noon), 0);
  setenv("TZ", "JST-9", 1);
  EXPECT_EQ(UtcOffsetMinutes(noon), 540);
  EXPECT_EQ(ToLocalTime(Utc(2026, 6, 1, 3, 0)).hour, 12);
  setenv("TZ", "EST5", 1);
  EXPECT_EQ(FromLocalTime(noon), Utc(2026, 6, 1, 17, 0));
}

TEST(ClockTest, NowIsTheKernelClock) {
  int64_t before = static_cast<int64_t>(time(nullptr));
  int64_t now = UnixNow();
  EXPECT_GE(now, before);
}

}  // namespace
}  // namespace zk::platform

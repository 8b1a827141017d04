#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/clock.h"

namespace zk::platform {

namespace {

// The zone as TZ named it when it was last read.  localtime_r reads the
// zone once per process and mktime on every call (a stat of the zone file
// each time, with TZ unset); the zone is read again here only when TZ has
// changed since.
void FollowTimeZone() {
  static bool read = false;
  static bool had_tz = false;
  static std::string& tz = *new std::string;  // outlives every caller
  const char* now = getenv("TZ");
  if (read && (now != nullptr) == had_tz && (now == nullptr || tz == now)) return;
  tzset();
  read = true;
  had_tz = now != nullptr;
  tz = now != nullptr ? now : "";
}

// The offset east of UTC, in seconds, in force at a kernel time.
bool OffsetAt(int64_t unix_seconds, int64_t* offset) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return false;
  *offset = tm.tm_gmtoff;
  return true;
}

// Days from 1970-01-01 to a Gregorian date (months 1..12).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The kernel time of local wall-clock fields: the one whose offset turns
// it into these fields.  Fields that a change to daylight saving skips
// count with the offset from before the change (02:30 on the morning the
// clocks go from 02:00 to 03:00 is 03:30 of the new time), as mktime
// takes them.  False when the zone cannot be consulted.
bool KernelTimeOf(const LocalTime& local, int64_t* unix_seconds) {
  FollowTimeZone();
  const int64_t wall = DaysFromCivil(local.year, local.month, local.day) * 86400 +
                       int64_t{local.hour} * 3600 + int64_t{local.minute} * 60 + local.second;
  int64_t first = 0, second = 0, third = 0;
  if (!OffsetAt(wall, &first)) return false;
  const int64_t guess = wall - first;
  if (!OffsetAt(guess, &second)) return false;
  if (second == first) {
    *unix_seconds = guess;
    return true;
  }
  const int64_t other = wall - second;
  if (!OffsetAt(other, &third)) return false;
  if (third == second) {
    *unix_seconds = other;
    return true;
  }
  // Neither offset fits: skipped fields.  The offset before a change
  // forward is the smaller one, which gives the later time.
  *unix_seconds = guess > other ? guess : other;
  return true;
}

}  // namespace

int64_t UnixNow() { return static_cast<int64_t>(time(nullptr)); }

LocalTime ToLocalTime(int64_t unix_seconds) {
  FollowTimeZone();
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  LocalTime local;
  if (localtime_r(&t, &tm) == nullptr) return local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  return local;
}

int64_t FromLocalTime(const LocalTime& local) {
  int64_t t = 0;
  return KernelTimeOf(local, &t) ? t : -1;
}

int UtcOffsetMinutes(const LocalTime& local) {
  int64_t t = 0, offset = 0;
  if (!KernelTimeOf(local, &t) || !OffsetAt(t, &offset)) return 0;
  return static_cast<int>(offset / 60);
}

}  // namespace zk::platform

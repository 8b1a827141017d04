#include <time.h>

#include "platform/clock.h"

namespace zk::platform {

int64_t UnixNow() { return static_cast<int64_t>(time(nullptr)); }

LocalTime ToLocalTime(int64_t unix_seconds) {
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

namespace {

// The fields for mktime, which decides daylight saving itself.
struct tm ToTm(const LocalTime& local) {
  struct tm tm {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  return tm;
}

}  // namespace

int64_t FromLocalTime(const LocalTime& local) {
  struct tm tm = ToTm(local);
  return static_cast<int64_t>(mktime(&tm));
}

int UtcOffsetMinutes(const LocalTime& local) {
  struct tm tm = ToTm(local);
  // mktime reads TZ afresh and fills in the offset of that moment.
  if (mktime(&tm) == static_cast<time_t>(-1)) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

}  // namespace zk::platform

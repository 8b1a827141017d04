/*
 * Converts between calendar fields and signed 32-bit seconds since 1970 by counting whole days,
 * without any time zone arithmetic. NowSeconds feeds the wall-clock fields of the local time, or
 * an injected clock, into the same count, and TodayNumber builds on it. ShortDate and MonthName
 * turn results into text.
 */
#include "common/dates.h"

#include <utility>

#include "platform/clock.h"

namespace zk {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days before each month in a common year.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The clock is one shared object, created on first use, so it is ready even if called during
// static initialization.
std::function<int32_t()>& ClockOverride() {
  static std::function<int32_t()> clock;
  return clock;
}

// Every year divisible by 4 counts as a leap year; that is exact over the
// valid range 1970..2037 (2000 is a leap year).
bool IsLeap(int64_t year) { return year % 4 == 0; }

}  // namespace

int32_t DateToSeconds(int year, int month, int day, int hour, int minute, int second) {
  int64_t y = year < 1940 ? year + 100 : year;
  // Whole years since 1970: 365 days each plus one per leap year passed.
  int64_t days = (y - 1970) * 365;
  // The year y itself is left out; its leap day is added below once the month is past February. 1
  // March 1972 gives 730 + 59 + 1 = 790 days.
  for (int64_t leap = 1972; leap < y; leap += 4) ++days;
  for (int64_t leap = 1968; leap >= y; leap -= 4) --days;  // years before 1970
  // The month is clamped to keep the table index in range; the other fields are not checked.
  int m = month < 1 ? 1 : (month > 12 ? 12 : month);
  days += kDaysBefore[m - 1];
  if (m > 2 && IsLeap(y)) ++days;
  days += day - 1;
  int64_t s = days * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  // Going through uint32_t makes dates after January 2038 wrap modulo 2^32.
  return static_cast<int32_t>(static_cast<uint32_t>(s));
}

DateTime SecondsToDate(int32_t seconds) {
  DateTime dt;
  int64_t s = seconds;
  int64_t d = s / kSecondsPerDay;
  int64_t rest = s % kSecondsPerDay;
  if (rest < 0) {  // before 1970: floor, so that the fields stay in range
    rest += kSecondsPerDay;
    --d;
  }
  dt.second = static_cast<int>(rest % 60);
  dt.minute = static_cast<int>((rest / 60) % 60);
  dt.hour = static_cast<int>(rest / 3600);
  // Day 0 was a Thursday, hence 4. The second modulo keeps days before 1970 positive: -5 gives 6,
  // a Saturday.
  dt.weekday = static_cast<int>(((d + 4) % 7 + 7) % 7);

  int64_t year = 1970;
  for (;;) {
    int64_t len = IsLeap(year) ? 366 : 365;
    // Day -1 becomes day 364 of 1969.
    if (d < 0) {
      --year;
      d += IsLeap(year) ? 366 : 365;
      continue;
    }
    if (d < len) break;
    d -= len;
    ++year;
  }
  int month = 12;
  while (month > 1) {
    int before = kDaysBefore[month - 1] + (month > 2 && IsLeap(year) ? 1 : 0);
    if (d >= before) break;
    --month;
  }
  int before = kDaysBefore[month - 1] + (month > 2 && IsLeap(year) ? 1 : 0);
  dt.month = month;
  dt.day = static_cast<int>(d - before + 1);
  dt.year = static_cast<int>(year % 100);
  return dt;
}

int32_t NowSeconds() {
  if (ClockOverride()) return ClockOverride()();
  platform::LocalTime t = platform::ToLocalTime(platform::UnixNow());
  return DateToSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

void SetClockForTesting(std::function<int32_t()> clock) { ClockOverride() = std::move(clock); }

// Local time is counted, so the number changes at local midnight.
int32_t TodayNumber() { return NowSeconds() / static_cast<int32_t>(kSecondsPerDay); }

std::string ShortDate(int32_t seconds) {
  DateTime dt = SecondsToDate(seconds);
  auto two = [](int v) {
    std::string s;
    s.push_back(static_cast<char>('0' + (v / 10) % 10));
    s.push_back(static_cast<char>('0' + v % 10));
    return s;
  };
  return two(dt.month) + "-" + two(dt.day) + "-" + two(dt.year);
}

std::string MonthName(int m) {
  static constexpr const char* kNames[12] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  if (m >= 1 && m <= 12) return kNames[m - 1];
  if (m >= -12 && m <= -1) return std::string(kNames[-m - 1]).substr(0, 3);
  return m < 0 ? "???" : "?????????";
}

}  // namespace zk

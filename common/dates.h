// Dates as seconds since 1 January 1970 00:00:00 local time, signed 32
// bits, with every year divisible by 4 a leap year (valid 1970..2037).
#ifndef ZK_COMMON_DATES_H_
#define ZK_COMMON_DATES_H_

#include <cstdint>
#include <functional>
#include <string>

namespace zk {

struct DateTime {
  int year = 0;   // two digits (year mod 100) from SecondsToDate
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 = Sunday
};

// A year below 1940 is taken as 100 years later (1905 counts as 2005).
int32_t DateToSeconds(int year, int month, int day, int hour, int minute, int second);
DateTime SecondsToDate(int32_t seconds);
// The local clock as seconds.  Tests may replace the clock.
int32_t NowSeconds();
void SetClockForTesting(std::function<int32_t()> clock);  // nullptr restores
int32_t TodayNumber();
// "MM-DD-YY".
std::string ShortDate(int32_t seconds);
// 1..12: "January".."December"; -12..-1: "Jan".."Dec"; else question marks.
std::string MonthName(int m);

}  // namespace zk

#endif  // ZK_COMMON_DATES_H_

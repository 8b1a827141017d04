#include "gateway/message/fts_dates.h"

#include "common/dates.h"
#include "common/text.h"
#include "platform/clock.h"

namespace zk {

namespace {

constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

std::string TimeOfDay(const DateTime& t) {
  return NumToText(t.hour, 2) + ":" + NumToText(t.minute, 2) + ":" + NumToText(t.second, 2);
}

// The number in the characters [first, first + length) of a 1-based
// position range; leading blanks are allowed (" 7" is a day some tossers
// write), a missing field is 0.
int Field(std::string_view text, size_t first, size_t length) {
  if (first > text.size()) return 0;
  std::string_view part = text.substr(first - 1, length);
  while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
  return TextToNum(part);
}

}  // namespace

std::string FtsDateOf(int32_t seconds) {
  DateTime t = SecondsToDate(seconds);
  return NumToText(t.day, 2) + " " + MonthName(-t.month) + " " + NumToText(t.year % 100, 2) + "  " +
         TimeOfDay(t);
}

std::string FtsDateNow() { return FtsDateOf(NowSeconds()); }

int32_t ParseFtsDate(std::string_view text) {
  int day = Field(text, 1, 2);
  int month = 0;
  if (text.size() >= 6) {
    std::string name = UpperCase(text.substr(3, 3));
    size_t at = kMonths.find(name);
    // Only whole month names count, not "ANF" straddling two of them.
    if (at != std::string_view::npos && at % 3 == 0) month = static_cast<int>(at / 3) + 1;
  }
  int year = Field(text, 8, 2);
  year += year < 90 ? 2000 : 1900;
  return DateToSeconds(year, month, day, Field(text, 12, 2), Field(text, 15, 2),
                       Field(text, 18, 2));
}

std::string ZoneText(std::string_view time_zone, int32_t seconds) {
  if (!Trim(time_zone).empty()) return std::string(time_zone);
  DateTime t = SecondsToDate(seconds);
  platform::LocalTime local;
  int year = t.year % 100;
  local.year = year + (year < 70 ? 2000 : 1900);
  local.month = t.month;
  local.day = t.day;
  local.hour = t.hour;
  local.minute = t.minute;
  local.second = t.second;
  int offset = platform::UtcOffsetMinutes(local);
  int magnitude = offset < 0 ? -offset : offset;
  return std::string(offset < 0 ? "-" : "+") + NumToText(magnitude / 60, 2) +
         NumToText(magnitude % 60, 2);
}

std::string RfcDateOf(int32_t seconds, std::string_view time_zone) {
  DateTime t = SecondsToDate(seconds);
  // SecondsToDate gives the year mod 100; the valid range is 1970..2037.
  int year = t.year % 100;
  year += year < 70 ? 2000 : 1900;
  return NumToText(t.day, 2) + " " + MonthName(-t.month) + " " + NumToText(year, 4) + " " +
         TimeOfDay(t) + " " + ZoneText(time_zone, seconds);
}

std::string RfcDateNow(std::string_view time_zone) { return RfcDateOf(NowSeconds(), time_zone); }

}  // namespace zk

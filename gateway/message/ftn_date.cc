/*
 * Turns a date in loose form into the fixed FTN text. The input is split into words, and a first
 * pass recognises numeric dates, times and month names, collecting what it finds in one DateParts.
 * Words it cannot place are kept in order, and a second pass uses them only if the day, month or
 * year is still open. The result is range-checked last, and a failure there gives the current time
 * instead.
 */
#include "gateway/message/ftn_date.h"

#include <vector>

#include "common/dates.h"
#include "common/text.h"
#include "gateway/message/fts_dates.h"

namespace zk {

namespace {

constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int TwoDigits(std::string_view text, size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The time has no flags because it may be missing and then stays midnight, while a date counts
// only when all three of its flags are set.
struct DateParts {
  int day = 0, month = 0, year = 0;
  bool has_day = false, has_month = false, has_year = false;
  int hour = 0, minute = 0, second = 0;
};

// "MM-DD-YY" style words; false when the word is not one.
bool ReadNumericDate(std::string word, DateParts* d) {
  // Padding a one-digit first part and dropping the century bring each accepted form to eight
  // characters with fixed positions: "1-15-05" becomes "01-15-05", and "12-31-1999" becomes
  // "12-31-99".
  if (word.size() > 1 && word[1] == '-') word.insert(0, "0");
  if (word.size() == 10 && (word.compare(5, 3, "-19") == 0 || word.compare(5, 3, "-20") == 0)) {
    word.erase(6, 2);
  }
  if (word.size() != 8 || word[2] != '-' || word[5] != '-') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7}) {
    if (!IsDigit(word[i])) return false;
  }
  int a = TwoDigits(word, 0), b = TwoDigits(word, 3), c = TwoDigits(word, 6);
  if (a >= 32) {
    d->year = a, d->month = b, d->day = c;
  } else {
    d->month = a, d->day = b, d->year = c;
  }
  // 31-12-99 arrives here as month 31, day 12 and is put right by the swap. 32-13-99 is year 32,
  // month 13, day 99; the swap makes the month 99, which the final range check in FtnDateText
  // refuses.
  if (d->month > 12) std::swap(d->month, d->day);
  d->has_day = d->has_month = d->has_year = true;
  return true;
}

// "H:MM", "HH:MM:SS", "H:MMAM", "HH:MMPM"...; false when malformed.
bool ReadTime(std::string word, DateParts* d) {
  // The caller found a colon at position 1 or 2, so word[1] exists.
  if (word[1] == ':') word.insert(0, "0");
  if (word.size() < 5 || !IsDigit(word[0]) || !IsDigit(word[1]) || word[2] != ':' ||
      !IsDigit(word[3]) || !IsDigit(word[4])) {
    return false;
  }
  int hour = TwoDigits(word, 0), minute = TwoDigits(word, 3), second = 0;
  char half = word.size() >= 6 ? UpperChar(word[5]) : 0;
  if (half == 'A' || half == 'P') {
    if (hour < 1 || hour > 12) return false;
    // Taking 12 as 0 first lets the single addition below serve every PM hour: 12PM gives 0 + 12,
    // 1PM gives 1 + 12.
    if (hour == 12) hour = 0;
    if (half == 'P') hour += 12;
  } else if (word.size() >= 8 && word[5] == ':' && IsDigit(word[6]) && IsDigit(word[7])) {
    second = TwoDigits(word, 6);
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  // Stored only after all checks, so a malformed time leaves the parts as they were.
  d->hour = hour, d->minute = minute, d->second = second;
  return true;
}

// 1..12 for a month name, else 0.
int MonthOf(std::string_view word) {
  if (word.size() < 3) return 0;
  std::string head = UpperCase(word.substr(0, 3));
  // Steps of three compare only at the start of a month, so letters that straddle two names, such
  // as "ANF", do not match.
  for (size_t i = 0; i < kMonths.size(); i += 3) {
    if (kMonths.compare(i, 3, head) == 0) return static_cast<int>(i / 3) + 1;
  }
  return 0;
}

// Length of the leading run of digits.
size_t LeadingDigits(std::string_view word) {
  size_t n = 0;
  while (n < word.size() && IsDigit(word[n])) ++n;
  return n;
}

}  // namespace

std::string FtnDateText(std::string_view text) {
  if (text.empty()) return FtsDateNow();
  // The added blanks give every character of the text a neighbour on both sides, which the dash
  // test below reads.
  std::string s = " " + std::string(text) + " ";
  for (char& c : s) {
    if (c == '/') c = '-';
  }
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    // "07-Mar-05" falls apart into three words here, while "31-12-99" stays whole for
    // ReadNumericDate.
    if (s[i] == '-' && !(IsDigit(s[i - 1]) && IsDigit(s[i + 1]))) s[i] = ' ';
  }
  // Views into s: the words are read, never changed, here.
  std::vector<std::string_view> words;
  words.reserve(16);
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(std::string_view(s).substr(start, i - start));
  }

  DateParts d;
  std::vector<size_t> leftovers;  // indexes into words
  leftovers.reserve(words.size());
  for (size_t w = 0; w < words.size(); ++w) {
    std::string_view word = words[w];
    size_t dash = word.find('-');
    size_t colon = word.find(':');
    if (dash == 1 || dash == 2) {
      if (!ReadNumericDate(std::string(word), &d)) leftovers.push_back(w);
    } else if (colon == 1 || colon == 2) {
      // The result is ignored on purpose: a bad time such as "25:00:00" must not become a
      // leftover, where its 25 could pass for a day.
      ReadTime(std::string(word), &d);
    } else if (int month = MonthOf(word); month != 0) {
      d.month = month;
      d.has_month = true;
      if (w > 0 && LeadingDigits(words[w - 1]) > 0) {
        int value = TextToNum(words[w - 1]);
        // In "2005 Mar 7" the number before the month is too large for a day, so it remains a
        // leftover and becomes the year below.
        if (value >= 1 && value <= 31) {
          d.day = value;
          d.has_day = true;
          // The number is the day now; it must not count again below.
          if (!leftovers.empty() && leftovers.back() == w - 1) leftovers.pop_back();
        }
      }
    } else {
      leftovers.push_back(w);
    }
  }

  if (!(d.has_day && d.has_month && d.has_year)) {
    // The order of the words decides: in "7 15 05" the 7 becomes the month, 15 the day and 05 the
    // year.
    for (size_t w : leftovers) {
      std::string_view word = words[w];
      size_t digits = LeadingDigits(word);
      if (digits == 0) continue;
      int value = TextToNum(word);
      if (value < 32) {
        if ((value > 12 || d.has_month) && !d.has_day) {
          d.day = value;
          d.has_day = true;
        } else if (value != 0 && !d.has_month) {
          d.month = value;
          // The digit limit keeps a zone like "0030" from being taken as the year 30.
          d.has_month = true;
        } else if (d.has_day && d.has_month && !d.has_year && digits <= 2) {
          d.year = value;
          d.has_year = true;
        }
      } else if (!d.has_year) {
        d.year = value;
        d.has_year = true;
      }
    }
  }

  // The flags only say that a value was found, so the ranges still need checking here.
  if (!(d.has_day && d.has_month && d.has_year) || d.day < 1 || d.day > 31 || d.month < 1 ||
      d.month > 12) {
    return FtsDateNow();
  }
  // "DD Mon YY  HH:MM:SS", built in place.
  std::string out;
  out.reserve(24);
  out += NumToText(d.day, 2);
  out += ' ';
  out += MonthName(-d.month);
  out += ' ';
  out += NumToText(d.year % 100, 2);
  out += "  ";
  out += NumToText(d.hour, 2);
  out += ':';
  out += NumToText(d.minute, 2);
  out += ':';
  out += NumToText(d.second, 2);
  return out;
}

}  // namespace zk

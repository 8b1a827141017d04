/*
 * Stateless helpers turn numbers into text and back, map letter case, cut and split texts, search
 * byte buffers and print lines. The decimal formatters share one digit routine that works on a
 * 64-bit magnitude and add sign, padding or commas around its result. Text stays one byte per
 * character throughout, so sizes and positions are byte counts; conversion to UTF-8 happens only
 * on the way to standard output.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/cp437.h"

namespace zk {

namespace {

// Capitals (or unaccented letters) of code page 437 characters 128..167;
// 0 keeps the character.
constexpr uint8_t kUpper128[40] = {
    0,  154, 144, 65, 142, 65, 143, 128,  // 128..135
    69, 69,  69,  73, 73,  73, 0,   0,    // 136..143
    0,  146, 0,   79, 153, 79, 85,  85,   // 144..151
    89, 0,   0,   0,  0,   0,  0,   0,    // 152..159
    65, 73,  79,  85, 165, 0,  65,  79,   // 160..167
};

std::string Cut(std::string s) {
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Decimal digits of the magnitude, without sign (int64 so INT32_MIN works).
std::string Digits(int64_t magnitude) {
  // An int64_t magnitude has at most 19 decimal digits, so 20 bytes suffice. The digits come out
  // lowest first and are therefore stored from the end backwards.
  char d[20];
  size_t start = sizeof d;
  // The body runs once even for 0, which gives "0" rather than an empty text.
  do {
    d[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  return std::string(d + start, sizeof d - start);
}

}  // namespace

std::string NumToText(int32_t number, int width) {
  bool negative = number < 0;
  // Widened before negating, because the magnitude of INT32_MIN does not fit in 32 bits.
  int64_t magnitude = negative ? -static_cast<int64_t>(number) : number;
  std::string digits = Digits(magnitude);
  std::string out;
  if (width > 0) {
    // The sign uses up one place: -5 with width 3 wants 2 digits, giving "-05". With width 1 a
    // negative number wants 0 digits, so nothing is inserted and the subtraction cannot wrap.
    size_t want = static_cast<size_t>(width) - (negative ? 1 : 0);
    if (digits.size() < want) digits.insert(0, want - digits.size(), '0');
    out = (negative ? "-" : "") + digits;
  } else {
    out = (negative ? "-" : "") + digits;
    size_t w = width < 0 ? static_cast<size_t>(-static_cast<int64_t>(width)) : 0;
    // Here the sign is already part of out, so the blanks go in front of it: -7 with width -4
    // gives "  -7".
    if (out.size() < w) out.insert(0, w - out.size(), ' ');
  }
  return Cut(std::move(out));
}

std::string PadText(std::string_view text, int width) {
  size_t w = static_cast<size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
  // Capping before the padding is built keeps a huge width from allocating a huge string.
  if (w > kMaxText) w = kMaxText;
  std::string s(text.substr(0, w));
  if (s.size() < w) {
    if (width > 0)
      s.append(w - s.size(), ' ');
    else
      s.insert(0, w - s.size(), ' ');
  }
  return s;
}

int32_t TextToNum(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  while (i < text.size() && text[i] == ' ') ++i;  // as Val does
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;  // wraps like the 32-bit arithmetic it stands for
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  // Negating as unsigned is defined for every value: "-2147483648" gives 0x80000000 here, which
  // becomes INT32_MIN.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

std::string ThousandsText(int32_t number) {
  bool negative = number < 0;
  std::string digits = Digits(negative ? -static_cast<int64_t>(number) : number);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: 1234567 gets one with 6
    // left and one with 3 left. The test on i keeps 100000 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

std::string HexText(uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (digits < 1) digits = 1;
  if (digits > 8) digits = 8;
  std::string out(static_cast<size_t>(digits), '0');
  // Filled from the right with the lowest four bits first, so higher digits that do not fit are
  // dropped: 0xDEADBEEF with 3 digits gives "EEF".
  for (int i = digits - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kHex[value & 0xF];
    value >>= 4;
  }
  return out;
}

uint32_t HexValue(std::string_view text) {
  uint32_t value = 0;
  for (char raw : text) {
    char c = UpperChar(raw);
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      break;
    // A ninth digit shifts the first one out: "123456789" gives 0x23456789.
    value = (value << 4) | digit;
  }
  return value;
}

char UpperCharAbove127(char c) {
  uint8_t u = static_cast<uint8_t>(c);
  if (u >= 128 && u <= 167 && kUpper128[u - 128] != 0) return static_cast<char>(kUpper128[u - 128]);
  return c;
}

// The helpers below copy only what they keep.
std::string UpperCase(std::string_view text) {
  std::string s(text.substr(0, kMaxText));
  for (char& c : s) c = UpperChar(c);
  return s;
}

std::string LowerCase(std::string_view text) {
  std::string s(text.substr(0, kMaxText));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string ProperCase(std::string_view text) {
  std::string s = Cut(std::string(text));
  bool word_start = true;
  for (char& c : s) {
    if (word_start) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
    // Any other character, digits and apostrophes included, ends the word start, so "a1B" becomes
    // "A1b".
    word_start = c == ' ' || c == ',' || c == '-' || c == '.' || c == '_';
  }
  return s;
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlankOrTab(text[b])) ++b;
  while (e > b && IsBlankOrTab(text[e - 1])) --e;
  // The limit counts from the first kept character, so leading blanks do not use it up.
  return std::string(text.substr(b, std::min(e - b, kMaxText)));
}

void SplitFirstWord(std::string_view text, std::string* head, std::string* tail) {
  // t is an own copy, so text may view the string behind head or tail.
  std::string t = Trim(text);
  size_t blank = t.find(' ');
  if (blank == std::string::npos) {
    *head = t;
    tail->clear();
    return;
  }
  // Copy first: head or tail may alias nothing of t, but keep it simple.
  std::string h = Trim(std::string_view(t).substr(0, blank));
  // Trim can cut t right after a blank; blank + 1 then equals t.size(), which substr accepts, and
  // the tail is empty.
  std::string r = Trim(std::string_view(t).substr(blank + 1));
  *head = std::move(h);
  *tail = std::move(r);
}

std::vector<std::string> BlankSeparatedWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlankOrTab(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlankOrTab(text[i])) ++i;
    // Trailing blanks leave i at start, and no empty word is added.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string CenterText(std::string_view text, int width) {
  int64_t limit = static_cast<int64_t>(width) - 1;
  if (limit < 0) limit = 0;
  if (static_cast<int64_t>(text.size()) < limit) {
    // Half the free space, rounded down, goes on the left only: "abc" in width 10 has (9 - 3) / 2
    // = 3 blanks.
    size_t pad = static_cast<size_t>((limit - static_cast<int64_t>(text.size())) / 2);
    return Cut(std::string(pad, ' ') + std::string(text));
  }
  return Cut(std::string(text.substr(0, static_cast<size_t>(limit))));
}

size_t LastPos(char c, std::string_view text) {
  size_t p = text.find_last_of(c);
  return p == std::string_view::npos ? 0 : p + 1;
}

void ToZeroTerminated(std::string_view text, char* buffer, size_t buffer_size) {
  // With size 0 there is no room for the zero byte, and buffer_size - 1 would wrap.
  if (buffer_size == 0) return;
  size_t n = text.size() < buffer_size - 1 ? text.size() : buffer_size - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = text[i];
  buffer[n] = '\0';
}

std::string FromZeroTerminated(const char* buffer, size_t size) {
  constexpr size_t kMax = 250;
  std::string s;
  for (size_t i = 0; i < size && i < kMax; ++i) {
    char c = buffer[i];
    if (c == '\0' || c == '\r' || c == '\n') break;
    s.push_back(c);
  }
  return s;
}

int32_t FindInBuffer(std::string_view pattern, std::string_view buffer, int32_t first,
                     int32_t count) {
  if (pattern.empty() || count <= 0) return -1;
  // Clip the region to the buffer so that no first/count pair reads
  // outside it.
  int64_t begin = first < 1 ? 0 : static_cast<int64_t>(first) - 1;  // 0-based
  // Computed in 64 bits so that a large first plus count cannot overflow. Positions before the
  // buffer still use up count: first -5 with count 8 ends at 2, leaving two bytes to search.
  int64_t end = static_cast<int64_t>(first) - 1 + count;            // exclusive
  if (end > static_cast<int64_t>(buffer.size())) end = static_cast<int64_t>(buffer.size());
  int64_t plen = static_cast<int64_t>(pattern.size());
  for (int64_t start = begin; start + plen <= end; ++start) {
    bool match = true;
    for (int64_t k = 0; k < plen; ++k) {
      char b = buffer[static_cast<size_t>(start + k)];
      // Only the buffer byte is raised, so a pattern containing a-z never matches.
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      if (b != pattern[static_cast<size_t>(k)]) {
        match = false;
        break;
      }
    }
    if (match) return static_cast<int32_t>(start + 1);
  }
  return -1;
}

void PrintLine(std::string_view text) {
  std::string utf8 = Cp437ToUtf8(text);
  utf8 += '\n';
  // Written by length, so a zero byte in the text does not end the line early.
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

void Banner(std::string_view title) {
  PrintLine("");
  PrintLine(title);
  PrintLine(std::string(79, '\xC4'));
}

}  // namespace zk

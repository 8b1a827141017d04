// Number and text routines.  Texts are bytes in code page 437 held in
// std::string; routines that build a text cut it at 255 characters (the
// capacity of a length-prefixed string) unless they say otherwise.
#ifndef ZK_COMMON_TEXT_H_
#define ZK_COMMON_TEXT_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

inline constexpr size_t kMaxText = 255;

// Decimal.  width > 0: zero-padded to at least `width` characters (a
// negative number gets "-" and width-1 digits); width < 0: right-aligned in
// -width blanks; 0: no padding.
std::string NumToText(int32_t number, int width = 0);
// Cut to |width|, then blank-padded: on the right for width > 0, on the
// left for width < 0.
std::string PadText(std::string_view text, int width);
// Value of the leading decimal number (leading blanks skipped, optional
// sign, 32-bit wrap); 0 when there is none: "123abc" gives 123.
int32_t TextToNum(std::string_view text);
// 1234567 -> "1,234,567".
std::string ThousandsText(int32_t number);
// The last `digits` (1..8) upper-case hexadecimal digits of the value.
std::string HexText(uint32_t value, int digits);
// Value of the leading run of hexadecimal digits (wrapping); 0 when none.
uint32_t HexValue(std::string_view text);
inline int32_t MinLong(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t MaxLong(int32_t a, int32_t b) { return a > b ? a : b; }

// Code page 437 case mapping: UpperCase maps a-z and the accented letters
// 128..167; LowerCase maps only A-Z.
char UpperCharAbove127(char c);
// Inline for the plain letters: header names are compared with it byte by
// byte.
inline char UpperChar(char c) {
  auto u = static_cast<uint8_t>(c);
  if (u < 128) return u >= 'a' && u <= 'z' ? static_cast<char>(u - 32) : c;
  return UpperCharAbove127(c);
}
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// First letter and every letter after a blank, ",", "-", "." or "_" upper
// case (a-z only), every other A-Z lower case.
std::string ProperCase(std::string_view text);
// Removes blanks and tabs at both ends.
std::string Trim(std::string_view text);
// Trims, then splits at the first blank; both parts trimmed.
void SplitFirstWord(std::string_view text, std::string* head, std::string* tail);
// The words of a list separated by blanks and tabs, all of them and none
// cut, however long the list (a recipient list of a UUCP job).
std::vector<std::string> BlankSeparatedWords(std::string_view text);
std::string CenterText(std::string_view text, int width);
// 1-based position of the last `c`, 0 when absent.
size_t LastPos(char c, std::string_view text);
// Copies the text and a zero byte into `buffer`.
// REQUIRES: buffer_size > 0; the text is cut to buffer_size - 1 bytes.
void ToZeroTerminated(std::string_view text, char* buffer, size_t buffer_size);
// Bytes up to the first zero, CR or LF, at most 250 and at most `size`.
std::string FromZeroTerminated(const char* buffer, size_t size);
// Searches `count` bytes of `buffer` from the 1-based position `first` for
// `pattern`, comparing each buffer byte upper-cased (a-z only) with the
// pattern byte as given.  Returns the 1-based position of the first match,
// or -1.  Positions outside the buffer are never read.
int32_t FindInBuffer(std::string_view pattern, std::string_view buffer, int32_t first,
                     int32_t count);
// The position of the first CR or LF at or after `pos`, or npos: what
// find_first_of("\r\n", pos) gives, without a library call per byte.
// Every header and body line of every message passes here: eight bytes
// without either are passed over at once.
inline size_t FindLineEnd(std::string_view text, size_t pos) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const char* d = text.data();
  const size_t n = text.size();
  size_t i = pos;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, d + i, 8);
    uint64_t cr = w ^ (kOnes * '\r'), lf = w ^ (kOnes * '\n');
    // A zero byte in cr or lf sets its high bit here.
    if ((((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs) break;
  }
  for (; i < n; ++i) {
    if (d[i] == '\r' || d[i] == '\n') return i;
  }
  return std::string_view::npos;
}

// Writes one line of code page 437 text to standard output, as UTF-8 for
// the terminal, and flushes it.
void PrintLine(std::string_view text);
// Writes an empty line, the title and a rule of 79 horizontal lines to
// standard output (zkutil's banner).
void Banner(std::string_view title);

}  // namespace zk

#endif  // ZK_COMMON_TEXT_H_

/*
 * Rewrites message text inside its buffer, with CR as the line end. CleanControls changes bytes
 * one for one, WrapLines and StripKludges close gaps by copying bytes towards the start, and
 * StripEchoLines gathers the kept lines in a string and assigns it back. The functions share no
 * state but the buffer, which also carries the new length.
 */
#include "gateway/message/body_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/text.h"

namespace zk {

namespace {

// substr stops at the end of the text, so a text shorter than the prefix compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

namespace {

// What CleanControls makes of each byte: a table, as every byte of every
// message passes through it.
struct ControlMap {
  std::array<char, 256> to{};
  constexpr ControlMap() {
    for (int i = 0; i < 256; ++i) to[i] = static_cast<char>(i);
    to[static_cast<unsigned char>(kKludgeByte)] = '@';
    to['\n'] = '\r';
    // The cast keeps 0x8D from being a negative index where char is signed.
    to[static_cast<unsigned char>(kSoftCr)] = '\r';
    to[0] = ' ';
    to[0x1A] = ' ';
  }
};
constexpr ControlMap kControlMap;

}  // namespace

void CleanControls(TextBuffer& buffer) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  char* d = buffer.data();
  const size_t n = buffer.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, d + i, 8);
    // Eight bytes of text without a byte below 0x1B or a soft CR stay as
    // they are; the others go through the table.
    uint64_t soft = w ^ (kOnes * 0x8D);
    // Subtracting 0x1B sets the high bit of a smaller byte: 0x0A gives 0xEF, while 0x20 gives
    // 0x05. The XOR turns 0x8D into zero, which the second test finds in the same way. A tab also
    // leads to the table, which leaves it unchanged.
    if (((w - kOnes * 0x1B) & ~w & kHighs) == 0 && ((soft - kOnes) & ~soft & kHighs) == 0) continue;
    for (size_t k = i; k < i + 8; ++k) d[k] = kControlMap.to[static_cast<unsigned char>(d[k])];
  }
  for (; i < n; ++i) d[i] = kControlMap.to[static_cast<unsigned char>(d[i])];
  TrimBuffer(buffer);
}

void WrapLines(TextBuffer& buffer) {
  char* d = buffer.data();
  size_t n = 0;
  for (size_t i = 0; i < buffer.size(); ++i) {
    if (d[i] != '\n' && d[i] != kSoftCr) d[n++] = d[i];
  }
  buffer.SetSize(n);

  size_t count = 0;
  bool have_candidate = false;
  size_t candidate = 0;
  for (size_t i = 0; i < n; ++i) {
    ++count;
    char c = d[i];
    if (c != ' ' && c != '\r') continue;
    if (count > kWrapColumn && have_candidate) {
      d[candidate] = '\r';
      // The characters behind the break already belong to the new line: with the break at 40 and i
      // at 80, the count goes on from 40.
      count = i - candidate;
    }
    // A line end always starts a new line, also right after a break.
    if (c == '\r') count = 0;
    // A CR is a candidate too. If a word of over 80 characters follows it, the CR is overwritten
    // with itself and the count stays right.
    have_candidate = true;
    candidate = i;
  }

  // On empty text n - 1 below would wrap around.
  if (n == 0) return;
  size_t from = n - 1;
  char last = d[from];
  if (last != '\r' && last != '\n' && last != '\0') from = n;
  size_t to = std::min(n - 1 + kWrapFillBytes, buffer.capacity());
  for (size_t i = from; i < to; ++i) d[i] = ' ';
}

void StripKludges(TextBuffer& buffer) {
  char* d = buffer.data();
  size_t n = 0;
  size_t size = buffer.size();
  for (size_t i = 0; i < size; ++i) {
    char c = d[i];
    if (c == kKludgeByte) {
      while (i < size && d[i] != '\0' && d[i] != '\r') ++i;
      continue;  // the NUL or CR goes with the kludge line
    }
    if (c == '\n' || c == kSoftCr) continue;
    d[n++] = c;
  }
  buffer.SetSize(n);
  TrimBuffer(buffer);
  // "abcdefg" filling its buffer becomes "abcdef\r".
  if (buffer.room() == 0) buffer.SetSize(buffer.size() - 1);
  buffer.Append("\r");
}

std::string StripEchoLines(TextBuffer& buffer) {
  std::string origin;
  std::string kept;
  kept.reserve(buffer.size());
  std::string_view text = buffer.view();
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\r', pos);
    // next lies behind the CR, so a kept line takes its line end along.
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line =
        text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    bool drop = false;
    if (StartsWith(line, "SEEN-BY:")) {
      drop = true;
    } else if (first && StartsWith(line, "AREA:")) {
      drop = true;
    } else if (line == "---" || StartsWith(line, "--- ")) {
      drop = true;
    } else if (StartsWith(line, " * Origin:")) {
      drop = true;
      std::string_view rest = line.substr(10);
      size_t paren = rest.rfind('(');
      if (paren != std::string_view::npos) rest = rest.substr(0, paren);
      origin = Trim(rest.substr(0, kMaxText));
    }
    if (!drop) kept.append(text.substr(pos, next - pos));
    first = false;
    pos = next;
  }
  buffer.Assign(kept);
  TrimBuffer(buffer);
  return origin;
}

}  // namespace zk

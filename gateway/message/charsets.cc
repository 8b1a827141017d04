/*
 * Maps charset names between their FTN, MIME and iconv spellings and converts text through iconv
 * with UTF-8 as the middle step. ConvertText first brings the text to UTF-8, then takes it to the
 * target; both halves share RunIconv, which drives the conversion loop and leaves each refused
 * sequence to a callback. The functions that write names expect an iconv name, so a name from
 * outside goes through CharsetName first. Plain 7-bit text skips iconv altogether in nearly every
 * case.
 */
#include "gateway/message/charsets.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/text.h"

namespace zk {

namespace {

// FTN names (FTS-5003) and the iconv names they stand for, with the level
// the CHRS kludge gives.  The first entry of an iconv name gives its CHRS
// name.
struct FtnCharset {
  std::string_view ftn;
  std::string_view iconv;
  int level;
};
// Order matters where an iconv name occurs twice: ChrsText takes the first match, so CP437 is
// written as "CP437" and not as "IBMPC", while CharsetName accepts both.
constexpr FtnCharset kFtnCharsets[] = {
    {"CP437", "CP437", 2},           {"IBMPC", "CP437", 2},        {"CP850", "CP850", 2},
    {"CP852", "CP852", 2},           {"CP865", "CP865", 2},        {"CP866", "CP866", 2},
    {"CP1250", "CP1250", 2},         {"CP1251", "CP1251", 2},      {"CP1252", "CP1252", 2},
    {"LATIN-1", "ISO-8859-1", 2},    {"LATIN-2", "ISO-8859-2", 2}, {"LATIN-5", "ISO-8859-9", 2},
    {"LATIN-9", "ISO-8859-15", 2},   {"KOI8-R", "KOI8-R", 2},      {"KOI8-U", "KOI8-U", 2},
    {"ISO-8859-5", "ISO-8859-5", 2}, {"UTF-8", "UTF-8", 4},        {"ASCII", "ASCII", 1},
};

// MIME and other common spellings of the same sets.
struct Alias {
  std::string_view name;
  std::string_view iconv;
};
constexpr Alias kAliases[] = {
    {"US-ASCII", "ASCII"},
    {"ISO-8859-1", "ISO-8859-1"},
    {"ISO8859-1", "ISO-8859-1"},
    {"LATIN1", "ISO-8859-1"},
    {"WINDOWS-1250", "CP1250"},
    {"WINDOWS-1251", "CP1251"},
    {"WINDOWS-1252", "CP1252"},
    {"IBM437", "CP437"},
    {"IBM866", "CP866"},
    {"UTF8", "UTF-8"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"ISO-8859-2", "ISO-8859-2"},
};

// Opening a converter to UTF-8 is the test; the descriptor must be closed again, as each one holds
// resources.
bool IconvKnows(const std::string& name) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// Length of the UTF-8 character that starts with `lead` (1 for a stray
// byte).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  // 0xC0 and 0xC1 could only begin overlong forms, so they count as stray bytes, as do the
  // continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2) return 2;
  return 1;
}

// Runs `cd` over `in`; `bad` is called with the position of each sequence
// iconv refuses and returns how many bytes to skip there.
template <typename Bad>
std::string RunIconv(iconv_t cd, std::string_view in, Bad bad) {
  std::string out;
  std::array<char, 4096> block;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (true) {
    char* dst = block.data();
    size_t room = block.size();
    // iconv moves src, left, dst and room itself, so after any result the block holds what was
    // converted so far and src stands at the first unread byte.
    size_t r = iconv(cd, left > 0 ? &src : nullptr, &left, &dst, &room);
    out.append(block.data(), dst - block.data());
    if (r != static_cast<size_t>(-1)) {
      if (left == 0) break;
      continue;
    }
    // The block is merely full: its content is already in `out`, and the next round goes on with
    // an empty one.
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut at the end.
    size_t skip = bad(&out, std::string_view(src, left));
    // A skip of 0 would loop forever and one beyond the end would make `left` wrap around, so
    // either drops the rest of the text.
    if (skip == 0 || skip > left) skip = left;
    src += skip;
    left -= skip;
    // Puts the descriptor back in its initial state, so that the error does not affect the text
    // after it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (left == 0) break;
  }
  // Flush the shift state.
  char* dst = block.data();
  size_t room = block.size();
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(block.data(), dst - block.data());
  return out;
}

std::string ToUtf8(std::string_view text, const std::string& from) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  // Skips one byte per refusal, so a run of three invalid bytes can give three question marks and
  // valid text after it is picked up at once.
  std::string out = RunIconv(cd, text, [](std::string* o, std::string_view) {
    o->push_back('?');
    return size_t{1};
  });
  iconv_close(cd);
  return out;
}

// Uses two descriptors: the strict one converts the text and stops at each character the target
// lacks, and the transliterating one is then given that single character. The euro sign for CP437
// is refused by the first and comes out of the second as "EUR".
std::string FromUtf8(std::string_view text, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  iconv_t translit = iconv_open((to + "//TRANSLIT").c_str(), "UTF-8");
  std::string out = RunIconv(cd, text, [&](std::string* o, std::string_view rest) {
    // Limited to the bytes left, as a character cut off at the end has a lead byte that promises
    // more than there is.
    size_t n = std::min(Utf8Length(static_cast<unsigned char>(rest[0])), rest.size());
    std::string replaced;
    if (translit != reinterpret_cast<iconv_t>(-1)) {
      std::array<char, 32> block;
      char* src = const_cast<char*>(rest.data());
      size_t left = n;
      char* dst = block.data();
      size_t room = block.size();
      if (iconv(translit, &src, &left, &dst, &room) != static_cast<size_t>(-1))
        replaced.assign(block.data(), dst - block.data());
      // The descriptor serves every refused character of the text, so it is reset after each use,
      // failed or not.
      iconv(translit, nullptr, nullptr, nullptr, nullptr);
    }
    // Also covers a transliteration that failed or gave nothing, so a character never vanishes
    // without a mark.
    o->append(replaced.empty() ? "?" : replaced);
    return n;
  });
  if (translit != reinterpret_cast<iconv_t>(-1)) iconv_close(translit);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string CharsetName(std::string_view name) {
  std::string upper = UpperCase(Trim(name));
  if (upper.empty()) return {};
  for (const FtnCharset& c : kFtnCharsets) {
    if (upper == c.ftn) return std::string(c.iconv);
  }
  for (const Alias& a : kAliases) {
    if (upper == a.name) return std::string(a.iconv);
  }
  // Only a plain name: iconv takes "//" suffixes as options.
  if (upper.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:") != std::string::npos)
    return {};
  // A name in neither table is accepted as it stands if iconv can open it.
  return IconvKnows(upper) ? upper : std::string();
}

std::string MimeCharsetName(std::string_view charset) {
  // Keeps the digits: "CP1252" without its first two letters is "1252", giving "windows-1252".
  if (charset.starts_with("CP125")) return "windows-" + std::string(charset.substr(2));
  if (charset == "CP437" || charset == "CP850" || charset == "CP852" || charset == "CP865" ||
      charset == "CP866")
    return "IBM" + std::string(charset.substr(2));
  if (charset == "ASCII") return "US-ASCII";
  return std::string(charset);
}

std::string ChrsText(std::string_view charset) {
  for (const FtnCharset& c : kFtnCharsets) {
    if (charset == c.iconv) return "CHRS: " + std::string(c.ftn) + " " + std::to_string(c.level);
  }
  // A charset outside the table goes out under its iconv name with level 2, the level of the
  // single-byte sets above.
  return "CHRS: " + std::string(charset) + " 2";
}

std::string ChrsOfText(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // The length is given explicitly because the set contains a NUL, which would otherwise end it.
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] != '\x01') continue;
    std::string word, rest;
    SplitFirstWord(line.substr(1), &word, &rest);
    word = UpperCase(word);
    if (word != "CHRS:" && word != "CHARSET:" && word != "CHRS" && word != "CHARSET") continue;
    std::string name, level;
    SplitFirstWord(rest, &name, &level);
    // The first such kludge decides even when its charset is unknown: the result is then empty and
    // later kludges are not consulted.
    return CharsetName(name);
  }
  return {};
}

bool IsSevenBit(std::string_view text) {
  // Asked of every header and body: eight bytes at a time.
  const char* d = text.data();
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    // memcpy reads the word whatever the alignment of the text.
    std::memcpy(&w, d + i, 8);
    any |= w;
  }
  // The last 0 to 7 bytes fall on the lowest byte of `any`, whose top bit is part of the mask
  // below.
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(d[i]);
  return (any & 0x8080808080808080ull) == 0;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = Utf8Length(c);
    // A length of 1 for a byte of 0x80 or more marks one that cannot start a character; the second
    // test keeps the loop below inside the text.
    if (n == 1 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

std::string ConvertText(std::string_view text, std::string_view from, std::string_view to) {
  std::string source = from.empty() ? std::string(kUtf8) : std::string(from);
  std::string target = to.empty() ? std::string(kUtf8) : std::string(to);
  // ASCII bytes mean the same in the charsets of the table, so nothing needs converting. UTF-16
  // spends two bytes even on those characters and has to go through iconv.
  if (IsSevenBit(text) && source != "UTF-16" && target != "UTF-16") return std::string(text);
  // Valid UTF-8 is copied as it is; invalid UTF-8 runs through iconv from UTF-8 to UTF-8, which
  // turns the bad bytes into "?".
  std::string utf8 =
      source == kUtf8 && IsValidUtf8(text) ? std::string(text) : ToUtf8(text, source);
  return target == kUtf8 ? utf8 : FromUtf8(utf8, target);
}

std::string_view CutOnCharacter(std::string_view text, size_t max, std::string_view charset) {
  if (text.size() <= max) return text;
  // text[cut] is the first byte left out. While it is a continuation byte the cut lies inside a
  // character and moves back to its lead byte; reading it is in range because the text is longer
  // than `max`.
  size_t cut = max;
  if (charset == kUtf8) {
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  return text.substr(0, cut);
}

}  // namespace zk

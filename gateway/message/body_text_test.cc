#include "gateway/message/body_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zk {
namespace {

std::string Text(const TextBuffer& b) { return std::string(b.view()); }

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The lines of a text (split at CR), for length checks.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\r', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

TEST(CleanControlsTest, ControlBytesBecomeHarmless) {
  TextBuffer b(64);
  b.Assign(
      std::string("\r\n\x01"
                  "hi\n\x8Dx\0y\x1A",
                  11));
  CleanControls(b);
  // LF and 8D become line ends, NUL and 1A blanks, ^A "@"; then trimmed
  // (the leading CR LF were already line ends, the final blank goes).
  EXPECT_EQ(Text(b), "@hi\r\rx y");
}

// Every byte value: the five control bytes change, all others stay.
TEST(CleanControlsTest, EveryOtherByteStays) {
  TextBuffer b(600);
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  b.Assign("x" + all + "x");
  CleanControls(b);
  std::string want = all;
  want[0x00] = ' ';
  want[0x01] = '@';
  want['\n'] = '\r';
  want[0x1A] = ' ';
  want[0x8D] = '\r';
  EXPECT_EQ(Text(b), "x" + want + "x");
  // Each control byte alone at every place of a longer text.
  for (char control : {'\0', '\x01', '\n', '\x1A', '\x8D'}) {
    for (size_t at = 0; at < 24; ++at) {
      std::string text(24, 'a');
      text[at] = control;
      text.back() = 'z';
      b.Assign(text);
      CleanControls(b);
      std::string cleaned = text;
      cleaned[at] = control == '\x01' ? '@' : (control == '\n' || control == '\x8D') ? '\r' : ' ';
      cleaned.back() = 'z';
      size_t start = cleaned.find_first_not_of('\r');  // the trim at the start
      EXPECT_EQ(Text(b), cleaned.substr(start)) << int(control) << " at " << at;
    }
  }
}

struct WrapCase {
  const char* row;
  std::string input;
  std::string expected;  // the text part (length unchanged)
};

TEST(WrapLinesTest, Table) {
  const std::string a79 = Repeat('a', 79);
  const std::string a80 = Repeat('a', 80);
  const WrapCase cases[] = {
      {"blank as the 80th character: no break until the next blank",
       a79 + " " + Repeat('b', 10) + " c\r", a79 + "\r" + Repeat('b', 10) + " c "},
      {"a blank as the 81st character breaks at the blank before",
       Repeat('x', 40) + " " + Repeat('y', 39) + " z\r",
       Repeat('x', 40) + "\r" + Repeat('y', 39) + " z "},
      {"79 characters and the CR: left alone", Repeat('x', 40) + " " + Repeat('y', 38) + "\r",
       Repeat('x', 40) + " " + Repeat('y', 38) + " "},
      {"80 characters: the CR is the 81st and breaks",
       Repeat('x', 40) + " " + Repeat('y', 39) + "\r",
       Repeat('x', 40) + "\r" + Repeat('y', 39) + " "},
      {"a first word of 80 characters stays whole", a80 + " bbbbb c\r", a80 + "\rbbbbb c "},
      {"a line without a blank is not broken", Repeat('q', 200) + "\r", Repeat('q', 200) + " "},
      {"LF and soft CR removed",
       "ab\ncd\x8D"
       "e\r",
       "abcde "},
      {"a final letter is kept", "hello", "hello"},
      {"empty text", "", ""},
  };
  for (const auto& c : cases) {
    TextBuffer b(1024);
    b.Assign(c.input);
    WrapLines(b);
    EXPECT_EQ(Text(b), c.expected) << c.row;
  }
}

TEST(WrapLinesTest, LongLinesOfWordsWrapEverywhere) {
  // 600 characters: past 255, where an 8-bit count would wrap and let a
  // line escape its break.
  std::string line;
  while (line.size() < 600) line += "word ";
  line += "\r";
  TextBuffer b(2048);
  b.Assign(line);
  WrapLines(b);
  auto lines = Lines(b.view());
  ASSERT_GT(lines.size(), 7u);
  for (const auto& l : lines) EXPECT_LE(l.size(), 80u) << l;
}

TEST(WrapLinesTest, LineAfterABrokenLineStartsItsCountAfresh) {
  // The CR of the first line is what triggers its break.
  std::string first = Repeat('x', 40) + " " + Repeat('y', 45);
  // A second line of 62 characters: must not be broken, as it would be if
  // the characters after the first break still counted.
  std::string second = Repeat('s', 20) + " " + Repeat('t', 20) + " " + Repeat('u', 20);
  TextBuffer b(1024);
  b.Assign(first + "\r" + second + "\r");
  WrapLines(b);
  auto lines = Lines(b.view());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Repeat('x', 40));
  EXPECT_EQ(lines[2], second + " ");
}

TEST(WrapLinesTest, FillsBlanksBehindTheTextWithinTheStorage) {
  TextBuffer b(200);
  std::string text = "line one\rline two\r";
  b.Assign(text);
  for (size_t i = text.size(); i < b.capacity(); ++i) b.data()[i] = 'Z';
  WrapLines(b);
  ASSERT_EQ(b.size(), text.size());
  EXPECT_EQ(b.data()[text.size() - 1], ' ');
  for (size_t i = text.size(); i < text.size() + 127; ++i) EXPECT_EQ(b.data()[i], ' ') << i;
  EXPECT_EQ(b.data()[text.size() + 127], 'Z');

  // Near the end of the storage only what exists is filled (the sanitizer
  // build catches a write past it).
  TextBuffer small(20);
  small.Assign("0123456789abcdef\r");
  WrapLines(small);
  EXPECT_EQ(small.size(), 17u);
  EXPECT_EQ(std::string(small.data(), 20), "0123456789abcdef    ");
}

TEST(StripKludgesTest, RemovesKludgeLinesAndSoftLineEnds) {
  TextBuffer b(256);
  b.Assign("\x01MSGID: 2:250/1 12345678\rHello\n\rWorld\x8D\r\x01PATH: 250/1\r\r\r");
  StripKludges(b);
  EXPECT_EQ(Text(b), "Hello\rWorld\r");
}

TEST(StripKludgesTest, KludgeRunsToNulOrCr) {
  TextBuffer b(256);
  b.Assign(std::string("abc\x01hidden\0rest\x01tail", 20));
  StripKludges(b);
  // The second kludge has no end: it runs to the end of the text.
  EXPECT_EQ(Text(b), "abcrest\r");
}

TEST(StripKludgesTest, FullBufferStillEndsWithACr) {
  TextBuffer b(8);
  b.Assign("abcdefg");
  StripKludges(b);
  EXPECT_EQ(Text(b), "abcdef\r");
}

TEST(StripEchoLinesTest, RemovesControlLinesAndReturnsTheOrigin) {
  TextBuffer b(512);
  b.Assign(
      "AREA:TEST\r"
      "Hello all\r"
      "--- a tear line with a tearline text\r"
      "second line\r"
      "---\r"
      " * Origin: Some BBS (2:250/1)\r"
      "SEEN-BY: 250/1 2\r"
      "SEEN-BY: 251/7\r");
  EXPECT_EQ(StripEchoLines(b), "Some BBS");
  EXPECT_EQ(Text(b), "Hello all\rsecond line");
}

TEST(StripEchoLinesTest, Table) {
  const struct {
    const char* row;
    const char* input;
    const char* origin;
    const char* text;
  } cases[] = {
      {"AREA: only as the first line", "x\rAREA:FOO\r", "", "x\rAREA:FOO"},
      {"the last Origin line wins", " * Origin: One (1:1/1)\r * Origin: Two (2:2/2)\rbody\r", "Two",
       "body"},
      {"cut before the last parenthesis", " * Origin: A (B) C (2:250/1)\r", "A (B) C", ""},
      {"Origin without an address", " * Origin:   Plain BBS  \r", "Plain BBS", ""},
      {"tear line variants", "----\r--- ZK\r---x\r---\r", "", "----\r---x"},
      {"SEEN-BY is case sensitive", "seen-by: 1\r", "", "seen-by: 1"},
      {"last line without CR", "a\r * Origin: Z (1:1/1)", "Z", "a"},
  };
  for (const auto& c : cases) {
    TextBuffer b(512);
    b.Assign(c.input);
    EXPECT_EQ(StripEchoLines(b), c.origin) << c.row;
    EXPECT_EQ(Text(b), c.text) << c.row;
  }
}

}  // namespace
}  // namespace zk

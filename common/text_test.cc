#include "common/text.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace zk {
namespace {

TEST(NumToTextTest, Table) {
  struct Row {
    int32_t number;
    int width;
    const char* want;
  } rows[] = {
      {7, 2, "07"},         // zero padding
      {-5, 3, "-05"},       // sign takes one of the width
      {42, -5, "   42"},    // right-aligned in blanks
      {42, 0, "42"},        // no padding
      {12345, 3, "12345"},  // never cut
      {-12345, -3, "-12345"},
      {-7, -4, "  -7"},  // sign stays next to the digits
      {0, 0, "0"},
      {0, 3, "000"},
      {-5, 1, "-5"},  // width 1 leaves no room for padding
      {INT32_MIN, 0, "-2147483648"},
      {INT32_MAX, 12, "002147483647"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(NumToText(r.number, r.width), r.want) << r.number << " width " << r.width;
}

TEST(NumToTextTest, CutAt255) {
  EXPECT_EQ(NumToText(1, 300).size(), kMaxText);
  EXPECT_EQ(NumToText(1, -300).size(), kMaxText);
}

TEST(PadTextTest, Table) {
  struct Row {
    const char* text;
    int width;
    const char* want;
  } rows[] = {
      {"abc", 5, "abc  "},    // padded on the right
      {"abc", -5, "  abc"},   // right-aligned
      {"abcdef", 3, "abc"},   // cut first
      {"abcdef", -3, "abc"},  // cut keeps the left part
      {"abc", 0, ""},        {"", 2, "  "},
  };
  for (const Row& r : rows)
    EXPECT_EQ(PadText(r.text, r.width), r.want) << r.text << " width " << r.width;
  EXPECT_EQ(PadText("x", 1000).size(), kMaxText);
}

TEST(TextToNumTest, Table) {
  struct Row {
    const char* text;
    int32_t want;
  } rows[] = {
      {"123", 123},
      {"12abc", 12},
      {"123abc", 123},
      {"", 0},
      {"abc", 0},
      {"-42", -42},
      {"+7", 7},
      {"-", 0},
      {" 5", 5},  // leading blanks are skipped
      {"0042", 42},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"1.5", 1},
  };
  for (const Row& r : rows) EXPECT_EQ(TextToNum(r.text), r.want) << '"' << r.text << '"';
}

TEST(ThousandsTextTest, Table) {
  struct Row {
    int32_t number;
    const char* want;
  } rows[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {1234567, "1,234,567"},
      {-1234567, "-1,234,567"},
      {100000, "100,000"},
      {INT32_MIN, "-2,147,483,648"},
  };
  for (const Row& r : rows) EXPECT_EQ(ThousandsText(r.number), r.want) << r.number;
}

TEST(HexTextTest, Table) {
  struct Row {
    uint32_t value;
    int digits;
    const char* want;
  } rows[] = {
      {255, 4, "00FF"},        {0xDEADBEEF, 8, "DEADBEEF"},
      {0xDEADBEEF, 3, "EEF"},  // the last digits
      {0xABCDEF, 1, "F"},      {0, 2, "00"},
      {0x1A2B, 8, "00001A2B"},
  };
  for (const Row& r : rows) EXPECT_EQ(HexText(r.value, r.digits), r.want) << r.value;
}

TEST(HexValueTest, Table) {
  struct Row {
    const char* text;
    uint32_t want;
  } rows[] = {
      {"00001A2B.PKT", 6699},  // stops at the dot
      {"1a2b", 0x1A2B},        // lower case counts
      {"G123", 0},             // no leading digit
      {"", 0},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"123456789", 0x23456789},  // overflow wraps
      {"7fg", 0x7F},
      {" 12", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(HexValue(r.text), r.want) << '"' << r.text << '"';
}

TEST(MinMaxLongTest, Basic) {
  EXPECT_EQ(MinLong(-3, 2), -3);
  EXPECT_EQ(MaxLong(-3, 2), 2);
  EXPECT_EQ(MaxLong(INT32_MIN, INT32_MIN), INT32_MIN);
}

TEST(UpperCaseTest, AsciiAndCodePage437) {
  EXPECT_EQ(UpperCase("abc XYZ 123 {}"), "ABC XYZ 123 {}");
  // Every listed code maps; everything else in 128..255 stays.
  struct Row {
    int from, to;
  } rows[] = {
      {129, 154}, {130, 144}, {131, 65}, {132, 142}, {133, 65}, {134, 143}, {135, 128},
      {136, 69},  {137, 69},  {138, 69}, {139, 73},  {140, 73}, {141, 73},  {145, 146},
      {147, 79},  {148, 153}, {149, 79}, {150, 85},  {151, 85}, {152, 89},  {160, 65},
      {161, 73},  {162, 79},  {163, 85}, {164, 165}, {166, 65}, {167, 79},
  };
  int want[256];
  for (int c = 0; c < 256; ++c) want[c] = (c >= 'a' && c <= 'z') ? c - 32 : c;
  for (const Row& r : rows) want[r.from] = r.to;
  for (int c = 0; c < 256; ++c) {
    std::string in(1, static_cast<char>(c));
    EXPECT_EQ(static_cast<uint8_t>(UpperCase(in)[0]), want[c]) << "code " << c;
    EXPECT_EQ(static_cast<uint8_t>(UpperChar(static_cast<char>(c))), want[c]) << "code " << c;
  }
}

TEST(LowerCaseTest, OnlyAsciiLetters) {
  EXPECT_EQ(LowerCase("ABC xyz 1@[Z"), "abc xyz 1@[z");
  // Capitals of code page 437 stay.
  EXPECT_EQ(LowerCase("\x9A\x8E"), "\x9A\x8E");
}

TEST(ProperCaseTest, Table) {
  struct Row {
    const char* text;
    const char* want;
  } rows[] = {
      {"JOHN O'NEIL-SMITH jr.", "John O'neil-Smith Jr."},  // apostrophe starts no word
      {"hello_world,foo.bar", "Hello_World,Foo.Bar"},
      {"", ""},
      {"  x", "  X"},
      {"\x81"
       "ber",
       "\x81"
       "ber"},  // only a..z are raised
      {"a1B", "A1b"},
  };
  for (const Row& r : rows) EXPECT_EQ(ProperCase(r.text), r.want) << r.text;
}

TEST(TrimTest, Table) {
  struct Row {
    const char* text;
    const char* want;
  } rows[] = {
      {"  a b  ", "a b"}, {"\t a\t", "a"}, {"", ""},
      {" \t ", ""},       {"x", "x"},      {"\na\n", "\na\n"},  // only blanks and tabs
  };
  for (const Row& r : rows) EXPECT_EQ(Trim(r.text), r.want) << '"' << r.text << '"';
}

// The case and trim helpers keep at most 255 characters, counted after
// the blanks Trim takes away.
TEST(TextHelpersTest, KeepAtMost255Characters) {
  const std::string long_text = std::string(300, 'a') + "b";
  EXPECT_EQ(UpperCase(long_text), std::string(255, 'A'));
  EXPECT_EQ(LowerCase(std::string(300, 'Q')), std::string(255, 'q'));
  EXPECT_EQ(Trim("   \t" + long_text + "  "), std::string(255, 'a'));
  EXPECT_EQ(Trim(std::string(255, 'z') + "   "), std::string(255, 'z'));
  EXPECT_EQ(UpperCase(std::string(255, 'k')), std::string(255, 'K'));
}

TEST(SplitFirstWordTest, Table) {
  struct Row {
    const char* text;
    const char* head;
    const char* tail;
  } rows[] = {
      {"rmail user@host", "rmail", "user@host"},
      {"  cmd   a  b  ", "cmd", "a  b"},
      {"single", "single", ""},
      {"", "", ""},
      {"\tcmd\targ", "cmd\targ", ""},  // only a blank splits
  };
  for (const Row& r : rows) {
    std::string head = "junk", tail = "junk";
    SplitFirstWord(r.text, &head, &tail);
    EXPECT_EQ(head, r.head) << '"' << r.text << '"';
    EXPECT_EQ(tail, r.tail) << '"' << r.text << '"';
  }
}

TEST(BlankSeparatedWordsTest, EveryWordWhole) {
  EXPECT_EQ(BlankSeparatedWords("  a  b\tc "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(BlankSeparatedWords(" \t ").empty());
  // Past the 255 characters of a text, nothing is cut.
  std::string long_word(300, 'x');
  EXPECT_EQ(BlankSeparatedWords(std::string(200, ' ') + long_word + " y"),
            (std::vector<std::string>{long_word, "y"}));
}

TEST(CenterTextTest, Table) {
  struct Row {
    const char* text;
    int width;
    const char* want;
  } rows[] = {
      {"abc", 10, "   abc"},  // (9-3) div 2 = 3 blanks, none on the right
      {"abc", 9, "  abc"},    // (8-3) div 2 = 2
      {"abcd", 5, "abcd"},    // length = w-1: cut to w-1, nothing lost
      {"abcdef", 5, "abcd"},  // cut to w-1
      {"", 3, " "},          {"abc", 0, ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(CenterText(r.text, r.width), r.want) << r.text << " width " << r.width;
}

TEST(LastPosTest, Table) {
  EXPECT_EQ(LastPos('/', "a/b/c"), 4u);
  EXPECT_EQ(LastPos('/', "abc"), 0u);
  EXPECT_EQ(LastPos('a', "a"), 1u);
  EXPECT_EQ(LastPos('a', ""), 0u);
}

TEST(ZeroTerminatedTest, ToBuffer) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  ToZeroTerminated("abc", buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  ToZeroTerminated("0123456789", buf, sizeof buf);  // cut to fit with its zero
  EXPECT_STREQ(buf, "0123456");
  ToZeroTerminated("", buf, 1);
  EXPECT_EQ(buf[0], '\0');
}

TEST(ZeroTerminatedTest, FromBuffer) {
  struct Row {
    std::string bytes;
    const char* want;
  } rows[] = {
      {std::string("abc\0def", 7), "abc"},
      {"ab\rcd", "ab"},
      {"ab\ncd", "ab"},
      {"abc", "abc"},  // no terminator within the size
      {"", ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(FromZeroTerminated(r.bytes.data(), r.bytes.size()), r.want) << r.bytes;
  std::string longer(300, 'q');
  EXPECT_EQ(FromZeroTerminated(longer.data(), longer.size()), std::string(250, 'q'));
}

TEST(FindInBufferTest, Table) {
  const std::string buf = "Hello World, hello again";
  struct Row {
    const char* pattern;
    int32_t first, count;
    int32_t want;
  } rows[] = {
      {"HELLO", 1, 24, 1},                              // buffer bytes are upper-cased
      {"HELLO", 2, 23, 14},                             // starts after the first match
      {"hello", 1, 24, -1},                             // the pattern is not upper-cased
      {"WORLD", 1, 11, 7},                              // ends exactly at the region's end
      {"WORLD", 1, 10, -1},                             // one byte short
      {"AGAIN", 20, 5, 20},    {"AGAIN", 20, 100, 20},  // count past the buffer is clipped
      {"AGAIN", 21, 100, -1},  {"HELLO", 1, 4, -1},     // region shorter than the pattern
      {"HELLO", -5, 100, 1},                            // first before the buffer is clipped
      {"HELLO", 1000, 10, -1},                          // first beyond the buffer
      {"HELLO", 1, 0, -1},     {"HELLO", 1, -3, -1},
      {"", 1, 24, -1},         {"H", INT32_MAX, INT32_MAX, -1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(FindInBuffer(r.pattern, buf, r.first, r.count), r.want)
        << r.pattern << " first " << r.first << " count " << r.count;
}

TEST(FindInBufferTest, NeverReadsPastTheView) {
  // The view ends before the match that the backing bytes would give;
  // AddressSanitizer would catch a read past a heap buffer.
  std::string* backing = new std::string("XXXXMATCH");
  std::string_view view(backing->data(), 6);
  EXPECT_EQ(FindInBuffer("MATCH", view, 1, 100), -1);
  delete backing;
}

// Line ends at every place of a word of eight and beyond, as the library
// search finds them.
TEST(FindLineEndTest, AsFindFirstOf) {
  std::vector<std::string> texts = {"",
                                    "\r",
                                    "\n",
                                    "abc",
                                    "no end in this longer text at all",
                                    std::string("a\0b\x8D\x0C\x0E\x8A\x8D", 8)};
  for (size_t at = 0; at < 20; ++at) {
    for (char end : {'\r', '\n'}) {
      std::string t(20, 'x');
      t[at] = end;
      texts.push_back(t);
      t[(at + 9) % 20] = end == '\r' ? '\n' : '\r';
      texts.push_back(t);
    }
  }
  for (const std::string& t : texts) {
    for (size_t pos = 0; pos <= t.size() + 1; ++pos)
      EXPECT_EQ(FindLineEnd(t, pos), t.find_first_of("\r\n", pos)) << pos << " in " << t;
  }
}

TEST(BannerTest, RuleIsBoxDrawing) {
  // Capture standard output through a pipe.
  fflush(stdout);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(1);
  dup2(fds[1], 1);
  close(fds[1]);
  Banner("ZKUTIL test");
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  char buf[1024];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "\u2500";
  EXPECT_EQ(out, "\nZKUTIL test\n" + rule + "\n");
}

}  // namespace
}  // namespace zk

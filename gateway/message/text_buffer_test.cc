/*
 * Checks the buffer edits at their borders: text that just fills the limit, text one byte longer,
 * and positions just outside the valid range. The insert, replace and trim tests run tables of
 * rows, each on a fresh buffer, and compare both the result and the text left behind. The row name
 * is printed on a failure.
 */
#include "gateway/message/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace zk {
namespace {

// Copies only the bytes in use, so leftovers behind the length do not affect a comparison.
std::string Text(const TextBuffer& b) { return std::string(b.view()); }

TEST(TextBufferTest, AssignAndAppendCutAtTheLimit) {
  TextBuffer b(8);  // at most 7 bytes in use
  EXPECT_EQ(b.limit(), 7u);
  EXPECT_TRUE(b.Assign("abcdefg"));
  EXPECT_EQ(Text(b), "abcdefg");
  EXPECT_FALSE(b.Append("h"));
  EXPECT_EQ(Text(b), "abcdefg");
  // Ten bytes are offered and seven kept: a failed Assign has still replaced the old text.
  EXPECT_FALSE(b.Assign("0123456789"));
  EXPECT_EQ(Text(b), "0123456");
  b.SetSize(100);
  EXPECT_EQ(b.size(), 7u);
}

TEST(TextBufferTest, MessageBuffersKeepOneByteFree) {
  TextBuffer header(kHeaderBufferSize);
  TextBuffer body(kBodyBufferSize);
  EXPECT_EQ(header.limit(), 31999u);
  EXPECT_EQ(body.limit(), 63999u);
}

// One insertion; for a refused one, `after` repeats `before` to show that nothing changed.
struct InsertCase {
  const char* row;
  const char* before;
  size_t position;
  const char* text;
  bool ok;
  const char* after;
};

// The limit is 11, so nine bytes take two more but not three.
TEST(InsertTextTest, Table) {
  const InsertCase cases[] = {
      {"at the start", "world", 1, "hello ", true, "hello world"},
      {"in the middle", "ac", 2, "b", true, "abc"},
      {"at size+1 appends", "ab", 3, "c", true, "abc"},
      {"into an empty buffer", "", 1, "x", true, "x"},
      {"position 0 refused", "ab", 0, "x", false, "ab"},
      {"past size+1 refused", "ab", 4, "x", false, "ab"},
      {"exactly filling the limit", "abcdefghi", 10, "jk", true, "abcdefghijk"},
      {"one byte too many refused whole", "abcdefghi", 1, "xyz", false, "abcdefghi"},
      {"empty text", "ab", 2, "", true, "ab"},
  };
  for (const auto& c : cases) {
    TextBuffer b(12);  // at most 11 bytes
    b.Assign(c.before);
    EXPECT_EQ(InsertText(b, c.position, c.text), c.ok) << c.row;
    EXPECT_EQ(Text(b), c.after) << c.row;
  }
}

struct ReplaceCase {
  const char* row;
  const char* before;
  size_t position;
  const char* old_text;
  const char* new_text;
  bool ok;
  const char* after;
};

// In "ab%X" only two bytes remain from position 3, so a three-byte range is refused. At the limit,
// 4 - 3 + 10 = 11 fits and 12 does not.
TEST(ReplaceTextTest, Table) {
  const ReplaceCase cases[] = {
      {"longer value", "a%X%b", 2, "%X%", "hello", true, "ahellob"},
      {"shorter value", "a%FROM%b", 2, "%FROM%", "x", true, "axb"},
      {"empty value", "a%X%b", 2, "%X%", "", true, "ab"},
      {"at the very end", "ab%X%", 3, "%X%", "yz", true, "abyz"},
      {"range one past the end refused", "ab%X", 3, "%X%", "y", false, "ab%X"},
      {"position 0 refused", "abc", 0, "a", "b", false, "abc"},
      {"result exactly at the limit", "a%X%", 2, "%X%", "bcdefghijk", true, "abcdefghijk"},
      {"result one over the limit refused", "a%X%", 2, "%X%", "bcdefghijkl", false, "a%X%"},
  };
  for (const auto& c : cases) {
    TextBuffer b(12);  // at most 11 bytes
    b.Assign(c.before);
    EXPECT_EQ(ReplaceText(b, c.position, c.old_text, c.new_text), c.ok) << c.row;
    EXPECT_EQ(Text(b), c.after) << c.row;
  }
}

// Rows with NUL bytes give their length explicitly, because a string built from a plain literal
// would end at the first NUL.
TEST(TrimBufferTest, StartLosesLineEndsAndNulsEndAlsoBlanks) {
  const struct {
    const char* row;
    std::string before;
    std::string after;
  } cases[] = {
      {"both ends", std::string("\0\r\n abc \r\0 ", 11), " abc"},
      {"inner line ends stay", "\r\ra\rb\r\r", "a\rb"},
      {"only trimmable bytes", std::string("\r\n\0  ", 5), ""},
      {"empty", "", ""},
      {"tabs are not trimmed", "\tx\t", "\tx\t"},
  };
  for (const auto& c : cases) {
    TextBuffer b(64);
    b.Assign(c.before);
    TrimBuffer(b);
    EXPECT_EQ(Text(b), c.after) << c.row;
  }
}

}  // namespace
}  // namespace zk

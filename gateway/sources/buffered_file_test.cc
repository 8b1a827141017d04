#include "gateway/sources/buffered_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::TempDir;
using testing::WriteText;

std::vector<std::string> Lines(const std::string& path, int32_t capacity) {
  BufferedFile f;
  f.SetCapacity(capacity);
  EXPECT_TRUE(f.Open(path));
  std::vector<std::string> lines;
  std::string line;
  while (f.ReadLine(&line)) lines.push_back(line);
  return lines;
}

TEST(BufferedFileTest, LinesWithEveryLineEnd) {
  TempDir dir;
  const struct {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
  } rows[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"last line ends in CR", "a\r\nlast\r", {"a", "last"}},
      {"no line end at the end", "a\nb", {"a", "b"}},
      {"NUL ends a line", std::string("a\0b\n", 4), {"a", "b"}},
      {"empty lines", "\r\n\n\r", {"", "", ""}},
      {"300 characters", std::string(300, 'x') + "\nnext\n", {std::string(255, 'x'), "next"}},
  };
  for (const auto& r : rows) {
    WriteText(dir.File("in"), r.content);
    // Small capacities: line ends straddle every buffer boundary.
    for (int32_t capacity : {1, 2, 3, 2048, 65536})
      EXPECT_EQ(Lines(dir.File("in"), capacity), r.lines) << r.label;
  }
}

TEST(BufferedFileTest, LongLinesInPieces) {
  TempDir dir;
  WriteText(dir.File("in"), "abcdefghij\nabcd\r\nxy");
  for (int32_t capacity : {1, 3, 5, 65536}) {
    BufferedFile f;
    f.SetCapacity(capacity);
    ASSERT_TRUE(f.Open(dir.File("in")));
    std::vector<std::string> pieces;
    std::string piece;
    while (f.ReadLine(&piece, 4, true)) pieces.push_back(piece);
    // A line end right after a full piece belongs to it: no empty line.
    EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "efgh", "ij", "abcd", "xy"})) << capacity;
  }
}

TEST(BufferedFileTest, PositionsAndTheBuffer) {
  TempDir dir;
  WriteText(dir.File("in"), "first\nsecond\nthird\n");
  BufferedFile f;
  f.SetCapacity(2048);
  ASSERT_TRUE(f.Open(dir.File("IN")));  // any letter case
  EXPECT_EQ(f.FileSize(), 19);
  std::string line;
  ASSERT_TRUE(f.ReadLine(&line));
  int64_t second = f.position();
  EXPECT_EQ(second, 6);
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "second");
  // Back inside the buffered range: no further read of the file.
  ASSERT_TRUE(f.SetPosition(second, SeekOrigin::kStart));
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "second");
  EXPECT_EQ(f.buffer_loads(), 1);
  ASSERT_TRUE(f.SetPosition(6, SeekOrigin::kEnd));  // six records before the end
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "third");
  EXPECT_FALSE(f.ReadLine(&line));
  ASSERT_TRUE(f.SetPosition(-13, SeekOrigin::kCurrent));
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "second");
  // Moving the descriptor does not move the reader.
  ASSERT_EQ(lseek(f.handle(), 0, SEEK_SET), 0);
  f.SetCapacity(4);
  ASSERT_TRUE(f.Open(dir.File("in")));
  ASSERT_TRUE(f.SetPosition(13, SeekOrigin::kStart));
  ASSERT_EQ(lseek(f.handle(), 0, SEEK_SET), 0);
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "third");
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.Close());
  EXPECT_FALSE(f.SetPosition(0, SeekOrigin::kStart));
}

TEST(BufferedFileTest, RecordsAndBlocks) {
  TempDir dir;
  WriteText(dir.File("in"), "aaaabbbbccccdd");  // three whole records of 4
  BufferedFile f;
  f.SetRecordSize(4);
  f.SetCapacity(2);
  f.SetCapacity(0);  // ignored
  ASSERT_TRUE(f.Open(dir.File("in")));
  EXPECT_EQ(f.FileSize(), 3);
  char block[16] = {};
  int32_t count = 0;
  ASSERT_TRUE(f.ReadBlock(block, 4, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(block, 12), "aaaabbbbcccc");
  EXPECT_FALSE(f.ReadBlock(block, 4, &count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(f.Open(dir.File("missing")));
  EXPECT_FALSE(f.is_open());
}

TEST(BufferedFileTest, PositionsPastFourGigabytes) {
  TempDir dir;
  // Sparse: a line at the start, a hole, a line after 4 GiB.
  const int64_t far = (int64_t{1} << 32) + 5;
  std::string path = dir.File("big");
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "near\n", 5, 0), 5);
  ASSERT_EQ(pwrite(fd, "far\nend", 7, far), 7);
  close(fd);
  BufferedFile f;
  f.SetCapacity(2048);
  ASSERT_TRUE(f.Open(path));
  EXPECT_EQ(f.FileSize(), far + 7);
  ASSERT_TRUE(f.SetPosition(far, SeekOrigin::kStart));
  std::string line;
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "far");
  EXPECT_EQ(f.position(), far + 4);
  ASSERT_TRUE(f.SetPosition(3, SeekOrigin::kEnd));
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "end");
}

TEST(BufferedFileTest, ALimitEndsReadsAsTheEndOfTheFile) {
  TempDir dir;
  WriteText(dir.File("in"), "one\r\ntwo\nthree\n");
  BufferedFile f;
  f.SetCapacity(2048);
  ASSERT_TRUE(f.Open(dir.File("in")));
  // The limit falls between the CR and the LF of the first line end, and
  // inside the second line.
  f.SetLimit(4);
  std::string line;
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "one");
  EXPECT_FALSE(f.ReadLine(&line));
  // Beyond it, the LF of that line end is a line of its own.
  f.SetLimit(7);
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "tw");
  EXPECT_FALSE(f.ReadLine(&line));
  f.ClearLimit();
  ASSERT_TRUE(f.ReadLine(&line));
  EXPECT_EQ(line, "o");
}

}  // namespace
}  // namespace zk

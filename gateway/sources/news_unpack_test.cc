/*
 * Runs the three pure or read-only checks behind news unpacking through tables of inputs and
 * expected results. Samples go to ExamineNewsSample as strings and count lines to EntryCount,
 * while BatchCountsFit needs a real file, so its rows are written to a temporary directory first.
 * No decompressor is started here. A new case is one more row, whose label or line is printed when
 * it fails.
 */
#include "gateway/sources/news_unpack.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace zk {
namespace {

using Kind = NewsCompression::Kind;

TEST(ExamineNewsSampleTest, Kinds) {
  const std::string gzip_magic = "\x1F\x8B\x08\x00", compress_magic = "\x1F\x9D\x90";
  const struct {
    const char* label;
    std::string sample;
    Kind kind;
    // Counts the unbatch line with its line end: "#! gunbatch" is 11 bytes, so data starts at 12
    // after LF and at 13 after CR LF. Unknown kinds keep 0 even behind such a line.
    int64_t data_start;
    const char* what;
  } rows[] = {
      {"gzip", gzip_magic + "rest", Kind::kGzip, 0, ""},
      {"compress", compress_magic + "rest", Kind::kCompress, 0, ""},
      {"gzip behind gunbatch", "#! gunbatch\n" + gzip_magic, Kind::kGzip, 12, ""},
      // The data decides, not the letter.
      {"gzip behind cunbatch", "#! cunbatch\n" + gzip_magic, Kind::kGzip, 12, ""},
      {"compress behind cunbatch", "#! cunbatch\r\n" + compress_magic, Kind::kCompress, 13, ""},
      {"a batch", "#! rnews 12\nPath: x\n", Kind::kPlain, 0, ""},
      {"an article", "Path: x\nSubject: caf\xE9\n", Kind::kPlain, 0, ""},
      {"ISO 2022 text", "Subject: \x1B$B$3$s\x1B(B\n", Kind::kPlain, 0, ""},
      {"bzip2 behind its line", "#! bunbatch\nBZh91AY&SY", Kind::kUnknown, 0, "#! bunbatch"},
      {"bzip2 alone", std::string("BZh91AY&SY\x01\x02\0\x03", 14), Kind::kUnknown, 0,
       "binary data"},
      {"xz alone",
       std::string("\xFD"
                   "7zXZ\0\0\x04",
                   8),
       Kind::kUnknown, 0, "binary data"},
      {"text behind cunbatch", "#! cunbatch\n#! rnews 3\n", Kind::kUnknown, 0,
       "data of no known kind behind its unbatch line"},
      {"nothing behind gunbatch", "#! gunbatch", Kind::kUnknown, 0,
       "data of no known kind behind its unbatch line"},
  };
  for (const auto& r : rows) {
    NewsCompression c = ExamineNewsSample(r.sample, false);
    EXPECT_EQ(c.kind, r.kind) << r.label;
    EXPECT_EQ(c.data_start, r.data_start) << r.label;
    EXPECT_EQ(c.what, r.what) << r.label;
  }
  // A modified decompressor is given the unbatch line too.
  EXPECT_EQ(ExamineNewsSample("#! gunbatch\n" + gzip_magic, true).data_start, 0);
}

// A count of 0 is valid, so only -1 means no count. Eighteen digits is the longest accepted, which
// keeps the conversion within 64 bits.
TEST(EntryCountTest, Lines) {
  const struct {
    const char* line;
    int64_t count;
  } rows[] = {
      {"#! rnews 1234", 1234},
      {"#! rnews 0", 0},
      {"#!  rnews  77  extra", 77},
      {"#! rnews 999999999999999999", 999999999999999999},
      {"#! rnews 9999999999999999999", -1},  // 19 digits
      {"#! rnews", -1},
      {"#! rnews -5", -1},
      {"#! rnews 12a", -1},
      {"#! rmail 12", -1},
      {"#!rnews 12", -1},
  };
  for (const auto& r : rows) EXPECT_EQ(EntryCount(r.line), r.count) << r.line;
}

// In the first row the entry line takes 11 bytes and its text 2, so the next entry starts at 13;
// its line ends at 24, and 24 + 3 is the file size, 27. With a count of 9 the end would be 33,
// past 27.
TEST(BatchCountsFitTest, Chains) {
  testing::TempDir dir;
  const struct {
    const char* label;
    std::string text;
    bool fits;
  } rows[] = {
      {"two whole entries", "#! rnews 2\nab#! rnews 3\ncde", true},
      {"the last one cut", "#! rnews 2\nab#! rnews 9\ncde", false},
      {"the first one cut", "#! rnews 20\nab", false},
      {"a count that does not fit proves nothing", "#! rnews 1\nab#! rnews 90\ncde", true},
      {"uncounted entries prove nothing", "#! rmail x\nab#! rnews 90\ncde", true},
      {"no batch", "Path: x\n", true},
  };
  for (const auto& r : rows) {
    testing::WriteText(dir.File("in"), r.text);
    BufferedFile f;
    // Smaller than any line in the table, so reading a line has to work across buffer refills.
    f.SetCapacity(4);
    ASSERT_TRUE(f.Open(dir.File("in")));
    EXPECT_EQ(BatchCountsFit(f), r.fits) << r.label;
  }
}

}  // namespace
}  // namespace zk

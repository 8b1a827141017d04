/*
 * Checks the MIME texts against literal strings, and the base64 output against fixed vectors and
 * the coreutils tool. For file parts the fixture writes the input to one file, runs
 * WriteBase64Part into a second and returns its text; the tests cut off Head() and compare the
 * encoded lines. The boundary generator keeps its state between calls, so its test resets it
 * before both rounds.
 */
#include "gateway/writers/mime.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "common/fatal.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteText;

// The values step by 7 modulo 256, so all 256 bytes occur before the pattern repeats; byte 54 is
// 54 * 7 + 3 = 381, cut to 7D.
std::string Bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
  return s;
}

TEST(MimeBoundaryTest, SameSequenceInEveryRun) {
  ResetMimeBoundaries();
  std::vector<std::string> first;
  for (int i = 0; i < 50; ++i) first.push_back(MimeText(kMimeNewBoundary, {}));
  std::regex form("-[0-9]{20}zk");
  for (const std::string& b : first) EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size());
  ResetMimeBoundaries();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(MimeText(kMimeNewBoundary, {}), first[i]) << i;
}

TEST(MimeTextTest, Kinds) {
  EXPECT_EQ(MimeText(kMimeMultipartHeader, "-1zk"),
            "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"-1zk\"\n");
  EXPECT_EQ(MimeText(kMimeTextPartHeader, "-1zk"),
            "---1zk\nContent-Type: text/plain; charset=US-ASCII\n");
  EXPECT_EQ(MimeText(kMimeFilePartHeader, "-1zk", "A.ZIP"),
            "---1zk\nContent-Type: application/octet-stream; name=\"A.ZIP\"\n"
            "Content-Transfer-Encoding: base64\n");
  EXPECT_EQ(MimeText(kMimeBoundaryLine, "-1zk"), "---1zk");
  // A file name cannot end the quoted parameter or the header line.
  EXPECT_EQ(MimeText(kMimeFilePartHeader, "b", "a\"b\\c\nd"),
            "--b\nContent-Type: application/octet-stream; name=\"a_b_c_d\"\n"
            "Content-Transfer-Encoding: base64\n");
}

TEST(Base64Test, RfcVectors) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) EXPECT_EQ(Base64(c.in), c.out) << c.in;
  // The explicit length keeps the NUL in the string. The bits group into 63, 63, 56 and 0, which
  // reaches the end of the alphabet.
  EXPECT_EQ(Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

class WriteBase64PartTest : public ::testing::Test {
 protected:
  // The part as written for a file of `data`.
  std::string Part(const std::string& data, std::string_view line_end = "\n") {
    WriteText(dir_.File("in.bin"), data);
    File out;
    EXPECT_TRUE(OpenFile(out, dir_.File("out.txt"), "W", 1, kReadWriteDenyNone));
    EXPECT_TRUE(WriteBase64Part(out, dir_.File("in.bin"), "-B-", line_end));
    CloseFile(out);
    return ReadText(dir_.File("out.txt"));
  }
  static std::string Head() {
    return "\n---B-\nContent-Type: application/octet-stream; name=\"in.bin\"\n"
           "Content-Transfer-Encoding: base64\n\n";
  }
  TempDir dir_;
};

TEST_F(WriteBase64PartTest, LineLayout) {
  EXPECT_EQ(Part(""), Head()) << "an empty file has no lines";
  EXPECT_EQ(Part("abcd"), Head() + "YWJjZA==\n");
  // 54 bytes are 18 groups of 3, exactly 72 characters; one byte more has to open a second line.
  std::string full = Part(Bytes(54));
  EXPECT_EQ(full.substr(Head().size()).size(), 73u) << "exactly one line of 72";
  std::string more = Part(Bytes(55));
  std::string lines = more.substr(Head().size());
  ASSERT_EQ(lines.size(), 73u + 5u);
  EXPECT_EQ(lines[72], '\n');
  EXPECT_EQ(lines.substr(73), "fQ==\n") << "byte 7D alone";
}

TEST_F(WriteBase64PartTest, SameAsCoreutilsBase64) {
  // The sizes lie around a full line (54) and a full read block (512). As 512 = 170 * 3 + 2, the
  // encoder must carry two bytes into the next block, or padding would appear inside the text.
  for (size_t n : {1, 2, 3, 53, 54, 55, 511, 512, 513, 1000, 100000}) {
    std::string data = Bytes(n);
    std::string part = Part(data);
    testing::CommandResult r = RunCommand({"base64", "-w", "72", dir_.File("in.bin")});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_TRUE(part.substr(Head().size()) == r.output) << n;
  }
}

TEST_F(WriteBase64PartTest, OtherLineEnd) {
  // 60 bytes give 80 characters: 72 on the first line and 8 on the second.
  EXPECT_EQ(Part(Bytes(60), "\r\n").substr(Head().size()),
            Base64(Bytes(60)).substr(0, 72) + "\r\n" + Base64(Bytes(60)).substr(72) + "\r\n");
}

TEST_F(WriteBase64PartTest, UnreadableFileWritesNothing) {
  File out;
  ASSERT_TRUE(OpenFile(out, dir_.File("out.txt"), "W", 1, kReadWriteDenyNone));
  EXPECT_FALSE(WriteBase64Part(out, dir_.File("missing.bin"), "b"));
  CloseFile(out);
  // Not even the LF that starts a part may be there: the input is opened before the first write.
  EXPECT_EQ(ReadText(dir_.File("out.txt")), "");
}

TEST_F(WriteBase64PartTest, FailedWriteIsARuntimeError) {
  WriteText(dir_.File("in.bin"), "data");
  File out;
  // /dev/full can be opened, but writes to it fail as on a full disk.
  ASSERT_TRUE(OpenFile(out, "/dev/full", "R", 1, kReadWriteDenyNone));
  EXPECT_THROW(WriteBase64Part(out, dir_.File("in.bin"), "b"), RuntimeError);
}

}  // namespace
}  // namespace zk

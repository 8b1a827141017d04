/*
 * Checks the spool name mapping against real temporary directories, because the result depends on
 * which files exist. One test creates the expected file and wants its name back, one leaves the
 * directory empty to force the name built from the execute file, and one feeds in names that must
 * be refused.
 */
#include "gateway/message/spool_file_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/support/test_support.h"

namespace zk {
namespace {

using zk::testing::TempDir;
using zk::testing::WriteText;

struct NameCase {
  const char* row;
  // A std::string because the 80-character row is built by concatenation. There the cut drops the
  // b's, leaving only A's; without it the name would be "VBBBBBBB.D".
  std::string given;
  const char* remote;
  const char* own;
  const char* candidate;  // the name that must exist for it to be chosen
};

TEST(SpoolFileNameTest, CandidateWhenItExists) {
  const NameCase cases[] = {
      {"remote site prefix dropped", "D.hostaC0012", "hosta", "mysite", "0C0012.D"},
      {"all lower case: V", "D.hostaabcde", "hosta", "mysite", "VABCDE.D"},
      {"bits 01010: A", "D.hostaAbCdE", "hosta", "mysite", "AABCDE.D"},
      {"bits 01001: 9", "D.hostaAbCDe", "hosta", "mysite", "9ABCDE.D"},
      {"nothing shared: last 7", "D.zzzzzzzzzz1", "hosta", "mysite", "UZZZZZZ1.D"},
      {"the longer shared prefix wins", "D.mysiteB1234", "my", "mysite", "0B1234.D"},
      {"fewer than five left", "D.hostaab", "hosta", "mysite", "3AB.D"},
      {"execute-file job", "X.hostaC0012", "hosta", "mysite", "0C0012.X"},
      {"only the site name", "D.hosta", "hosta", "mysite", "0.D"},
      {"cut at 80 characters", "D." + std::string(80, 'A') + "bbbbbbb", "hosta", "mysite",
       "0AAAAAAA.D"},
  };
  for (const auto& c : cases) {
    // A new directory for each row, so a file written for an earlier row cannot satisfy this one.
    TempDir dir;
    std::string lower = c.candidate;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The file is stored in lower case, yet the result must be the upper-case candidate, not the
    // name as it stands on disk.
    WriteText(dir.File(lower), "data");  // found in any letter case
    EXPECT_EQ(SpoolFileName(dir.path(), "hostaX0012.X", c.given, c.remote, c.own), c.candidate)
        << c.row;
    EXPECT_EQ(SpoolFileName(dir.path() + "/", "hostaX0012.X", c.given, c.remote, c.own),
              c.candidate)
        << c.row << " (directory with its '/')";
  }
}

TEST(SpoolFileNameTest, ExecuteFileNameWhenTheCandidateIsMissing) {
  TempDir dir;
  EXPECT_EQ(SpoolFileName(dir.path(), "hostaX0012.X", "D.hostaC0012", "hosta", "mysite"),
            "hostaX0012.D");
  // Only the last dot counts, so "a.b" survives.
  EXPECT_EQ(SpoolFileName(dir.path(), "a.b.X", "D.hostaC0012", "hosta", "mysite"), "a.b.D");
  EXPECT_EQ(SpoolFileName(dir.path(), "/spool/hosta/abc.X", "D.hostaC0012", "hosta", "mysite"),
            "abc.D");
  EXPECT_EQ(SpoolFileName(dir.path(), "nodot", "D.hostaC0012", "hosta", "mysite"), "");
}

TEST(SpoolFileNameTest, NamesThatCouldLeaveTheSpoolGiveNothing) {
  TempDir dir;
  // With this file present, "d.hostaC0012" would find "0C0012.D" if the prefix check ignored case.
  WriteText(dir.File("0C0012.D"), "data");
  const char* hostile[] = {
      "",                     // empty
      "D.",                   // nothing after the prefix
      "d.hostaC0012",         // prefix in the wrong case
      "Q.hostaC0012",         // not a data or execute file
      "D./../../etc/passwd",  // path separators
      "D.a/b",
      "D.a\\b",
      "D...",  // ".."
      "D.x..y",
      "D.ab\x01"
      "c",  // control characters
      "D.ab\x7F",
      "D.a*",  // wildcards would match other files
      "D.a?",
  };
  // The execute name has a dot, so a name that slipped past the checks would give at least
  // "hostaX0012.D" and fail the comparison.
  for (const char* given : hostile)
    EXPECT_EQ(SpoolFileName(dir.path(), "hostaX0012.X", given, "hosta", "mysite"), "") << given;
  // The explicit length 6 keeps the NUL and the "c" after it; as a plain C string the name would
  // end at "D.ab" and be accepted.
  EXPECT_EQ(SpoolFileName(dir.path(), "hostaX0012.X", std::string("D.ab\0c", 6), "hosta", "mysite"),
            "");
}

}  // namespace
}  // namespace zk

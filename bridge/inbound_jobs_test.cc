/*
 * Writes jobs into a temporary spool and reads them back with the toss's own ParseExecuteFile and
 * SpoolFileName, so a job passes when its reader understands it, not when its text matches a fixed
 * string. The fixture builds a request, feeds it data from a file and then looks into the spool by
 * pattern or by counting entries; the count is what shows a leftover temporary. SplitRecipients
 * and IsJobRecipient are tested without a spool.
 */
#include "bridge/inbound_jobs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "gateway/message/spool_file_name.h"
#include "gateway/sources/uucp_toss.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// The blank between addresses counts: 3 + 1 + 3 makes 7, and " c@z" would make 11, so c@z opens a
// new list.
TEST(SplitRecipientsTest, ListsFitAndKeepOrder) {
  struct Case {
    std::vector<std::string> in;
    size_t max;
    std::vector<std::vector<std::string>> out;
  } cases[] = {
      // One short list stays one.
      {{"a@x", "b@y"}, 20, {{"a@x", "b@y"}}},
      // "a@x b@y" is 7 characters: exactly at the limit.
      {{"a@x", "b@y", "c@z"}, 7, {{"a@x", "b@y"}, {"c@z"}}},
      // An address alone longer than the limit: no list at all.
      {{"a@x", "toolong@example"}, 7, {}},
      {{}, 7, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(SplitRecipients(cases[i].in, cases[i].max), cases[i].out) << "row " << i;
  }
}

TEST(IsJobRecipientTest, OneWordOnly) {
  EXPECT_TRUE(IsJobRecipient("joe@example.com"));
  // The fourth value would end the "C rmail" line and add a command of its own to the execute
  // file. 0x7F is a control character that a test for codes below the blank would miss.
  for (const char* bad : {"", "a b", "a\tb", "a\nC rnews", "a\x7f"}) {
    EXPECT_FALSE(IsJobRecipient(bad)) << bad;
  }
}

class InboundJobsTest : public ::testing::Test {
 protected:
  // Feeds `data` through a pipe, as uuxqt does.
  bool Write(InboundJobRequest request, const std::string& data, std::string* error) {
    // The input lies beside the spool, not in it, so EntryCount does not count it.
    std::string input = dir_.File("input");
    WriteText(input, data);
    int fd = open(input.c_str(), O_RDONLY);
    bool ok = WriteInboundJobs(request, fd, error);
    close(fd);
    return ok;
  }
  InboundJobRequest Request(bool news, std::vector<std::string> recipients = {}) {
    InboundJobRequest r;
    r.spool_dir = spool_ + "/";
    r.site = "uuhost";
    r.own_site = "gate";
    r.news = news;
    r.recipients = std::move(recipients);
    return r;
  }
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> out;
    // One more than the length of spool_ drops the "/" too, which leaves a bare file name.
    for (const std::string& p : FindFiles(spool_ + "/" + pattern, FindKind::kFiles))
      out.push_back(p.substr(spool_.size() + 1));
    return out;
  }
  // Every entry of the spool, hidden ones too.
  size_t EntryCount() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(spool_)) (void)e, ++n;
    return n;
  }

  // dir_ must stay declared before spool_: members are initialized in this order, and spool_ is
  // built from dir_.
  TempDir dir_;
  std::string spool_ = dir_.File("spool/uuhost");
};

TEST_F(InboundJobsTest, MailJobIsReadBackByTheToss) {
  std::string data = "From joe Sat Dec 26 05:00:00 2026 remote from uuhost\nSubject: x\n\nbody\n";
  std::string error;
  ASSERT_TRUE(Write(Request(false, {"sam@gate.example", "bob@gate.example"}), data, &error))
      << error;
  std::vector<std::string> execute = Names("*.X");
  ASSERT_EQ(execute.size(), 1u);
  EXPECT_EQ(EntryCount(), 2u) << "no temporary file stays";

  ExecuteFile job = ParseExecuteFile(ReadText(spool_ + "/" + execute[0]));
  EXPECT_FALSE(job.news);
  EXPECT_EQ(job.recipients, "sam@gate.example bob@gate.example");
  std::string local = SpoolFileName(spool_, execute[0], job.data_name, "uuhost", "gate");
  // The two files of a job share their id: 00000012.X loses its last letter and gains a D, giving
  // 00000012.D.
  EXPECT_EQ(local, execute[0].substr(0, execute[0].size() - 1) + "D");
  EXPECT_EQ(ReadText(spool_ + "/" + local), data);

  struct stat st;
  ASSERT_EQ(stat((spool_ + "/" + local).c_str(), &st), 0);
  // The match is exact: under umask 022, a file merely created as 0660 would show 0640 and fail
  // here.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat((spool_ + "/" + execute[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(InboundJobsTest, NewsJobAndSitesThatShareTheIdLetter) {
  // Sites whose names begin like the job id must not change the data
  // file's local name.
  for (const char* site : {"Quux", "QWYhost"}) {
    // spool_dir stays the same for both sites, so the two jobs land in one directory and need
    // different ids.
    InboundJobRequest r = Request(true);
    r.site = site;
    r.own_site = "Wgate";
    std::string error;
    ASSERT_TRUE(Write(r, "#! rnews 3\nabc", &error)) << error;
  }
  std::vector<std::string> execute = Names("*.X");
  ASSERT_EQ(execute.size(), 2u);
  for (const std::string& x : execute) {
    ExecuteFile job = ParseExecuteFile(ReadText(spool_ + "/" + x));
    EXPECT_TRUE(job.news) << x;
    std::string local = SpoolFileName(spool_, x, job.data_name, "Quux", "Wgate");
    EXPECT_EQ(ReadText(spool_ + "/" + local), "#! rnews 3\nabc") << x;
  }
}

TEST_F(InboundJobsTest, LongRecipientListsBecomeSeveralWholeJobs) {
  std::vector<std::string> recipients;
  // Ten addresses of 18 characters, thirty of 19 and 39 blanks make 789, so lists of 242 need at
  // least four jobs.
  for (int i = 0; i < 40; ++i) recipients.push_back("user" + std::to_string(i) + "@gate.example");
  std::string error;
  ASSERT_TRUE(Write(Request(false, recipients), "body\n", &error)) << error;
  std::vector<std::string> seen;
  std::vector<std::string> execute = Names("*.X");
  ASSERT_GT(execute.size(), 1u);
  std::vector<std::string> data_files;
  for (const std::string& x : execute) {
    std::string text = ReadText(spool_ + "/" + x);
    ExecuteFile job = ParseExecuteFile(text);
    EXPECT_LE(job.recipients.size(), kMaxJobRecipients);
    std::string rest = job.recipients;
    while (!rest.empty()) {
      size_t blank = rest.find(' ');
      seen.push_back(rest.substr(0, blank));
      rest = blank == std::string::npos ? "" : rest.substr(blank + 1);
    }
    std::string local = SpoolFileName(spool_, x, job.data_name, "uuhost", "gate");
    EXPECT_EQ(ReadText(spool_ + "/" + local), "body\n");
    data_files.push_back(local);
  }
  // The order in which the files are found need not be that of the lists, so both sides are
  // sorted; a lost or doubled address still shows.
  std::sort(seen.begin(), seen.end());
  std::sort(recipients.begin(), recipients.end());
  EXPECT_EQ(seen, recipients);
  EXPECT_EQ(EntryCount(), 2 * execute.size());
}

TEST_F(InboundJobsTest, RefusedOrUnwritableLeavesNothing) {
  std::string error;
  EXPECT_FALSE(Write(Request(false, {}), "x", &error));
  EXPECT_FALSE(Write(Request(false, {"a b"}), "x", &error));
  // 300 characters exceed the 242 of a list, so SplitRecipients has no list to give.
  EXPECT_FALSE(Write(Request(false, {std::string(300, 'a')}), "x", &error));
  // A spool directory that cannot be made: a file stands where it should be.
  WriteText(dir_.File("spool"), "not a directory");
  EXPECT_FALSE(Write(Request(false, {"sam@gate.example"}), "x", &error));
  EXPECT_NE(error, "");
}

TEST_F(InboundJobsTest, StaleTemporariesOfKilledWritersGo) {
  MakePath(spool_);
  WriteText(spool_ + "/.zkuucp-99999-0", "half a message");
  WriteText(spool_ + "/.zkuucp-99999-1", "being written now");
  WriteText(spool_ + "/0AAAAAAA.D", "a job's data");
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
  std::filesystem::last_write_time(spool_ + "/.zkuucp-99999-0", old);
  // The job file is as old as the stale temporary, 90000 seconds against a limit of 86400, so its
  // name alone must save it; the second temporary is saved by its age.
  std::filesystem::last_write_time(spool_ + "/0AAAAAAA.D", old);
  EXPECT_EQ(RemoveStaleTemporaries(spool_, 24 * 3600), 1);
  EXPECT_FALSE(testing::PathExists(spool_ + "/.zkuucp-99999-0"));
  EXPECT_TRUE(testing::PathExists(spool_ + "/.zkuucp-99999-1"));
  EXPECT_TRUE(testing::PathExists(spool_ + "/0AAAAAAA.D"));
}

}  // namespace
}  // namespace zk

/*
 * Runs the spool toss on real files in a temporary spool directory and judges it by the netmail
 * stored, the spool files left behind and the log. Mail goes through the real DistributeMail,
 * while news articles end in a stub that notes group and subject. The execute file parser is
 * tested by itself from a table of texts. Log lines are searched for by their wording, so changing
 * a message in the toss means changing it here too.
 */
#include "gateway/sources/uucp_toss.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/newsgroups.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/writers/ftn_test_setup.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::WriteText;

TEST(ParseExecuteFileTest, Lines) {
  const struct {
    const char* label;
    std::string text;
    const char* data_name;
    std::string recipients;
    bool news;
  } rows[] = {
      {"mail job", "U uucp uuhost\nF D.uuhostC0001\nI D.uuhostC0001\nC rmail ann@a.b bob@c.d\n",
       "D.uuhostC0001", "ann@a.b bob@c.d", false},
      {"F wins over an earlier or later I", "I D.first\r\nF D.second\r\nI D.third\r\nC rmail x\r\n",
       "D.second", "x", false},
      {"I alone", "I D.only\rC RMAIL x\r", "D.only", "x", false},
      {"first words are case-sensitive", "f D.no\nc rmail x\n", "", "", false},
      {"news job", "F D.n\nC rnews\n", "D.n", "", true},
      {"no line end at the end", "F D.a\nC rmail  z  ", "D.a", "z", false},
      {"news stays news", "F D.n\nC rnews\nC rmail x\n", "D.n", "x", true},
      // The command line is used whole, however long.
      {"long command line", "F D.a\nC rmail " + std::string(300, 'a') + " b@c.d\n", "D.a",
       std::string(300, 'a') + " b@c.d", false},
  };
  for (const auto& r : rows) {
    ExecuteFile job = ParseExecuteFile(r.text);
    EXPECT_EQ(job.data_name, r.data_name) << r.label;
    EXPECT_EQ(job.recipients, r.recipients) << r.label;
    EXPECT_EQ(job.news, r.news) << r.label;
  }
  std::string text = "F D.a\nC rmail ann@a.b bob@c.d\nZ\n";
  ExecuteFile job = ParseExecuteFile(text);
  // The offsets are what the rewrite of a job cuts at. The first line takes 6 bytes and "C rmail "
  // 8, so the list runs from 14 to 29; the Z line shows that it ends with its own line.
  EXPECT_EQ(text.substr(job.recipients_begin, job.recipients_end - job.recipients_begin),
            "ann@a.b bob@c.d");
}

class UucpTossTest : public ::testing::Test {
 protected:
  // The context keeps raw pointers into s_ and news_, which are declared before it and so outlive
  // it.
  UucpTossTest() {
    context_.config = &s_.config();
    context_.log = s_.context.log;
    context_.check_abort = [this] { return aborted_; };
    context_.inbound.config = &s_.config();
    context_.inbound.downlinks = s_.downlinks.get();
    context_.inbound.message = &s_.message();
    context_.inbound.log = s_.context.log;
    context_.inbound.jam_pool = &s_.jam_pool;
    // What this reports as undelivered decides whether a job is removed, rewritten or left as it
    // came.
    context_.inbound.distribute = [this](GatewayMessage& m, int part, std::string_view recipients,
                                         Origin origin, std::vector<std::string>* undelivered) {
      return DistributeMail(s_.context, m, part, recipients, RecipientMode::kWords, origin,
                            undelivered);
    };
    context_.inbound.news = &news_;
    // Returning true counts the article as dealt with, without which the news job would stay in
    // the spool.
    context_.inbound.route_article = [this](GatewayMessage& m, std::string_view group, int, int,
                                            CrosspostTable&, std::string_view,
                                            ArticleDestinations*) {
      posted_.push_back(std::string(group) + " " + m.subject.str());
      return true;
    };
    // The closing slash is needed, as the tests append file names directly.
    spool_ = s_.dir.File("spool/uuhost/");
    MakePath(spool_);
  }
  // A mail job as the transport leaves it: execute file and data file.
  void Job(const std::string& name, const std::string& recipients,
           const std::string& body = "Hello.\n") {
    // The job calls its data file D.uuhostC0001 while the file on disk is 0C0001.D; the toss gets
    // from one to the other through SpoolFileName, so both spellings must keep matching it.
    WriteText(spool_ + name + ".X",
              "U uucp uuhost\nF D.uuhost" + name + "\nC rmail " + recipients + "\n");
    WriteText(spool_ + "0" + name + ".D",
              "From: Ann <ann@far.example>\nSubject: inbound\n\n" + body);
  }

  testing::MailTestSetup s_;
  NewsGroupTable news_;
  std::vector<std::string> posted_;
  UucpTossContext context_;
  std::string spool_;
  // Read through the check_abort callback at every poll, so a test can set it after the fixture is
  // built.
  bool aborted_ = false;
};

TEST_F(UucpTossTest, DeliveredJobIsRemoved) {
  Job("C0001", "sam@gateway.example");
  TossUucpSpool(context_, "uuhost");
  // Stops the test when nothing was stored, since the first entry is read next.
  std::vector<std::string> netmail = s_.Files("netmail/*.msg");
  ASSERT_EQ(netmail.size(), 1u) << s_.Log();
  testing::StoredView m = testing::ReadStored(netmail[0]);
  EXPECT_EQ(m.to(), "sam");
  EXPECT_EQ(m.subject(), "inbound");
  EXPECT_NE(m.text.find("Hello."), std::string::npos);
  EXPECT_FALSE(PathExists(spool_ + "C0001.X"));
  EXPECT_FALSE(PathExists(spool_ + "0C0001.D"));
  std::string log = s_.Log();
  EXPECT_NE(log.find("& [Scan] UucpStart for uuhost"), std::string::npos) << log;
  EXPECT_NE(log.find("& [Scan] UucpComplete"), std::string::npos) << log;
}

TEST_F(UucpTossTest, OnlyTheUndeliveredRecipientsWait) {
  // The UUCP downlink's spool cannot be made: its copy fails.
  WriteText(s_.dir.File("spool/uusite"), "");
  Job("C0002", "sam@gateway.example bob@uusite.example");
  TossUucpSpool(context_, "uuhost");
  // Only sam is reached. One undelivered address out of two is fewer than all, so the toss takes
  // the path that rewrites the job.
  EXPECT_EQ(s_.Files("netmail/*.msg").size(), 1u);
  // The rewritten job still names this data file and needs it for the next run.
  ASSERT_TRUE(PathExists(spool_ + "0C0002.D"));
  // Only the recipient list may change; the lines before it and the line end after it are copied
  // byte for byte.
  EXPECT_EQ(ReadText(spool_ + "C0002.X"),
            "U uucp uuhost\nF D.uuhostC0002\nC rmail bob@uusite.example\n");
  EXPECT_NE(s_.Log().find("! [Scan] " + spool_ + "C0002.X kept for bob@uusite.example"),
            std::string::npos)
      << s_.Log();

  // Nobody reached: the job stays exactly as it is.
  std::string before = ReadText(spool_ + "C0002.X");
  // Now one of one is undelivered, so the toss returns before rewriting. The netmail count staying
  // at 1 shows that sam gets no second copy.
  TossUucpSpool(context_, "uuhost");
  EXPECT_EQ(ReadText(spool_ + "C0002.X"), before);
  EXPECT_EQ(s_.Files("netmail/*.msg").size(), 1u);
}

TEST_F(UucpTossTest, JobsThatStay) {
  // No data file.
  WriteText(spool_ + "C0003.X", "F D.uuhostC0003\nC rmail sam@gateway.example\n");
  // No recipient.
  Job("C0004", "");
  // A news job without its data file.
  WriteText(spool_ + "C0005.X", "F D.uuhostC0005\nC rnews\n");
  // The three jobs stop at different places: the reader fails on the missing mail data, the
  // recipient list is empty before anything is read, and the news reader fails.
  TossUucpSpool(context_, "uuhost");
  for (const char* f : {"C0003.X", "C0004.X", "0C0004.D", "C0005.X"})
    EXPECT_TRUE(PathExists(spool_ + f)) << f;
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
  std::string log = s_.Log();
  EXPECT_NE(log.find("! [Scan] Cannot read " + spool_ + "C0003.D, job kept"), std::string::npos)
      << log;
  EXPECT_NE(log.find("! [Scan] No recipient in " + spool_ + "C0004.X, job kept"),
            std::string::npos);
  EXPECT_NE(log.find("! [Scan] News job kept: " + spool_ + "C0005.X"), std::string::npos) << log;
}

TEST_F(UucpTossTest, NewsJobsAndBagsThatWereDealtWithAreRemoved) {
  // The group is entered twice, by the checksum of its name in the table and by its full name in
  // the saved list.
  news_.groups.push_back(NewsGroup{});
  news_.groups[0].name_crc = NameCrc("comp.a");
  NewsAreaRecord name;
  name.name = "comp.a";
  ASSERT_TRUE(SaveNewsList({name}));
  std::string article = "Newsgroups: comp.a\nSubject: news\n\nText.\n";
  WriteText(spool_ + "C0007.X", "F D.uuhostC0007\nC rnews\n");
  // The batch header carries the article's length in bytes, computed here so that the text can be
  // changed freely.
  WriteText(spool_ + "0C0007.D", "#! rnews " + std::to_string(article.size()) + "\n" + article);
  // Bags are handed over in news mode whatever they hold; the rmail header inside makes this one
  // netmail.
  WriteText(spool_ + "IN.BAG", "#! rmail sam@gateway.example\nSubject: bagged\n\nHi.\n");

  // With /NONEWS the news job is left without a word; the bag is mail.
  context_.news_switch = false;
  TossUucpSpool(context_, "uuhost");
  EXPECT_TRUE(PathExists(spool_ + "C0007.X"));
  EXPECT_TRUE(PathExists(spool_ + "0C0007.D"));
  EXPECT_TRUE(posted_.empty());
  EXPECT_EQ(s_.Log().find("News job kept"), std::string::npos);
  // The bag loop does not look at news_switch, so the bag goes even in this run.
  EXPECT_FALSE(PathExists(spool_ + "IN.BAG"));
  std::vector<std::string> netmail = s_.Files("netmail/*.msg");
  ASSERT_EQ(netmail.size(), 1u) << s_.Log();
  EXPECT_EQ(testing::ReadStored(netmail[0]).subject(), "bagged");

  context_.news_switch = true;
  TossUucpSpool(context_, "uuhost");
  // The bag went in the first run, so this posting comes from the job alone, and exactly once.
  EXPECT_EQ(posted_, std::vector<std::string>{"comp.a news"});
  EXPECT_FALSE(PathExists(spool_ + "C0007.X"));
  EXPECT_FALSE(PathExists(spool_ + "0C0007.D"));
}

TEST_F(UucpTossTest, EveryAddressOfALongCommandLineIsServed) {
  // Far past 250 characters, and the last three wait: the UUCP downlink's
  // spool cannot be made.
  WriteText(s_.dir.File("spool/uusite"), "");
  std::string recipients;
  // These twenty addresses with their blanks make 451 characters (9 of 22 and 11 of 23), so a list
  // cut at 250 would lose some of them. The last blank separates them from what follows.
  for (int i = 1; i <= 20; ++i) recipients += "user" + std::to_string(i) + "@gateway.example ";
  std::string waiting = "bob1@uusite.example bob2@uusite.example bob3@uusite.example";
  // An address longer than the message record holds is not served (it
  // would reach a cut address), and waits too.
  std::string too_long = std::string(120, 'x') + "@gateway.example";
  Job("C0020", recipients + waiting + " " + too_long);
  TossUucpSpool(context_, "uuhost");
  EXPECT_EQ(s_.Files("netmail/*.msg").size(), 20u) << s_.Log();
  // The overlong address comes first although it was last on the command line: it is set aside
  // before delivery starts, and the three that fail in delivery are added after it. Four of 24
  // waiting is again a rewrite.
  EXPECT_EQ(ReadText(spool_ + "C0020.X"),
            "U uucp uuhost\nF D.uuhostC0020\nC rmail " + too_long + " " + waiting + "\n");
  EXPECT_NE(
      s_.Log().find("! [Scan] Address too long in " + spool_ + "C0020.X, kept for it: " + too_long),
      std::string::npos)
      << s_.Log();
}

TEST_F(UucpTossTest, SpoolFilesThatCannotBeOpenedStayWithALine) {
  int pauses = 0;
  // Counts the pauses between retries instead of sleeping.
  SetRetrySleeper([&pauses](int) { ++pauses; });
  // An execute file that names itself as its data file.
  WriteText(spool_ + "0C0009.X", "F X.uuhostC0009\nC rmail sam@gateway.example\n");
  // A data file no one may open.
  Job("C0010", "sam@gateway.example");
  chmod((spool_ + "0C0010.D").c_str(), 0);
  // A data file that is a link to a file elsewhere (read-only).
  testing::TempDir outside;
  std::string secret = outside.File("secret");
  // The target is a readable mail, so following a link to it would show up as netmail.
  WriteText(secret, "From: x@y.example\n\nsecret\n");
  chmod(secret.c_str(), 0444);
  Job("C0011", "sam@gateway.example");
  // symlink fails on a name that exists, so the plain data file from Job goes first.
  std::remove((spool_ + "0C0011.D").c_str());
  ASSERT_EQ(symlink(secret.c_str(), (spool_ + "0C0011.D").c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), (spool_ + "LINK.BAG").c_str()), 0);
  // A read-only execute file.
  Job("C0012", "sam@gateway.example");
  // Execute files are opened for reading and writing, so a read-only one is refused even though it
  // could be read.
  chmod((spool_ + "C0012.X").c_str(), 0444);
  // An execute file longer than what is read of it.
  WriteText(spool_ + "C0013.X", "F D.uuhostC0013\nC rmail sam@gateway.example\n" +
                                    std::string(kMaxExecuteFile, 'R') + "\n");
  // The recipient line of this job lies well within the bytes read; the job is kept for its size
  // alone, before it is parsed.
  WriteText(spool_ + "0C0013.D", "From: x@y.example\n\nhi\n");

  TossUucpSpool(context_, "uuhost");
  // The counting callback refers to a local variable and must be gone before the test returns.
  SetRetrySleeper(nullptr);
  EXPECT_EQ(pauses, 0) << "nothing is retried but a file in use";
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty()) << s_.Log();
  for (const char* f : {"0C0009.X", "C0010.X", "0C0010.D", "C0011.X", "0C0011.D", "LINK.BAG",
                        "C0012.X", "0C0012.D", "C0013.X", "0C0013.D"}) {
    EXPECT_TRUE(PathExists(spool_ + f)) << f;
  }
  struct stat target {};
  ASSERT_EQ(stat(secret.c_str(), &target), 0);
  // The mode also holds the file type, so only the permission bits are compared.
  EXPECT_EQ(target.st_mode & 0777, 0444u) << "the link's target is not touched";
  std::string log = s_.Log();
  // The linked data file gives two lines, one from the reader that refuses it and one from the
  // toss that keeps the job.
  for (const std::string& line : {
           "! [Scan] " + spool_ + "0C0009.X names itself as its data file, job kept",
           "! [Scan] Cannot open " + spool_ + "0C0010.D: access denied",
           "! [Scan] " + spool_ + "0C0011.D is not a plain file, not read",
           "! [Scan] Cannot read " + spool_ + "0C0011.D, job kept: " + spool_ + "C0011.X",
           "! [Scan] " + spool_ + "LINK.BAG is not a plain file, not read",
           "! [Scan] Bag file kept: " + spool_ + "LINK.BAG",
           "! [Scan] Cannot open " + spool_ + "C0012.X: access denied, job kept",
           "! [Scan] " + spool_ + "C0013.X is longer than 60000 bytes, job kept",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(UucpTossTest, ASpoolDirectoryThatCannotBeWrittenIsLeftAlone) {
  // Delivered jobs could not be removed: each run would deliver them again.
  Job("C0014", "sam@gateway.example");
  // The immutable flag denies writing even to root, which mode bits would not. Setting it needs
  // privileges and a file system that knows it, hence the skip.
  if (testing::RunCommand({"chattr", "+i", spool_}).exit_code != 0) {
    GTEST_SKIP() << "no immutable directories here";
  }
  TossUucpSpool(context_, "uuhost");
  // Cleared right after the toss, since files in an immutable directory cannot be deleted when the
  // temporary directory is cleaned up.
  testing::RunCommand({"chattr", "-i", spool_});
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
  EXPECT_TRUE(PathExists(spool_ + "C0014.X"));
  EXPECT_TRUE(PathExists(spool_ + "0C0014.D"));
  EXPECT_NE(
      s_.Log().find("! [Scan] Spool directory " + spool_ + " cannot be written, its jobs stay"),
      std::string::npos)
      << s_.Log();
}

TEST_F(UucpTossTest, AbortLeavesTheJobs) {
  Job("C0006", "sam@gateway.example");
  // Set before the toss, so the loop ends at its first poll, before the execute file is even
  // opened.
  aborted_ = true;
  TossUucpSpool(context_, "uuhost");
  EXPECT_TRUE(PathExists(spool_ + "C0006.X"));
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
}

}  // namespace
}  // namespace zk

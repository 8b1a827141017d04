/*
 * Drives DistributeMail with prepared messages and judges it by what it leaves behind: stored
 * messages in netmail, UUCP jobs in a host's spool, and log lines. The basic fixture owns the
 * gateway setup and reads jobs back; a second one extends it with a hosted mailing list. A message
 * is filled with FtnMessage first, then single fields are changed, then it is routed.
 */
#include "gateway/routing/recipient_lists.h"

#include <gtest/gtest.h>

#include <set>

#include "common/maillists.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/mail_test_setup.h"

namespace zk {
namespace {

using testing::ReadText;
using testing::WriteBytes;

class DistributeTest : public ::testing::Test {
 protected:
  std::vector<std::string> HostJobs() {
    std::vector<std::string> texts;
    for (const std::string& f : s_.Jobs("uuhost")) texts.push_back(ReadText(f));
    return texts;
  }
  // The line break in front of the name ties the match to a line start, so "To" does not hit
  // inside "Reply-To". In "\nTo: a\n" the match is at 0 and the end at 6, which gives the five
  // characters "To: a". A missing field gives an empty string.
  static std::string HeaderLine(const std::string& job, const std::string& name) {
    size_t at = job.find("\n" + name + ": ");
    if (at == std::string::npos) return "";
    size_t end = job.find('\n', at + 1);
    return job.substr(at + 1, end - at - 1);
  }
  testing::MailTestSetup s_;
};

// Only two digits with a value above 0 are replaced: "02: News" becomes "03: News", but "00: News"
// and "7: x" keep their text behind the new number. An empty subject still gets its number.
TEST(PartSubjectTest, Prefixes) {
  const struct {
    const char* subject;
    int part;
    const char* expected;
  } cases[] = {
      {"News", 1, "News"},         {"News", 2, "02: News"},
      {"02: News", 3, "03: News"}, {"00: News", 2, "02: 00: News"},
      {"7: x", 12, "12: 7: x"},    {"", 2, "02: "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PartSubject(c.subject, c.part), c.expected) << c.subject << " " << c.part;
}

// The leading and doubled blanks must not produce empty recipients, so three words leave exactly
// three files.
TEST_F(DistributeTest, EveryWordGetsTheSameMessage) {
  s_.FtnMessage("ann@far.example", "", "Hello", "same text\r");
  s_.message().header_buffer.Assign("Subject: Hello\r");
  ASSERT_TRUE(DistributeMail(s_.context, s_.message(), 1,
                             " sam@gateway.example  bob@nina.example uli", RecipientMode::kWords,
                             Origin::kInternet));
  std::vector<std::string> stored = s_.Files("netmail/*.msg");
  ASSERT_EQ(stored.size(), 3u);  // sam and uli are local users, bob at nina
  for (const std::string& f : stored) {
    std::string text = ReadText(f);
    EXPECT_NE(text.find("same text"), std::string::npos);
    // A stored message starts with the sender name, padded with NUL, so c_str() stops at the end
    // of the name.
    EXPECT_EQ(std::string(text.c_str()), "ann@far.example");
  }
  // The recipient name follows the 36-byte sender field; the bare word "uli" is expected in the
  // last file.
  EXPECT_EQ(std::string(ReadText(stored[2]).c_str() + 36), "uli");
}

TEST_F(DistributeTest, RecipientsAreNormalised) {
  s_.FtnMessage("ann@far.example", "", "s", "b\r");
  // A bang path through the UUCP downlink's name: its first domain.
  ASSERT_TRUE(DistributeMail(s_.context, s_.message(), 1, "uusite!bob", RecipientMode::kWords,
                             Origin::kInternet));
  std::vector<std::string> jobs = s_.Jobs("uusite");
  ASSERT_EQ(jobs.size(), 1u);
  // The last three characters of the job path are replaced by XQT to reach the execute file, whose
  // "C" line holds the command and its recipient.
  std::string execute = ReadText(jobs[0].substr(0, jobs[0].size() - 3) + "XQT");
  EXPECT_NE(execute.find("\nC rmail bob@uusite.example"), std::string::npos) << execute;
}

// kCc needs no recipient text: to_address is the first recipient and the ten table entries follow,
// hence eleven jobs.
TEST_F(DistributeTest, TenCarbonCopiesGiveElevenRoutings) {
  s_.FtnMessage("john.doe@gateway.example", "main@far.example", "cc", "text\r");
  for (int i = 0; i < 10; ++i)
    s_.message().cc_recipients[i] = "cc" + std::to_string(i) + "@far.example";
  ASSERT_TRUE(DistributeMail(s_.context, s_.message(), 1, "", RecipientMode::kCc, Origin::kFtn));
  std::vector<std::string> jobs = HostJobs();
  ASSERT_EQ(jobs.size(), 11u);
  std::set<std::string> to;
  for (const std::string& j : jobs) {
    to.insert(HeaderLine(j, "To"));
    EXPECT_EQ(HeaderLine(j, "Subject"), "Subject: cc");
    EXPECT_NE(j.find("\n\ntext\n"), std::string::npos);
  }
  EXPECT_EQ(to.size(), 11u);
  EXPECT_TRUE(to.count("To: main@far.example"));
  EXPECT_TRUE(to.count("To: cc9@far.example"));
}

// The recipient that fails stands first, so the message stored for sam shows that the loop went on
// after it. One success is enough for true; the failing address alone gives false.
TEST_F(DistributeTest, FailedRecipientDoesNotStopTheOthers) {
  s_.FtnMessage("john.doe@gateway.example", "", "s", "b\r");
  testing::WriteText(s_.dir.File("spool/uuhost"), "");  // host spool unusable
  std::vector<std::string> undelivered;
  EXPECT_TRUE(DistributeMail(s_.context, s_.message(), 1, "bob@far.example sam@gateway.example",
                             RecipientMode::kWords, Origin::kFtn, &undelivered));
  EXPECT_EQ(s_.Files("netmail/*.msg").size(), 1u);
  EXPECT_EQ(undelivered, std::vector<std::string>{"bob@far.example"});
  EXPECT_FALSE(DistributeMail(s_.context, s_.message(), 1, "bob@far.example", RecipientMode::kWords,
                              Origin::kFtn));
}

TEST_F(DistributeTest, ALongRecipientListReachesEveryone) {
  // Far more than a text field holds: no recipient is lost or cut short.
  std::string recipients;
  // Ten entries of 20 characters and ten of 21 make 410 in all, well past 255.
  for (int i = 0; i < 20; ++i) recipients += "  user" + std::to_string(i) + "@nina.example";
  ASSERT_GT(recipients.size(), 255u);
  s_.FtnMessage("ann@far.example", "", "Hello", "text\r");
  ASSERT_TRUE(DistributeMail(s_.context, s_.message(), 1, recipients, RecipientMode::kWords,
                             Origin::kInternet));
  std::set<std::string> names;
  for (const std::string& f : s_.Files("netmail/*.msg"))
    names.insert(std::string(ReadText(f).c_str() + 36));
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.count("user19"), 1u);
}

TEST_F(DistributeTest, SecondPartCarriesItsNumber) {
  s_.FtnMessage("ann@far.example", "", "Big", "part two\r");
  ASSERT_TRUE(DistributeMail(s_.context, s_.message(), 2, "sam@gateway.example",
                             RecipientMode::kWords, Origin::kInternet));
  std::vector<std::string> stored = s_.Files("netmail/*.msg");
  ASSERT_EQ(stored.size(), 1u);
  // The subject begins at byte 72, behind two name fields of 36 bytes each.
  EXPECT_EQ(std::string(ReadText(stored[0]).c_str() + 72), "02: Big");
}

class ListDistributeTest : public DistributeTest {
 protected:
  // The record is filled in place and the count raised with it; the tests then address this list
  // as "+1".
  void SetUp() override {
    MailingListRecord& l = s_.lists->lists[s_.lists->count++];
    l.trigger = "users@gateway.example";
    l.errors_to = "owner@gateway.example";
    l.file_name = "USERS";
    l.list_flags = kListRouted | kListHosting;
  }
  void Subscribers(const std::vector<std::string>& addresses) {
    std::vector<uint8_t> bytes;
    for (const std::string& a : addresses) {
      auto r = EncodeSubscriber(a);
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    WriteBytes(s_.dir.File("USERS.ML"), bytes);
  }
};

// The poster comes from reply_to and stands in the list in other letter case, so the comparison
// must ignore case. Three subscribers less the poster leave two jobs.
TEST_F(ListDistributeTest, HostedListSkipsThePosterAndAddsTheListHeaders) {
  Subscribers({"ann@far.example", "Poster@Far.Example", "carl@far.example"});
  s_.FtnMessage("users@gateway.example", "", "Post", "to all\r");
  s_.message().reply_to = "poster@far.example";
  ASSERT_TRUE(
      DistributeMail(s_.context, s_.message(), 1, "+1", RecipientMode::kList, Origin::kInternet));
  std::vector<std::string> jobs = HostJobs();
  ASSERT_EQ(jobs.size(), 2u);
  for (const std::string& j : jobs) {
    EXPECT_EQ(HeaderLine(j, "Sender"), "Sender: poster@far.example") << j;
    EXPECT_EQ(HeaderLine(j, "Errors-To"), "Errors-To: owner@gateway.example") << j;
    EXPECT_EQ(HeaderLine(j, "Reply-To"), "Reply-To: users@gateway.example") << j;
  }
  EXPECT_NE(s_.Log().find("^ [List] Posted to mailing list USERS"), std::string::npos);
  // The logged number includes the poster, so it is 3 although two jobs were written.
  EXPECT_NE(s_.Log().find("^ [List] List has 3 recipients"), std::string::npos);
}

// Subscribers() is not called, so there is no list file to open. The result is still true, because
// the copy for postmaster was routed.
TEST_F(ListDistributeTest, MissingSubscriberFileGoesToPostmaster) {
  s_.FtnMessage("users@gateway.example", "", "Post", "to all\r");
  ASSERT_TRUE(
      DistributeMail(s_.context, s_.message(), 1, "+1", RecipientMode::kList, Origin::kInternet));
  std::vector<std::string> stored = s_.Files("netmail/*.msg");
  ASSERT_EQ(stored.size(), 1u);
  std::string text = ReadText(stored[0]);
  EXPECT_EQ(std::string(text.c_str() + 36), "postmaster");
  EXPECT_NE(s_.Log().find("! [List] Error opening, forwarding message to postmaster"),
            std::string::npos);
  // The stored subject is cut to 71 characters.
  EXPECT_EQ(std::string(text.c_str() + 72), "(fwd) Error, could not open listing! (USERS.ML)");
}

// List numbers start at 1 and SetUp adds one list, so 0 and 2 lie just outside the range.
TEST_F(ListDistributeTest, UnknownListNumbers) {
  s_.FtnMessage("users@gateway.example", "", "Post", "to all\r");
  EXPECT_FALSE(
      DistributeMail(s_.context, s_.message(), 1, "+0", RecipientMode::kList, Origin::kInternet));
  EXPECT_FALSE(
      DistributeMail(s_.context, s_.message(), 1, "+2", RecipientMode::kList, Origin::kInternet));
}

}  // namespace
}  // namespace zk

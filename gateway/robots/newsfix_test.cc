/*
 * Runs the newsgroup robot on saved request files and checks the answers, the link bits and the
 * log. The fixture builds a small group table together with the list file that names its groups,
 * and gives downlink 2 a password and one permitted letter. Run saves a request, processes it and
 * collects the answers queued for the downlink and for the host. Links, pause flag and log carry
 * over from one Run to the next within a test, so the order of requests matters. The last test
 * covers FileHasLine by itself.
 */
#include "gateway/robots/newsfix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bits.h"
#include "common/dates.h"
#include "common/files.h"
#include "common/newsgroups.h"
#include "gateway/robots/robot_test_setup.h"
#include "gateway/routing/mail_test_setup.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::PathExists;
using testing::ReadText;
using testing::RobotAnswer;
using testing::WriteBytes;
using testing::WriteText;

// The requester is the UUCP downlink 2 (uusite.example, password UUPASS,
// letter A).  Groups: 1 zk.test (A), 2 zk.other (B), 3 zk.linked (A,
// already linked to downlink 2), 4 an inactive group (A).
class NewsfixTest : public ::testing::Test {
 protected:
  // Groups get their numbers from the order of the AddGroup calls, and the list file is written
  // after them so that names and numbers agree.
  NewsfixTest() {
    DownlinkRecord& uu = (*s_.downlinks)[2];
    uu.password = "UUPASS";
    // Bit 1 stands for letter A, the value 1 passed to AddGroup. Group 2 has the value 2 and so
    // stays out of reach.
    SetBit(1, uu.groups);
    AddGroup("zk.test", 1);
    AddGroup("zk.other", 2);
    AddGroup("zk.linked", 1);
    SetBit(2, news_.group(3).links);
    AddGroup("zk.gone", 1);
    // Marked after it was added, so the group keeps its number and its name in the list file but
    // can no longer be found by name.
    news_.group(4).name_crc = kInactiveNameCrc;
    WriteNewsList();
    // The context is copied, but it reaches configuration and downlinks through pointers, so
    // changes a test makes through s_ are seen by the robot.
    context_.mail = s_.context;
    context_.news = &news_;
    context_.newsgroups_changed = &changed_;
    WriteText(s_.dir.File("NFHELP.MSG"), "Instructions for %ADDRESSFROM%.\r\n");
    WriteText(s_.dir.File("NFERROR.MSG"), "You may not.\r\n");
  }

  // Extends the table and the list of names together, which keeps entry k of the one matched with
  // entry k of the other. A test that adds groups later has to call WriteNewsList again.
  void AddGroup(const std::string& name, uint8_t letter) {
    NewsGroup g;
    g.name_crc = NameCrc(name);
    SetBit(kLinkLocalBit, g.links);
    g.record.letter = letter;
    news_.groups.push_back(g);
    names_.push_back(name);
  }
  // NEWSLIST.ZK from the record layout: string[60] name, flags byte.
  void WriteNewsList() {
    std::vector<uint8_t> bytes;
    for (const std::string& name : names_) {
      // 62 bytes make one record: the length byte, 60 characters and the flags byte.
      ByteFixture r(62);
      r.PStr(0, 60, name);
      bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
    }
    WriteBytes(s_.dir.File("NEWSLIST.ZK"), bytes);
  }

  std::vector<RobotAnswer> Run(const std::string& subject, const std::vector<std::string>& body,
                               const std::string& from = "uli@uusite.example") {
    testing::WriteRobotRequest(s_, std::to_string(++requests_) + ".^NF", "newsfix@gateway.example",
                               from, subject, body);
    RunNewsfix(context_);
    EXPECT_TRUE(s_.Files("work/*.^NF").empty());
    // Answers to the downlink and to addresses beyond the host wait in different queues. The
    // downlink's come first in the result, whatever order they were sent in; a request has one
    // sender, so its answers do not mix.
    std::vector<RobotAnswer> answers = testing::TakeAnswers(s_, "uusite");
    for (RobotAnswer& a : testing::TakeAnswers(s_, "uuhost")) answers.push_back(a);
    return answers;
  }
  // The bit number is the number of the downlink, 2 here.
  bool Linked(int group) const { return TestBit(2, news_.group(group).links); }

  testing::MailTestSetup s_;
  NewsGroupTable news_;
  std::vector<std::string> names_;
  NewsfixContext context_;
  bool changed_ = false;
  int requests_ = 0;
};

TEST_F(NewsfixTest, GroupLinesAndTheirResults) {
  struct Case {
    const char* line;
    const char* result;
    bool linked_after;  // the group of the line, when it exists
    int group;
  } cases[] = {
      {"+zk.test", "Connected", true, 1},
      {"ZK.Test", "Already connected", true, 1},
      {"-zk.test", "Disconnected", false, 1},
      {"-zk.test", "Not connected", false, 1},
      {"zk.other", "Not available", false, 2},
      {"-zk.other", "Not connected", false, 2},
      {"-no.such.group", "Not connected", false, 0},
      {"+zk.gone", "Not available (forwarded)", false, 4},
  };
  std::vector<std::string> body;
  std::string expected = "   --- Processing requests ---\n\n";
  for (const Case& c : cases) {
    body.push_back(c.line);
    // Repeats what the robot does to a line, small letters and no sign, because the answer shows
    // the name in that form: "ZK.Test" is expected as "zk.test".
    std::string name = LowerCase(c.line);
    if (name[0] == '+' || name[0] == '-') name.erase(0, 1);
    expected += PadText(name, 40) + " " + c.result + "\n";
  }
  // Refused and unchanged lines count as processed too.
  expected += "\n8 request(s) processed.\n";
  std::vector<RobotAnswer> answers = Run("uupass", body);
  ASSERT_EQ(answers.size(), 1u) << s_.Log();
  EXPECT_EQ(answers[0].to, "uli@uusite.example");
  EXPECT_EQ(answers[0].subject, "Requests");
  EXPECT_EQ(answers[0].body, expected);
  EXPECT_FALSE(Linked(1));
  EXPECT_FALSE(Linked(2));
  EXPECT_TRUE(Linked(3));
  // Set although zk.test ends as it began: the flag tells that a link was changed on the way, not
  // that the outcome differs.
  EXPECT_TRUE(changed_);
  // Nothing of the password in the log.
  EXPECT_EQ(UpperCase(s_.Log()).find("UUPASS"), std::string::npos) << s_.Log();
  EXPECT_NE(s_.Log().find("- [Afix] Receipt from uli@uusite.example"), std::string::npos);
  EXPECT_NE(s_.Log().find("- [Afix] +zk.test "), std::string::npos) << s_.Log();
  EXPECT_NE(s_.Log().find("- [Afix] Complete"), std::string::npos);
}

// "alt.test" matches the padded, mixed-case line of the host's list, while "no.such" is on neither
// side and is called unknown. The line with a minus must not be recorded, since only a wish to
// connect is passed on.
TEST_F(NewsfixTest, UnknownGroupsAreRecordedWhenTheHostHasThem) {
  WriteText(s_.dir.File("NEWSLIST.TXT"), "comp.lang.c\r\n  Alt.Test  \r\n");
  std::vector<RobotAnswer> answers = Run("UUPASS", {"alt.test", "no.such", "-alt.test"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].body.find(PadText("alt.test", 40) + " Not available (forwarded)\n"),
            std::string::npos);
  EXPECT_NE(answers[0].body.find(PadText("no.such", 40) + " Not available (unknown newsgroup)\n"),
            std::string::npos);
  EXPECT_NE(answers[0].body.find(PadText("alt.test", 40) + " Not connected\n"), std::string::npos);
  // Compares the whole file, so a second entry for one of the other two lines would fail.
  EXPECT_EQ(ReadText(s_.dir.File("NEWSLIST.REQ")),
            ShortDate(s_.now) + " uli@uusite.example, alt.test\r\n");
  // Recording a request for the sysop changes no link, so nothing asks for NEWS.ZK to be written.
  EXPECT_FALSE(changed_);
}

TEST_F(NewsfixTest, AuthorisationAndInstructions) {
  struct Case {
    const char* name;
    const char* from;
    const char* subject;
    std::vector<std::string> body;
    std::vector<std::string> subjects;  // of the answers, in order
  } cases[] = {
      {"wrong password",
       "uli@uusite.example",
       "guess",
       {"+zk.test"},
       {"Unauthorized", "Instructions"}},
      {"no password", "uli@uusite.example", "", {"+zk.test"}, {"Unauthorized", "Instructions"}},
      {"not a downlink",
       "bob@far.example",
       "UUPASS",
       {"+zk.test"},
       {"Unauthorized", "Instructions"}},
      {"help without a password", "bob@far.example", "", {"%help"}, {"Instructions"}},
      {"no command at all", "uli@uusite.example", "UUPASS", {}, {"Instructions"}},
      {"a word is a group", "uli@uusite.example", "UUPASS", {"thanks"}, {"Requests"}},
      {"nothing but the rule and a signature",
       "uli@uusite.example",
       "UUPASS",
       {"-- ", "--"},
       {"Instructions"}},
      {"unknown command",
       "uli@uusite.example",
       "UUPASS",
       {"%frobnicate"},
       {"Requests", "Instructions"}},
      {"only a listing", "uli@uusite.example", "UUPASS", {"%list"}, {"Listing of available areas"}},
      {"pause alone", "uli@uusite.example", "UUPASS", {"%pause"}, {"Instructions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log would otherwise keep a refusal from an earlier case and spoil the search for
    // "Security failed" below.
    s_.log_lines.clear();
    std::vector<RobotAnswer> answers = Run(c.subject, c.body, c.from);
    std::vector<std::string> subjects;
    for (const RobotAnswer& a : answers) subjects.push_back(a.subject);
    EXPECT_EQ(subjects, c.subjects) << s_.Log();
    // Holds for every case: refused requests must not connect zk.test, and the authorised ones do
    // not name it.
    EXPECT_FALSE(Linked(1));
    for (const RobotAnswer& a : answers) {
      EXPECT_EQ(a.to, c.from);
      if (a.subject == "Instructions") {
        EXPECT_EQ(a.body, std::string("Instructions for ") + c.from + ".\n");
      } else if (a.subject == "Unauthorized") {
        EXPECT_EQ(a.body, "You may not.\n");
      }
    }
    // A refusal comes first when there is one, so the first subject decides whether the log must
    // hold the warning.
    bool refused = !c.subjects.empty() && c.subjects[0] == "Unauthorized";
    EXPECT_EQ(s_.Log().find("! [Afix] Security failed") != std::string::npos, refused);
  }
  // A password stored in lower case never matches.
  (*s_.downlinks)[2].password = "uupass";
  std::vector<RobotAnswer> answers = Run("uupass", {"+zk.test"});
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers[0].subject, "Unauthorized");
  EXPECT_FALSE(Linked(1));
  // Without templates nothing is sent.
  (*s_.downlinks)[2].password = "UUPASS";
  // An authorised request without lines is answered by the instructions alone, so with their
  // template gone nothing is left to send.
  DeleteFile(s_.dir.File("NFHELP.MSG"));
  EXPECT_TRUE(Run("UUPASS", {}).empty());
}

TEST_F(NewsfixTest, PauseResumeAndTheListings) {
  // The listings already show zk.test as connected and the feed as paused, because they are built
  // after the last line. Of the four lines only the group line counts as a request. zk.other is
  // missing for its letter, zk.gone because it is inactive.
  std::vector<RobotAnswer> answers = Run("UUPASS", {"%pause", "+zk.test", "%list", "%query"});
  ASSERT_EQ(answers.size(), 3u) << s_.Log();
  EXPECT_EQ(answers[0].body, "   --- Processing requests ---\n\n" + PadText("%PAUSE", 40) +
                                 " Newsgroups paused\n" + PadText("zk.test", 40) +
                                 " Connected\n\n1 request(s) processed.\n");
  EXPECT_TRUE((*s_.downlinks)[2].passive());
  EXPECT_EQ(answers[1].subject, "Listing of available areas");
  EXPECT_EQ(answers[1].body,
            "   ----- Listing of available areas -----\n\n+zk.test\n+zk.linked\n\n"
            "2 area(s) available. (paused)\n");
  EXPECT_EQ(answers[2].subject, "Listing of selected areas");
  EXPECT_EQ(answers[2].body,
            "   ----- Listing of selected areas -----\n\n+zk.test\n+zk.linked\n\n"
            "2 area(s) selected. (paused)\n");

  // After the disconnection zk.test is still listed, with a blank in place of the plus, since its
  // letter allows it. Only two answers come, as %query was not asked.
  answers = Run("UUPASS", {"-zk.test", "%resume", "%list"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0].body.find(PadText("%RESUME", 40) + " Newsgroups resumed\n"),
            std::string::npos);
  EXPECT_FALSE((*s_.downlinks)[2].passive());
  EXPECT_EQ(answers[1].body,
            "   ----- Listing of available areas -----\n\n zk.test\n+zk.linked\n\n"
            "2 area(s) available.\n");
}

TEST_F(NewsfixTest, TrafficStatistics) {
  WriteText(
      s_.dir.File("NFTRAF.MSG"),
      "%TRAFFIC_SITE% since %TRAFFIC_SINCE% (%TRAFFIC_DAYS% days): mail out %TRAFFIC_MOC%/"
      "%TRAFFIC_MOB%, in %TRAFFIC_MIC%/%TRAFFIC_MIB%;\r\nnews out %TRAFFIC_NOC%/%TRAFFIC_NOB%, "
      "in %TRAFFIC_NIC%/%TRAFFIC_NIB%\r\n");
  // Three full days and five seconds back, which the robot reports as 4 days because the day begun
  // counts.
  s_.config().traffic_since = s_.now - 3 * 86400 - 5;
  TrafficBlock& t = (*s_.downlinks)[2].traffic;
  t.mail = {11, 12, 13, 14};  // size in, size out, count in, count out
  t.news = {21, 22, 23, 24};
  std::vector<RobotAnswer> answers = Run("UUPASS", {"%traffic"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].subject, "Traffic statistics");
  // The "out" figures come from the counters in and the "in" figures from the counters out, count
  // before size: mail out 13/11 is count_in 13 and size_in 11, mail in 14/12 is count_out 14 and
  // size_out 12.
  EXPECT_EQ(answers[0].body, "uusite.example since " + ShortDate(s_.now - 3 * 86400 - 5) +
                                 " (4 days): mail out 13/11, in 14/12;\nnews out 23/21, in "
                                 "24/22\n");
  EXPECT_EQ(LinkTraffic(s_.config(), *s_.downlinks, 2).news.count_out, 24);
  s_.config().traffic(kCategoryLocal).mail.count_in = 7;
  EXPECT_EQ(LinkTraffic(s_.config(), *s_.downlinks, kLocalDestination).mail.count_in, 7);
  // The host is neither a downlink nor the local destination, so it gets zeros even though other
  // counters are filled.
  EXPECT_EQ(LinkTraffic(s_.config(), *s_.downlinks, kHostDestination).mail.count_in, 0);
}

TEST_F(NewsfixTest, AnswersPast10000BytesArriveInParts) {
  // 300 result lines of 60 bytes: two answers.
  std::vector<std::string> body;
  // Each name is unknown and carries a minus, which gives a plain "Not connected" line without
  // changing a link or recording a request.
  for (int i = 0; i < 300; ++i) body.push_back("-no.such.group" + std::to_string(i));
  std::vector<RobotAnswer> answers = Run("UUPASS", body);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].subject, "Requests");
  EXPECT_GT(answers[0].body.size(), 10000u);
  // The limit is tested after each line, so the first part passes 10000 by less than one line.
  EXPECT_LT(answers[0].body.size(), 10100u);
  // The total covers both parts, not just the lines of the second.
  EXPECT_TRUE(answers[1].body.ends_with("\n300 request(s) processed.\n"));
  size_t lines = 0;
  for (const RobotAnswer& a : answers) {
    for (size_t at = a.body.find(" Not connected\n"); at != std::string::npos;
         at = a.body.find(" Not connected\n", at + 1))
      ++lines;
  }
  // Counted over both answers: a line lost or sent twice where the body was cut would change the
  // sum.
  EXPECT_EQ(lines, 300u);

  // A listing of 400 groups of 40 characters: continued.
  for (int i = 0; i < 400; ++i)
    AddGroup("zk.many." + std::string(28, 'x') + std::to_string(1000 + i), 1);
  // The names are read from this file for each listing. Without writing it again the listing would
  // end after the four groups of the fixture.
  WriteNewsList();
  answers = Run("UUPASS", {"%list"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].subject, "Listing of available areas");
  EXPECT_EQ(answers[1].subject, "Listing of available areas (continued)");
  EXPECT_TRUE(
      answers[1].body.starts_with("   ----- Listing of available areas (continued) -----\n\n"));
  // The 400 new groups plus zk.test and zk.linked, counted across both parts.
  EXPECT_TRUE(answers[1].body.ends_with("\n402 area(s) available.\n"))
      << answers[1].body.substr(answers[1].body.size() - 100);
}

TEST_F(NewsfixTest, AutomaticSendersAreNotServed) {
  // Site and password are right, so the sender's name alone keeps the request from being served.
  std::vector<RobotAnswer> answers = Run("UUPASS", {"+zk.test"}, "mailer-daemon@uusite.example");
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(Linked(1));
}

TEST(FileHasLineTest, ComparesTrimmedInLowerCase) {
  testing::TempDir dir;
  WriteText(dir.File("GROUPS.TXT"), "comp.lang.c\r\n  Alt.Test \n");
  EXPECT_TRUE(FileHasLine(" ALT.test", dir.File("GROUPS.TXT"), false));
  EXPECT_TRUE(FileHasLine("comp.lang.c", dir.File("GROUPS.TXT"), false));
  // A line has to match as a whole; its beginning is not enough. Passing true here also shows that
  // the last argument has no say once the file can be opened.
  EXPECT_FALSE(FileHasLine("comp.lang", dir.File("GROUPS.TXT"), true));
  // The same missing file gives either result, decided by the last argument alone.
  EXPECT_TRUE(FileHasLine("x", dir.File("MISSING.TXT"), true));
  EXPECT_FALSE(FileHasLine("x", dir.File("MISSING.TXT"), false));
}

}  // namespace
}  // namespace zk

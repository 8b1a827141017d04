/*
 * Runs the listserv robot from a saved request file to the answers and subscriber files it leaves
 * behind. The fixture registers three lists in the shared table and writes their index. A test
 * then saves requests with Request, calls Run to process them, and compares the returned answers
 * with what Subscribers reads from the .ML file. Lists, subscriber files and clock last for the
 * whole test, so a later Run builds on the earlier ones. Requests count as FTN mail unless the
 * last argument is false, which leads to the token exchange.
 */
#include "gateway/robots/listserv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "common/maillists.h"
#include "gateway/robots/robot_test_setup.h"
#include "gateway/routing/mail_test_setup.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::WriteBytes;
using testing::WriteText;

using Answer = testing::RobotAnswer;

class ListservTest : public ::testing::Test {
 protected:
  // The order of the AddList calls must match the order of the index texts, because a record
  // belongs to a list by position alone. A record is 61 bytes: a length byte and room for 60
  // characters.
  ListservTest() {
    AddList("users@gateway.example", "USERS", "", kListHosting | kListRouted | 4);
    AddList("club@gateway.example", "CLUB", "S3CRETPW", kListHosting | kListRouted | 4);
    AddList("longer@gateway.example", "LONGNAME", "", kListHosting | kListRouted | 4);
    // The index is paired with MAILIDX.ZK records in list order.
    std::vector<uint8_t> index;
    for (const char* text : {"Our users", "Members only", "A long name"}) {
      ByteFixture d(61);
      d.PStr(0, 60, text);
      index.insert(index.end(), d.bytes().begin(), d.bytes().end());
    }
    WriteBytes(s_.dir.File("MAILIDX.ZK"), index);
  }

  // Takes the next free slot of the table, so lists[0] is USERS, lists[1] CLUB and lists[2]
  // LONGNAME. The returned reference points into the table, and changes made through it are seen
  // by the next Run.
  MailingListRecord& AddList(const std::string& trigger, const std::string& name,
                             const std::string& password, uint16_t flags) {
    MailingListRecord& l = s_.lists->lists[s_.lists->count++];
    l.trigger = trigger;
    l.file_name = name;
    l.password = password;
    l.list_flags = flags;
    return l;
  }

  // A request as the mail router saves it for the listserv.
  void Request(const std::string& from, const std::string& subject,
               const std::vector<std::string>& body, bool ftn = true) {
    // The counter gives each request of a test its own file name, 1.^LS, then 2.^LS, so one cannot
    // overwrite another.
    testing::WriteRobotRequest(s_, std::to_string(++requests_) + ".^LS", "listserv@gateway.example",
                               from, subject, body, ftn);
  }

  // Runs the listserv and returns the answers that left for the host (and
  // forgets them).
  std::vector<Answer> Run() {
    RunListserv(s_.context);
    // Checked on every run: a request must be gone afterwards, whether it was served, refused or
    // ignored.
    EXPECT_TRUE(s_.Files("work/*.^LS").empty());
    return testing::TakeAnswers(s_, "uuhost");
  }

  // Reads the subscriber file as 65-byte records, a length byte followed by up to 64 characters;
  // 130 bytes give the addresses at offsets 0 and 65. A missing file counts as no subscribers, so
  // a list nobody has joined yet needs no setup.
  std::vector<std::string> Subscribers(const std::string& name) {
    std::vector<std::string> out;
    std::vector<uint8_t> bytes = PathExists(s_.dir.File(name + ".ML"))
                                     ? ReadBytes(s_.dir.File(name + ".ML"))
                                     : std::vector<uint8_t>();
    // A remainder means a torn record. The loop bound below keeps such a tail from being read.
    EXPECT_EQ(bytes.size() % 65, 0u);
    for (size_t at = 0; at + 65 <= bytes.size(); at += 65)
      out.emplace_back(reinterpret_cast<const char*>(&bytes[at + 1]), bytes[at]);
    return out;
  }
  // Writes the file in the layout Subscribers reads. The table test relies on it replacing the old
  // content, an empty list included, to start each case afresh.
  void SetSubscribers(const std::string& name, const std::vector<std::string>& addresses) {
    std::vector<uint8_t> bytes;
    for (const std::string& a : addresses) {
      ByteFixture r(65);
      r.PStr(0, 64, a);
      bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
    }
    WriteBytes(s_.dir.File(name + ".ML"), bytes);
  }

  testing::MailTestSetup s_;
  int requests_ = 0;
};

TEST_F(ListservTest, CommandsAndTheirResults) {
  const std::string bob = "bob@far.example";
  struct Case {
    const char* name;
    std::vector<std::string> before;  // USERS.ML
    std::string subject;
    std::vector<std::string> body;
    std::vector<std::string> answers;  // body line of each answer, in order
    std::vector<std::string> after;    // USERS.ML
  } cases[] = {
      {"subscribe in the subject", {}, "subscribe users", {}, {"Listing USERS: subscribed"}, {bob}},
      {"any letter case", {}, "SuBsCrIbE Users", {}, {"Listing USERS: subscribed"}, {bob}},
      {"SUB prefix, ADD, JOIN, GET",
       {},
       "hello",
       {"sub users", "add users", "join users", "get users"},
       {"Listing USERS: subscribed", "Listing USERS: already active",
        "Listing USERS: already active", "Listing USERS: already active"},
       {bob}},
      {"already active, other case",
       {"BOB@FAR.EXAMPLE"},
       "",
       {"subscribe users"},
       {"Listing USERS: already active"},
       {"BOB@FAR.EXAMPLE"}},
      {"unsubscribe keeps the others",
       {"ann@far.example", bob, "cy@far.example"},
       "unsubscribe users",
       {},
       {"Listing USERS: unsubscribed"},
       {"ann@far.example", "cy@far.example"}},
      {"DROP and LEAVE",
       {bob},
       "",
       {"drop users", "leave users"},
       {"Listing USERS: unsubscribed", "Listing USERS: not active"},
       {}},
      {"unknown list", {}, "join nosuch", {}, {"Listing NOSUCH: unknown"}, {}},
      {"no list name", {}, "subscribe", {}, {"Listing : unknown"}, {}},
      {"no command at all",
       {},
       "Hello there",
       {"please add me", "", "thanks"},
       {"No valid commands found"},
       {}},
      {"three commands, three answers",
       {},
       "index",
       {"subscribe users", "unsubscribe users"},
       {"   ----- Available lists -----", "Listing USERS: subscribed",
        "Listing USERS: unsubscribed"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSubscribers("USERS", c.before);
    Request(bob, c.subject, c.body);
    std::vector<Answer> answers = Run();
    // Has to stop the test on a mismatch, since the loop below indexes c.answers by the number of
    // answers received.
    ASSERT_EQ(answers.size(), c.answers.size()) << s_.Log();
    for (size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].to, bob);
      // A result line follows an empty line; the index starts at once.
      std::string body =
          answers[i].body.starts_with("\n") ? answers[i].body : "\n" + answers[i].body;
      // With the leading newline evened out, one prefix check serves both kinds of answer. The
      // newline at the end of the prefix makes the whole line count, so a result with extra words
      // after it would fail.
      EXPECT_TRUE(body.starts_with("\n" + c.answers[i] + "\n")) << i << ": " << answers[i].body;
    }
    EXPECT_EQ(Subscribers("USERS"), c.after);
  }
}

// The first eight letters of "longnamexyz" are "longname", which selects LONGNAME. The answer
// repeats the name as it was asked for, in upper case, while the address goes to the file of the
// list that matched.
TEST_F(ListservTest, ListNamesMatchByTheirFirstEightCharacters) {
  Request("bob@far.example", "subscribe longnamexyz", {});
  std::vector<Answer> answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].body.starts_with("\nListing LONGNAMEXYZ: subscribed\n"))
      << answers[0].body;
  EXPECT_EQ(Subscribers("LONGNAME"), std::vector<std::string>{"bob@far.example"});
}

// CLUB is skipped but still uses up its index record: LONGNAME must show the third text, not
// "Members only". The total counts the two lists shown, not the three registered.
TEST_F(ListservTest, IndexLeavesOutListsWithAPassword) {
  Request("bob@far.example", "list", {});
  std::vector<Answer> answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].subject, "Index of available lists");
  EXPECT_EQ(answers[0].body,
            "   ----- Available lists -----\n\n"
            "USERS    .. Our users\n"
            "LONGNAME .. A long name\n\n"
            "2 list(s) available.\n");
}

// A wrong password and a missing one get the same answer. The right one is accepted in lower case
// although the list stores it in upper case.
TEST_F(ListservTest, PasswordIsCheckedAndNeverShown) {
  Request("bob@far.example", "subscribe club wrong", {"subscribe club", "subscribe club s3cretpw"});
  std::vector<Answer> answers = Run();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0].body.starts_with("\nListing CLUB: invalid or missing password\n"));
  EXPECT_TRUE(answers[1].body.starts_with("\nListing CLUB: invalid or missing password\n"));
  EXPECT_TRUE(answers[2].body.starts_with("\nListing CLUB: subscribed\n"));
  EXPECT_EQ(Subscribers("CLUB"), std::vector<std::string>{"bob@far.example"});
  // Log and answers are joined and put in upper case before the search, so the password would be
  // found in whichever letter case it was written.
  std::string all = s_.Log();
  for (const Answer& a : answers) all += a.subject + a.body;
  EXPECT_EQ(UpperCase(all).find("S3CRETPW"), std::string::npos) << all;
}

// A welcome or goodbye text belongs to one list and is found by its file name, USERS.MLS or
// USERS.MLU, while LSUNKNOW.MSG serves any unknown name. Variables match in either letter case,
// and an existing template replaces the fixed result line entirely.
TEST_F(ListservTest, TemplatesGetTheListName) {
  WriteText(s_.dir.File("USERS.MLS"), "Welcome to %list_name%, %ADDRESSFROM%.\r\n");
  WriteText(s_.dir.File("USERS.MLU"), "Goodbye from %LIST_NAME%.\r\n");
  WriteText(s_.dir.File("LSUNKNOW.MSG"), "There is no %LIST_NAME% here.\n");
  Request("bob@far.example", "subscribe users", {"unsubscribe users", "subscribe nosuch"});
  std::vector<Answer> answers = Run();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].subject, "Listserv results");
  EXPECT_EQ(answers[0].body, "Welcome to USERS, bob@far.example.\n");
  EXPECT_EQ(answers[1].body, "Goodbye from USERS.\n");
  EXPECT_EQ(answers[2].body, "There is no NOSUCH here.\n");
}

TEST_F(ListservTest, OwnerIsNotifiedWhenTheListAsksForIt) {
  MailingListRecord& l = s_.lists->lists[0];
  l.list_flags |= kListNotifySubscribe | kListNotifyUnsubscribe;
  l.moderator = "owner@far.example";
  WriteText(s_.dir.File("LSNTFY.MSG"), "%LIST_USER%: %LIST_ACTION% %LIST_NAME%\r\n");
  Request("bob@far.example", "subscribe users", {"unsubscribe users"});
  std::vector<Answer> answers = Run();
  // Two commands give four answers, because each change sends the requester's result first and the
  // owner's notice right after it: results at 0 and 2, notices at 1 and 3.
  ASSERT_EQ(answers.size(), 4u) << s_.Log();
  EXPECT_EQ(answers[1].to, "owner@far.example");
  EXPECT_EQ(answers[1].subject, "Listserv notification");
  EXPECT_EQ(answers[1].body, "bob@far.example: Subscribed to listing USERS\n");
  EXPECT_EQ(answers[3].body, "bob@far.example: Unsubscribed from listing USERS\n");

  // Without the template, and without a moderator it goes to postmaster,
  // a local address: by netmail.
  DeleteFile(s_.dir.File("LSNTFY.MSG"));
  l.moderator.clear();
  Request("bob@far.example", "subscribe users", {});
  answers = Run();
  // Only the requester's result leaves through the host here. The notice is looked for in the
  // netmail directory, where lines end in a bare carriage return.
  ASSERT_EQ(answers.size(), 1u);
  std::vector<std::string> netmail = s_.Files("netmail/*.msg");
  ASSERT_EQ(netmail.size(), 1u);
  std::string text = ReadText(netmail[0]);
  EXPECT_NE(text.find("bob@far.example subscribed to USERS\r"), std::string::npos) << text;
}

TEST_F(ListservTest, InternetSubscriptionWaitsForTheTokenSentToTheAddress) {
  Request("victim@far.example", "subscribe users", {}, false);
  std::vector<Answer> answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].to, "victim@far.example");
  ASSERT_TRUE(answers[0].subject.starts_with("CONFIRM ")) << answers[0].subject;
  // Skips the eight characters of "CONFIRM ", blank included, and leaves the token.
  std::string token = answers[0].subject.substr(8);
  EXPECT_EQ(token.size(), 16u);
  EXPECT_NE(answers[0].body.find("CONFIRM " + token), std::string::npos);
  EXPECT_TRUE(Subscribers("USERS").empty());

  // Somebody else with the token gets nothing; the address itself, by a
  // reply that keeps the subject, is subscribed, once.
  Request("other@far.example", "CONFIRM " + token, {}, false);
  answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].body.starts_with("\nConfirmation: unknown or expired\n"));
  // The attempt from the other address must not have used up the token, or this reply would be
  // refused as well.
  Request("victim@far.example", "Re: CONFIRM " + token, {}, false);
  answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].body.starts_with("\nListing USERS: subscribed\n")) << answers[0].body;
  EXPECT_EQ(Subscribers("USERS"), std::vector<std::string>{"victim@far.example"});
  // The same address and token a second time: the first success has used the token up.
  Request("victim@far.example", "confirm " + token, {}, false);
  answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].body.starts_with("\nConfirmation: unknown or expired\n"));
  EXPECT_EQ(s_.Log().find(token), std::string::npos) << s_.Log();

  // A token a week old has expired.
  Request("late@far.example", "subscribe users", {}, false);
  answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  token = answers[0].subject.substr(8);
  // One second past seven days, 604801 seconds after the setup's time. The clock may move only
  // after the Run that issued the token, otherwise the token would be issued at the later time and
  // still be valid.
  int32_t later = s_.now + 7 * 86400 + 1;
  SetClockForTesting([later] { return later; });
  Request("late@far.example", "confirm " + token, {}, false);
  answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].body.starts_with("\nConfirmation: unknown or expired\n"));
  EXPECT_EQ(Subscribers("USERS"), std::vector<std::string>{"victim@far.example"});
}

TEST_F(ListservTest, SubscriptionThatCannotBeStoredIsAnsweredAsAFailure) {
  SetSubscribers("USERS", {"ann@far.example"});
  // The new subscriber file cannot be created.
  ASSERT_TRUE(MakePath(s_.dir.File("USERS.ML$")));
  // The second command shows that the failed addition left nothing behind: bob counts as not
  // active, although his subscription was tried in the same request.
  Request("bob@far.example", "subscribe users", {"unsubscribe users"});
  std::vector<Answer> answers = Run();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].body.starts_with("\nListing USERS: not changed, please try again later\n"))
      << answers[0].body;
  EXPECT_TRUE(answers[1].body.starts_with("\nListing USERS: not active\n")) << answers[1].body;
  EXPECT_EQ(Subscribers("USERS"), std::vector<std::string>{"ann@far.example"});
  EXPECT_NE(s_.Log().find("! [List] Subscriber file of USERS not updated"), std::string::npos);

  // Only an address on the list gets as far as storing a removal, so ann is needed to see that
  // step fail. She must stay subscribed, since the old file is still the valid one.
  Request("ann@far.example", "unsubscribe users", {});
  answers = Run();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(
      answers[0].body.starts_with("\nListing USERS: not changed, please try again later\n"));
  EXPECT_EQ(Subscribers("USERS"), std::vector<std::string>{"ann@far.example"});
}

TEST_F(ListservTest, AutomaticSendersAreNeitherServedNorAnswered) {
  Request("mailer-daemon@far.example", "subscribe users", {"index"});
  EXPECT_TRUE(Run().empty());
  EXPECT_TRUE(Subscribers("USERS").empty());
  // Answers to local addresses leave as netmail and would not show in what Run returns, so that
  // way out is checked too.
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
}

}  // namespace
}  // namespace zk

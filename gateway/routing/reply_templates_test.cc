/*
 * Checks how automatic replies are recognised, expanded, sent or refused, mainly by where they
 * end: a UUCP job under uuhost for a far address, a stored message in netmail for a local one, or
 * a file in MSGTRASH for a refused one. SendTemplateReply rewrites the message it is given into
 * the reply, so tests that loop fill it again with FtnMessage and clear the output in every round.
 */
#include "gateway/routing/reply_templates.h"

#include <gtest/gtest.h>

#include "gateway/routing/mail_router.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/writers/ftn_test_setup.h"

namespace zk {
namespace {

using testing::ReadText;
using testing::WriteText;

class ReplyTest : public ::testing::Test {
 protected:
  testing::MailTestSetup s_;
};

// A marker needs its "@" directly behind the name, so "listserver@x" matches by "SERVER@" while
// "server.admin@x" does not. In the last case the first 64 characters are 60 times "a" and then
// "mail", too little for a marker.
TEST_F(ReplyTest, AutomaticSenders) {
  const struct {
    std::string address;
    bool expected;
  } cases[] = {
      {"MAILER-DAEMON@host.org", true},
      {"mail-daemon@x", true},
      {"mail-server@x", true},
      {"listserver@x", true},
      {"majordaemon@x", true},
      {"NewsFix@gateway.example", true},
      {"john@x", false},
      {"server.admin@x", false},
      {"", false},
      // Only the first 64 characters count.
      {std::string(60, 'a') + "mailer-daemon@x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsAutomaticSender(s_.config(), c.address), c.expected) << c.address;
  s_.config().newsfix_name.clear();
  EXPECT_FALSE(IsAutomaticSender(s_.config(), "john@x"));
}

// Each variable has its own counter. After 31 replacements the remaining nine "%to%" are copied as
// written, in lower case.
TEST_F(ReplyTest, VariablesAreReplacedAtMost31TimesEach) {
  s_.FtnMessage("john.doe@gateway.example", "bob@far.example", "%TO%", "");
  s_.message().to_name = "Bob";
  s_.message().from_name = "John";
  std::string many;
  for (int i = 0; i < 40; ++i) many += "%to%";
  std::string out = ExpandTemplate(s_.config(), s_.message(), many);
  std::string expected;
  for (int i = 0; i < 31; ++i) expected += "Bob";
  for (int i = 31; i < 40; ++i) expected += "%to%";
  EXPECT_EQ(out, expected);
  // The counters start anew with this call. The subject is itself "%TO%" and must come out
  // unchanged; an unknown name and a lone "%" at the end are copied too.
  EXPECT_EQ(ExpandTemplate(s_.config(), s_.message(),
                           "%DOMAIN%|%FROM%|%DATE%|%Subject%|%ADDRESSTO%|%ADDRESSFROM%|%SITETO%|"
                           "%SITEFROM%|%NOPE%|%"),
            "gateway.example|John|22 Dec 26  18:00:00|%TO%|bob@far.example|"
            "john.doe@gateway.example|far.example|gateway.example|%NOPE%|%");
}

// The sender check comes before the template is read, so the trashed file holds the status line
// and the received body, with no text from NOSITE.MSG. The result is true though nothing was sent.
TEST_F(ReplyTest, ReplyToADaemonIsTrashedNotSent) {
  s_.FtnMessage("MAILER-DAEMON@far.example", "john@gateway.example", "failure", "original\r");
  ASSERT_TRUE(SendTemplateReply(s_.context, s_.message(), "NOSITE.MSG", "x: unknown site",
                                {.keep_body = true}));
  std::vector<std::string> trash = s_.Files("spool/MSGTRASH/*.MSG");
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_NE(ReadText(trash[0]).find("Status: circular message trashed\r\noriginal\r\n"),
            std::string::npos);
  EXPECT_TRUE(s_.Jobs("uuhost").empty());
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
  EXPECT_NE(s_.Log().find("! [Misc] Circular message sent to trash bin"), std::string::npos);
}

// TrashReply does not look at the result of SaveMessage, so the answer stays true when the file
// cannot be written.
TEST_F(ReplyTest, RefusedReplyIsDoneEvenWhenTheTrashCannotBeWritten) {
  // A file where the trash directory should be.
  WriteText(s_.dir.File("spool/MSGTRASH"), "");
  s_.FtnMessage("MAILER-DAEMON@far.example", "john@gateway.example", "failure", "original\r");
  EXPECT_TRUE(SendTemplateReply(s_.context, s_.message(), "NOSITE.MSG", "x: unknown site",
                                {.keep_body = true}));
  EXPECT_TRUE(s_.Jobs("uuhost").empty());
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
}

// The file is written as sorry.txt and asked for as SORRY.TXT, so the lookup must not depend on
// letter case. %FROM% and %SUBJECT% still come from the answered message, because expansion runs
// before those fields are replaced.
TEST_F(ReplyTest, TemplateAndBodyGoToTheErrorsToAddress) {
  WriteText(s_.dir.File("sorry.txt"), "Dear %FROM%,\r\nno %SUBJECT% today.\r\n");
  s_.FtnMessage("ann@far.example", "info@gateway.example", "cheese", "my question\r");
  s_.message().from_name = "Ann";
  s_.message().errors_to = "errors@far.example";
  // The attachment and the old header line are set to show that neither reaches a reply sent by
  // UUCP.
  s_.message().attachments = "/etc/passwd";
  s_.message().header_buffer.Assign("X-Old: header\r");
  ASSERT_TRUE(SendTemplateReply(s_.context, s_.message(), "SORRY.TXT", "cheese: bounced",
                                {.keep_body = true}));
  std::vector<std::string> jobs = s_.Jobs("uuhost");
  ASSERT_EQ(jobs.size(), 1u);
  std::string job = ReadText(jobs[0]);
  EXPECT_NE(job.find("\nFrom: mailer-daemon@gateway.example\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nTo: errors@far.example\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nSubject: cheese: bounced\n"), std::string::npos) << job;
  EXPECT_EQ(job.find("X-Old"), std::string::npos) << job;
  EXPECT_EQ(job.find("Mime-Version"), std::string::npos) << job;
  // The last line end of the template must survive wrapping, or the quoted body would run on
  // behind "today.".
  EXPECT_NE(job.find("\n\nDear Ann,\nno cheese today.\nmy question\n"), std::string::npos) << job;
}

// ReadTemplate turns LF and CRLF into CR, so the three spellings give the same reply.
TEST_F(ReplyTest, TemplateLineEndsOfEveryKind) {
  for (const char* text : {"one\ntwo\n", "one\r\ntwo\r\n", "one\rtwo\r"}) {
    WriteText(s_.dir.File("T.TXT"), text);
    s_.FtnMessage("ann@far.example", "x@gateway.example", "s", "");
    ASSERT_TRUE(SendTemplateReply(s_.context, s_.message(), "T.TXT", "s: bounced"));
    std::vector<std::string> jobs = s_.Jobs("uuhost");
    ASSERT_EQ(jobs.size(), 1u);
    std::string job = ReadText(jobs[0]);
    EXPECT_NE(job.find("\n\none\ntwo\n"), std::string::npos) << job;
    RemoveTree(s_.dir.File("spool/uuhost"));
  }
}

TEST_F(ReplyTest, ReplyToAFileAttachTakesTheFilesBack) {
  std::string file = s_.dir.File("attach/report.txt");
  WriteText(file, "quarterly");
  s_.FtnMessage("john.doe@gateway.example", "Bob", "File", "see attached\r");
  s_.message().attachments = file;
  ASSERT_TRUE(
      SendTemplateReply(s_.context, s_.message(), "", "Bob: no address", {.keep_body = true}));
  std::vector<std::string> stored = s_.Files("netmail/*.msg");
  ASSERT_EQ(stored.size(), 1u);
  testing::StoredView reply = testing::ReadStored(stored[0]);
  // Bit 0x0010 marks a file attach in a stored FTN message, whose subject then holds the path of
  // the file; reading that path checks the content itself.
  EXPECT_TRUE(reply.attribute() & 0x0010) << reply.attribute();
  EXPECT_EQ(ReadText(reply.subject()), "quarterly");
}

TEST_F(ReplyTest, AMissingTemplateStillSaysWhyTheMailCameBack) {
  // The reply for each error template without its file: the reason line,
  // expanded, then a blank line and the returned body.
  const struct {
    std::string_view name;
    std::string_view reason;
  } cases[] = {
      {"", "Refused: mail to bob@far.example is not accepted here."},  // BLOCKED.MSG
      {kNoSiteTemplate, "Not delivered: the site far.example of bob@far.example is unknown here."},
      {kNoAddressTemplate, "Not delivered: the message named no recipient address."},
      {kNoRouteTemplate,
       "Not delivered: mail from the Internet to far.example is not relayed here."},
      {kNoAccessTemplate, "Refused: ann@gateway.example may not send mail through this gateway."},
      {kNoHeaderTemplate, "Refused: the message had no sender address (no From: line)."},
      {"nonews.msg", "Refused: your system is not connected to this gateway for news."},
      {"POST2MOD.MSG", "Not distributed: only the moderator may post to bob@far.example."},
  };
  for (const auto& c : cases) {
    s_.FtnMessage("ann@gateway.example", "bob@far.example", "s", "just this\r");
    ASSERT_TRUE(
        SendTemplateReply(s_.context, s_.message(), c.name, "s: bounced", {.keep_body = true}))
        << c.name;
    std::vector<std::string> files = s_.Files("netmail/*.msg");
    ASSERT_EQ(files.size(), 1u) << c.name;
    std::string text = testing::ReadStored(files[0]).text;
    // The two CRs that end the built-in text give the blank line between reason and body, so
    // wrapping must keep both.
    EXPECT_NE(text.find(std::string(c.reason) + "\r\rjust this\r"), std::string::npos)
        << c.name << "\n"
        << text;
    // The log shows the name as it was asked for, so "nonews.msg" stays in lower case although the
    // built-in text is looked up in upper case.
    std::string name = c.name.empty() ? "BLOCKED.MSG" : std::string(c.name);
    EXPECT_NE(s_.Log().find("- [Misc] Template " + name + " not found, built-in text sent"),
              std::string::npos)
        << s_.Log();
    RemoveTree(s_.dir.File("netmail"));
    MakePath(s_.dir.File("netmail"));
  }
}

// INFO.TXT has no built-in line, so the text is empty and wrapping is skipped: the body follows
// the headers directly.
TEST_F(ReplyTest, AMissingFunctionTemplateGivesTheBodyAloneAndIsLogged) {
  s_.FtnMessage("ann@far.example", "x@gateway.example", "s", "just this\r");
  ASSERT_TRUE(SendTemplateReply(s_.context, s_.message(), "INFO.TXT", "s: response",
                                {.from_recipient = true, .keep_body = true}));
  std::vector<std::string> jobs = s_.Jobs("uuhost");
  ASSERT_EQ(jobs.size(), 1u);
  std::string job = ReadText(jobs[0]);
  EXPECT_NE(job.find("\n\njust this\n"), std::string::npos) << job;
  // The line end in the searched text makes sure that ", built-in text sent" was not added.
  EXPECT_NE(s_.Log().find("- [Misc] Template INFO.TXT not found\r\n"), std::string::npos)
      << s_.Log();
}

// ReadTemplate returns a value for an empty file and nothing only when the file cannot be opened,
// so just the latter brings in the built-in text.
TEST_F(ReplyTest, ATemplateFileTakesThePlaceOfTheBuiltInLine) {
  // Also an empty one: the sysop's choice of no text.
  for (std::string_view text : {"Site %SITETO% unknown.\r\n", ""}) {
    WriteText(s_.dir.File("NOSITE.MSG"), text);
    s_.FtnMessage("ann@far.example", "bob@nowhere.example", "s", "");
    ASSERT_TRUE(SendTemplateReply(s_.context, s_.message(), kNoSiteTemplate, "s: unknown site"));
    std::vector<std::string> jobs = s_.Jobs("uuhost");
    ASSERT_EQ(jobs.size(), 1u);
    std::string job = ReadText(jobs[0]);
    EXPECT_EQ(job.find("Not delivered"), std::string::npos) << job;
    if (!text.empty()) {
      EXPECT_NE(job.find("\n\nSite nowhere.example unknown.\n"), std::string::npos) << job;
    }
    RemoveTree(s_.dir.File("spool/uuhost"));
  }
}

// Sender and recipient are both the trigger address, so the answer is addressed to the function
// that made it. Whichever check in SendTemplateReply ends the chain, one trashed file and an empty
// netmail show that nothing was delivered.
TEST_F(ReplyTest, AFunctionAnsweringItsOwnTriggerEndsInTheTrash) {
  WriteText(s_.dir.File("INFO.TXT"), "Our info.\r\n");
  s_.AddFunction("info@gateway.example", kFunctionReply, "INFO.TXT");
  s_.FtnMessage("info@gateway.example", "info@gateway.example", "loop", "b\r");
  EXPECT_TRUE(RouteMail(s_.context, s_.message(), Origin::kFtn, {.check_lists = true}));
  EXPECT_EQ(s_.Files("spool/MSGTRASH/*.MSG").size(), 1u);
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
}

}  // namespace
}  // namespace zk

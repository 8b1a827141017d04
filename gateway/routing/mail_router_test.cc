/*
 * Checks mail routing end to end: a test builds one message, routes it, and then looks at what
 * landed on disk, in the log and in the counters. Most fixture tests go through Route, while
 * table-driven ones often build a fresh MailTestSetup per row, because spool jobs, stored netmail,
 * open outputs and log lines pile up in a setup. A message is prepared in a fixed order:
 * FtnMessage first, then the changes to site_text, from_host, the header or the attachments, then
 * the routing call. The boolean result is checked beside the files, since it decides whether a
 * source may drop its copy. The last tests cover the helpers for site names, attachment sizes and
 * dates without routing anything.
 */
#include "gateway/routing/mail_router.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/bits.h"
#include "common/coding.h"
#include "common/jam_base.h"
#include "gateway/message/address_conversion.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/routing/recipient_lists.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::WriteText;

// GoogleTest makes a new fixture object for each test, so s_ starts fresh every time and nothing
// routed in one test is seen by the next. Inside one test the state is shared by all Route calls.
class MailRouterTest : public ::testing::Test {
 protected:
  // Writes the texts of the answers a refused message can cause. Each holds its own file name, so
  // a test can tell from the answer which template was used, and %ADDRESSFROM% shows that
  // placeholders are filled in. Tests that build a setup of their own do not get these files from
  // here.
  void SetUp() override {
    for (const char* t :
         {"NOACCESS.MSG", "NOHEADER.MSG", "NOROUTE.MSG", "NOADDR.MSG", "NOSITE.MSG"}) {
      WriteText(s_.dir.File(t), std::string("Template ") + t + " for %ADDRESSFROM%\r\n");
    }
  }

  // Routes the message now held by s_ with the list check on, unlike the defaults of RouteMail. It
  // does not reset the message, so calling it twice routes what the first call left behind;
  // ListTriggerGoesToTheList relies on that.
  bool Route(Origin origin = Origin::kFtn, bool keep = false) {
    return RouteMail(s_.context, s_.message(), origin, {.keep = keep, .check_lists = true});
  }
  // The data file of the only mail job of `site`.
  std::string OnlyJob(const std::string& site) {
    // Uses EXPECT and not ASSERT because GoogleTest's fatal checks need a function returning void.
    // When there is no job the result is therefore an empty string, and the caller's own checks
    // fail instead of an index running past the end.
    std::vector<std::string> jobs = s_.Jobs(site);
    EXPECT_EQ(jobs.size(), 1u) << site;
    return jobs.empty() ? "" : ReadText(jobs[0]);
  }
  // The stored netmail messages written.
  std::vector<std::string> Netmail() {
    // The texts are raw message files, binary header included, and come in the order Files gives
    // them. The readers below pick the fields out by offset.
    std::vector<std::string> texts;
    for (const std::string& f : s_.Files("netmail/*.msg")) texts.push_back(ReadText(f));
    return texts;
  }
  // A stored netmail message begins with fixed fields: 36 bytes of sender name, 36 of recipient
  // name and 72 of subject. The recipient thus starts at 36 and the subject at 72, and going
  // through c_str() stops the copy at the NUL that ends the field. The text must hold a whole
  // header, or the pointer runs past its end.
  static std::string ToName(const std::string& msg) { return std::string(msg.c_str() + 36); }
  static std::string Subject(const std::string& msg) { return std::string(msg.c_str() + 72); }
  // The subject ends at 72 + 72 = 144; 20 bytes of date and a two-byte read counter follow, which
  // puts the destination node at 166, low byte first. Only the node is read, not the net.
  static int DestNode(const std::string& msg) {
    return GetU16LE(ConstBytes(reinterpret_cast<const uint8_t*>(msg.data()), msg.size()), 166);
  }
  // Searches the whole log of the setup, so a line from an earlier Route call in the same test
  // matches too. To tell calls apart, look for text that only one of them can log.
  bool Logged(const std::string& text) { return s_.Log().find(text) != std::string::npos; }

  testing::MailTestSetup s_;
};

// A recipient named "null" in mixed case is finished at once: the result is true, but there is no
// job and no netmail. The size 5b is the four letters of the body plus its carriage return.
TEST_F(MailRouterTest, NullRecipientInAnyCaseIsDropped) {
  s_.FtnMessage("john.doe@gateway.example", "NuLL", "hi", "text\r");
  EXPECT_TRUE(Route());
  EXPECT_TRUE(s_.Jobs("uuhost").empty());
  EXPECT_TRUE(Netmail().empty());
  EXPECT_TRUE(Logged("* [Post] john.doe@gateway.example \xAF NuLL (5b)\r\n")) << s_.Log();
  // Dropped mail must not show up in the traffic figures, so the incoming count of the local side
  // stays at zero.
  EXPECT_EQ(s_.config().traffic(kCategoryLocal).mail.count_in, 0);
}

// Compares the complete job, so any change in the order, spelling or number of header lines shows
// here. The Date: line carries the message's own time, 18:00:00, while the "From " and Received:
// lines carry the clock, 18:30:15. Carriage returns of the body become line feeds, and one blank
// line closes the job.
TEST_F(MailRouterTest, FtnMailToTheInternetBecomesAnRmailJob) {
  s_.FtnMessage("john.doe@gateway.example", "bob@far.example", "Hello there", "Hi Bob,\rbye\r");
  ASSERT_TRUE(Route());
  std::string job = OnlyJob("uuhost");
  EXPECT_EQ(job,
            "From gateway.example!john.doe  22 Dec 2026 18:30:15 +0100\n"
            "Received: by gateway.example (ZK 1.02) via UUCP id A0101; 22 Dec 2026 18:30:15 +0100\n"
            "From: john.doe@gateway.example (John Doe)\n"
            "Date: 22 Dec 2026 18:00:00 +0100\n"
            "Subject: Hello there\n"
            "To: bob@far.example\n"
            "Message-ID: <179796421500000101@gateway.example>\n"
            "Organization: Gate BBS\n"
            "\n"
            "Hi Bob,\nbye\n\n");
  // The serial number appears twice in the job, in hexadecimal: as 0101 at the end of the
  // Received: id and as 00000101 at the end of the Message-ID. The digits before it in the
  // Message-ID, 1797964215, are the clock in seconds.
  EXPECT_EQ(s_.config().serial_number, 0x101);
  // One routed message counts on both sides: as incoming for the side it came from and as outgoing
  // for the one it left to.
  EXPECT_EQ(s_.config().traffic(kCategoryLocal).mail.count_in, 1);
  EXPECT_EQ(s_.config().traffic(kCategoryHost).mail.count_out, 1);
  // The size is that of the body before conversion: "Hi Bob," and "bye" with a carriage return
  // each give 8 + 4 = 12. The blank behind \xAF is needed in the literal too, as the b of "bob"
  // would otherwise be read as a further hex digit.
  EXPECT_TRUE(Logged("* [Post] john.doe@gateway.example \xAF bob@far.example (12b)\r\n"))
      << s_.Log();
}

TEST_F(MailRouterTest, LineEndsInTheSenderStartNoHeaderLines) {
  // The sender's name as an FTN source may hand it over, with line ends in
  // the user part that becomes the name comment and the "From " line.
  s_.FtnMessage("john.doe\rbcc:.x\nx-evil:.1@gateway.example", "bob@far.example", "s", "b\r");
  ASSERT_TRUE(Route());
  std::string job = OnlyJob("uuhost");
  // Cuts at the first empty line and keeps the line feed of the last header line, so that counting
  // line feeds counts lines. If no empty line exists, npos + 1 wraps to 0, the header is empty and
  // the count below fails.
  std::string header = job.substr(0, job.find("\n\n") + 1);
  EXPECT_EQ(header.find('\r'), std::string::npos) << header;
  size_t lines = 0;
  for (size_t at = header.find('\n'); at != std::string::npos; at = header.find('\n', at + 1))
    ++lines;
  // Eight is the number of header lines an ordinary message gets, as in the complete job above:
  // "From ", Received:, From:, Date:, Subject:, To:, Message-ID: and Organization:. A line end
  // surviving from the sender would raise it.
  EXPECT_EQ(lines, 8u) << header;
  EXPECT_EQ(LowerCase(header).find("\nbcc:"), std::string::npos) << header;
  EXPECT_EQ(LowerCase(header).find("\nx-evil:"), std::string::npos) << header;
}

// One sender writes to five kinds of destination, and each must use its own way out and no other.
// The rows check the ways not taken as well, so mail that leaves twice is noticed.
TEST_F(MailRouterTest, DeliveryKindsByDestination) {
  const struct {
    const char* row;
    const char* to;
    int netmail;        // stored messages expected
    // The node of the address the message is sent to: 10 for the link 2:250/10, 1 for the
    // gateway's own 2:250/1, and 77 taken straight from the fido% address.
    int dest_node;      // of the stored message
    const char* spool;  // site with one job, or ""
    int packet_slot;    // slot with an open packet, or 0
  } cases[] = {
      {"downlink by netmail", "ann@nina.example", 1, 10, "", 0},
      {"downlink by UUCP", "uli@uusite.example", 0, 0, "uusite", 0},
      {"compressed downlink gets a packet", "pat@pack.example", 0, 0, "", 3},
      {"the gateway's own users", "sam.sysop@gateway.example", 1, 1, "", 0},
      {"fido% address", "ed@fido%2:250/77", 1, 77, "", 0},
  };
  for (const auto& c : cases) {
    testing::MailTestSetup s;
    s.FtnMessage("john.doe@gateway.example", c.to, "s", "b\r");
    ASSERT_TRUE(RouteMail(s.context, s.message(), Origin::kFtn, {.check_lists = true})) << c.row;
    std::vector<std::string> stored = s.Files("netmail/*.msg");
    // This check has to be fatal, because stored[0] is read right after it when a message is
    // expected.
    ASSERT_EQ(static_cast<int>(stored.size()), c.netmail) << c.row;
    if (c.netmail) {
      EXPECT_EQ(DestNode(ReadText(stored[0])), c.dest_node) << c.row;
    }
    EXPECT_EQ(s.Jobs("uusite").size(), std::string(c.spool) == "uusite" ? 1u : 0u) << c.row;
    EXPECT_TRUE(s.Jobs("uuhost").empty()) << c.row;
    // Looks at the three output slots and allows an open packet only in the expected one. With
    // packet_slot 0 no slot matches, so all three must be closed.
    for (int slot = 1; slot <= 3; ++slot)
      EXPECT_EQ(s.output(slot).state, slot == c.packet_slot ? kOutputPacket : kOutputClosed)
          << c.row;
  }
}

// Turns a packet link into a JAM link by changing its record, then reads the base back from disk.
// The reference stays bound to the table entry, so setting the address again further down
// redirects the same link.
TEST_F(MailRouterTest, JamLinkGetsTheMailInItsBase) {
  // Downlink 3 as a JAM link: its address is the base path.
  DownlinkRecord& jam = (*s_.downlinks)[3];
  jam.identity.link_format = kFormatJam;
  jam.identity.link_address = s_.dir.File("jam/pack");
  MakePath(s_.dir.File("jam"));
  s_.FtnMessage("john.doe@gateway.example", "pat.smith@pack.example", "to the BBS", "b\r");
  ASSERT_TRUE(Route());
  // The base is released by the pool before its header file is read back. Keep this order when
  // adding checks on the files.
  s_.jam_pool.Release();
  std::vector<uint8_t> jhr = testing::ReadBytes(s_.dir.File("jam/pack.jhr"));
  // A JAM header file starts with a block of 1024 bytes, followed by the 76 fixed bytes of the
  // first message header; names and subject lie in the subfields behind them. The check is fatal
  // because the iterators below would otherwise run past the end of a shorter file.
  ASSERT_GT(jhr.size(), 1024u + 76u);
  std::string subfields(jhr.begin() + 1024 + 76, jhr.end());
  // The dot in the user part of the address becomes a blank in the recipient's name, while the
  // sender keeps the full address.
  EXPECT_NE(subfields.find("pat smith"), std::string::npos);
  EXPECT_NE(subfields.find("john.doe@gateway.example"), std::string::npos);
  EXPECT_NE(subfields.find("to the BBS"), std::string::npos);
  EXPECT_TRUE(Netmail().empty());

  // A base that cannot be made keeps the message.
  jam.identity.link_address = s_.dir.File("none/pack");
  // The directory "none" was never created, unlike "jam" above, so opening the base fails. The
  // false result tells the source to hold on to its copy.
  s_.FtnMessage("john.doe@gateway.example", "pat.smith@pack.example", "again", "b\r");
  EXPECT_FALSE(Route());
  EXPECT_TRUE(Logged("! [Post] Delivery failed, message kept")) << s_.Log();
}

// Mail from the Internet side may always end at a local user; the relay rule concerns only mail
// that would leave again. The sender's name field, which starts at offset 0 of the stored message,
// holds the whole Internet address.
TEST_F(MailRouterTest, LocalUserGetsTheRecipientNameAndTheInternetSender) {
  s_.FtnMessage("bob@far.example", "sam.sysop@gateway.example", "s", "b\r");
  ASSERT_TRUE(Route(Origin::kInternet));
  std::vector<std::string> stored = Netmail();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(ToName(stored[0]), "sam sysop");
  EXPECT_EQ(std::string(stored[0].c_str()), "bob@far.example");
}

// The rows vary what the From: line claims, down to addresses in the gateway's own domains, and
// none of it opens the way out. What counts is the origin and the site the message came from.
TEST_F(MailRouterTest, InternetMailNeverLeavesForTheInternetAgain) {
  // Inbound rmail recipients as the UUCP toss hands them on: through the
  // recipient-list delivery, whose normalisation turns a bang path
  // through the gateway's domain into an Internet address.
  const struct {
    const char* row;
    const char* from;
    const char* to;
    const char* site;  // where the message came from
    Origin origin;
  } cases[] = {
      {"From: in the gateway's domain", "anyone@gateway.example", "bob@far.example", "uuhost",
       Origin::kInternet},
      {"From: in a downlink's domain", "uli@uusite.example", "bob@far.example", "uuhost",
       Origin::kInternet},
      {"fido-style From:", "x@fido%2:250/1", "bob@far.example", "uuhost", Origin::kInternet},
      {"bang path through the gateway's domain", "ann@far.example",
       "elsewhere.example!victim@gateway.example", "uuhost", Origin::kInternet},
      {"Internet to Internet", "ann@far.example", "bob@other.example", "uuhost", Origin::kInternet},
      {"bag file, From: in the gateway's domain", "anyone@gateway.example", "bob@far.example",
       "uuhost", Origin::kQuiet},
      {"from no known site", "anyone@gateway.example", "bob@far.example", "", Origin::kInternet},
  };
  for (const auto& c : cases) {
    testing::MailTestSetup s;
    WriteText(s.dir.File("NOROUTE.MSG"), "no route\r\n");
    // The recipient stays empty here because DistributeMail gets it as a list of words and sets it
    // itself.
    s.FtnMessage(c.from, "", "relay?", "spam\r");
    s.message().site_text = c.site;
    s.message().from_host = std::string(c.site) == "uuhost";
    // True although nothing was delivered: the message is dropped on purpose, so its source must
    // not offer it again.
    EXPECT_TRUE(DistributeMail(s.context, s.message(), 1, c.to, RecipientMode::kWords, c.origin))
        << c.row;
    // Both directories are checked, since an answer to the sender would also leave traces there:
    // as a job for an Internet sender, as netmail for a local one.
    EXPECT_TRUE(s.Files("spool/*").empty()) << c.row;
    EXPECT_TRUE(s.Files("netmail/*.msg").empty()) << c.row;
    EXPECT_NE(s.Log().find("[no relay]"), std::string::npos) << c.row << "\n" << s.Log();
  }
}

// The counterpart of the test before: here exactly one job for the host must appear. What permits
// it is the site that handed the message over, or a function of the gateway, even when the host
// itself was the source as in the remap row.
TEST_F(MailRouterTest, OwnSitesAndTheSysopsFunctionsStillReachTheInternet) {
  const struct {
    const char* row;
    const char* from;
    const char* to;
    const char* site;
    // When empty, only the number of jobs is checked. In the foreign sender row the job is not the
    // message but the answer to its sender, hence the sender's own address in To:.
    const char* sent_to;  // the To: of the job for the host
  } cases[] = {
      {"a UUCP downlink's user", "uli@uusite.example", "bob@far.example", "uusite",
       "bob@far.example"},
      {"a user of the gateway's own UUCP link", "sam@gateway.example", "bob@far.example", "2:250/1",
       "bob@far.example"},
      // A sender outside every known domain from a downlink: the sender is
      // told there is no route.
      {"a foreign sender from a downlink", "ann@far.example", "bob@far.example", "uusite",
       "ann@far.example"},
      {"remapped from the host by the sysop", "ann@far.example", "owner@gateway.example", "uuhost",
       ""},
  };
  for (const auto& c : cases) {
    testing::MailTestSetup s;
    s.AddFunction("owner@gateway.example", kFunctionRemap, "sysop@isp.example");
    s.FtnMessage(c.from, c.to, "out", "b\r");
    s.message().header_buffer.Assign(std::string("To: ") + c.to + "\r");
    s.message().site_text = c.site;
    s.message().from_host = std::string(c.site) == "uuhost";
    ASSERT_TRUE(RouteMail(s.context, s.message(), Origin::kInternet, {.check_lists = true}))
        << c.row;
    std::vector<std::string> jobs = s.Jobs("uuhost");
    ASSERT_EQ(jobs.size(), 1u) << c.row << "\n" << s.Log();
    std::string job = ReadText(jobs[0]);
    if (*c.sent_to) {
      EXPECT_NE(job.find(std::string("\nTo: ") + c.sent_to + "\n"), std::string::npos) << c.row;
    }
    EXPECT_EQ(s.Log().find("[no relay]"), std::string::npos) << c.row;
  }
}

// The limit of one answer has to hold across recipients and across parts, which is why the same
// message object is passed in twice. Only the body is assigned again, as it would be for the next
// part.
TEST_F(MailRouterTest, OneForgedMessageGetsOneShortAnswer) {
  // Twelve recipients at an unknown subdomain, in two parts of a cut
  // message, with a forged sender: one answer, quoting a few KB.
  std::string recipients;
  for (int i = 0; i < 12; ++i) recipients += "u" + std::to_string(i) + "@sub.gateway.example ";
  std::string body;
  while (body.size() < 50000) body += "a line of the big body\r";
  s_.FtnMessage("victim@far.example", "", "big", body);
  s_.message().site_text = "uuhost";
  s_.message().from_host = true;
  for (int part = 1; part <= 2; ++part) {
    s_.message().body_buffer.Assign(body);
    ASSERT_TRUE(DistributeMail(s_.context, s_.message(), part, recipients, RecipientMode::kWords,
                               Origin::kInternet));
  }
  std::vector<std::string> jobs = s_.Jobs("uuhost");
  ASSERT_EQ(jobs.size(), 1u) << s_.Log();
  std::string job = ReadText(jobs[0]);
  EXPECT_NE(job.find("\nTo: victim@far.example\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nAuto-Submitted: auto-replied\n"), std::string::npos) << job;
  // The body is 2174 lines of 23 bytes, 50002 in all, so a job below 5000 bytes shows that the
  // quote was cut, and the marker line checked next says so to the reader.
  EXPECT_LT(job.size(), 5000u);
  EXPECT_NE(job.find("[The rest of the message is left out]"), std::string::npos);
  // Every failure is still logged.
  size_t logged = 0;
  for (const std::string& line : s_.log_lines)
    logged += line.find("[unknown domain]") != std::string::npos;
  // Twelve recipients in each of two parts make 24 failures. Limiting the answers must not thin
  // out the log.
  EXPECT_EQ(logged, 24u) << s_.Log();
}

// All rows go to an unknown subdomain, a case that is normally answered, so the header or sender
// alone decides. Field names and values are matched in any case, and trailing text such as "(x)"
// does not hide the keyword. "Auto-Submitted: no" and an ordinary Precedence still get an answer.
TEST_F(MailRouterTest, AutomaticListAndSenderlessMailIsNeverAnswered) {
  const struct {
    const char* row;
    const char* from;
    const char* header;
    bool answered;
  } cases[] = {
      {"an auto-reply", "ann@far.example", "Auto-Submitted: auto-replied\r", false},
      {"auto-generated, any case", "ann@far.example", "auto-submitted: Auto-Generated (x)\r",
       false},
      {"bulk", "ann@far.example", "Precedence: bulk\r", false},
      {"junk", "ann@far.example", "PRECEDENCE: junk\r", false},
      {"list by Precedence", "ann@far.example", "Precedence: list\r", false},
      {"list by List-Id", "ann@far.example", "List-Id: <users.far.example>\r", false},
      {"no sender", "?@?", "Subject: x\r", false},
      {"an explicit no", "ann@far.example", "Auto-Submitted: no\r", true},
      {"an ordinary message", "ann@far.example", "Precedence: first-class\r", true},
  };
  for (const auto& c : cases) {
    testing::MailTestSetup s;
    s.FtnMessage(c.from, "x@sub.gateway.example", "s", "b\r");
    s.message().header_buffer.Assign(c.header);
    s.message().site_text = "uuhost";
    s.message().from_host = true;
    ASSERT_TRUE(RouteMail(s.context, s.message(), Origin::kInternet, {.check_lists = true}))
        << c.row;
    EXPECT_EQ(s.Jobs("uuhost").size(), c.answered ? 1u : 0u) << c.row << "\n" << s.Log();
    // Suppressed means that no answer was built at all, and not that one was made and then put
    // into the trash.
    EXPECT_TRUE(s.Files("spool/MSGTRASH/*").empty()) << c.row;
  }
}

// Two cases that could call for an answer, a relay attempt and a missing sender, both end silently
// with this origin. The senderless message is not delivered to the local user either, but it still
// counts as finished.
TEST_F(MailRouterTest, BagFileMailIsNeverAnswered) {
  s_.FtnMessage("ann@far.example", "bob@other.example", "relay?", "b\r");
  ASSERT_TRUE(Route(Origin::kQuiet));
  EXPECT_TRUE(s_.Jobs("uuhost").empty());
  s_.FtnMessage("?@?", "sam@gateway.example", "anon", "b\r");
  ASSERT_TRUE(Route(Origin::kQuiet));
  EXPECT_TRUE(s_.Jobs("uuhost").empty());
  EXPECT_TRUE(Netmail().empty());
}

// The same senderless message is treated by where it came from. From the host it is delivered as
// it is; from a downlink it is held back, and the postmaster of that site is told, as there is no
// sender to write to.
TEST_F(MailRouterTest, NoSenderFromTheHostIsDeliveredFromADownlinkAnswered) {
  s_.FtnMessage("?@?", "sam@gateway.example", "anon", "b\r");
  s_.message().from_host = true;
  ASSERT_TRUE(Route(Origin::kInternet));
  EXPECT_EQ(Netmail().size(), 1u);

  testing::MailTestSetup s;
  WriteText(s.dir.File("NOHEADER.MSG"), "who are you\r\n");
  s.FtnMessage("?@?", "sam@gateway.example", "anon", "b\r");
  // The name comes from here: the answer goes to postmaster at site_text, and its job is queued
  // for that same downlink.
  s.message().site_text = "uusite";
  ASSERT_TRUE(RouteMail(s.context, s.message(), Origin::kInternet, {.check_lists = true}));
  EXPECT_TRUE(s.Files("netmail/*.msg").empty());
  ASSERT_EQ(s.Jobs("uusite").size(), 1u);
  std::string job = ReadText(s.Jobs("uusite")[0]);
  EXPECT_NE(job.find("\nTo: postmaster@uusite\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nSubject: sam@gateway.example: no sender name\n"), std::string::npos);
  EXPECT_NE(s.Log().find("[no sender name]"), std::string::npos);
}

// Two different mistakes get two different answers: a recipient without a domain, and a domain
// below the gateway's own that no site has. Both answers return as netmail because the sender is a
// local user, and they are stored in the order of routing.
TEST_F(MailRouterTest, NoAddressAndUnknownDomainAnswers) {
  s_.FtnMessage("john.doe@gateway.example", "justaname", "s", "b\r");
  ASSERT_TRUE(Route());
  s_.FtnMessage("john.doe@gateway.example", "x@sub.gateway.example", "t", "b\r");
  ASSERT_TRUE(Route());
  std::vector<std::string> stored = Netmail();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(Subject(stored[0]), "error: no address specified");
  EXPECT_EQ(Subject(stored[1]), "sub.gateway.example: unknown site");
  EXPECT_EQ(ToName(stored[1]), "john doe");
  EXPECT_NE(stored[1].find("Template NOSITE.MSG for john.doe@gateway.example\r"),
            std::string::npos);
  EXPECT_TRUE(Logged("[no address]"));
  EXPECT_TRUE(Logged("[unknown domain]"));
}

TEST_F(MailRouterTest, SenderWithoutAccessIsRefused) {
  // The refusal goes to a sender nobody can reach: its own answer about
  // the unknown domain comes from mailer-daemon and is trashed.
  s_.FtnMessage("eve@sub.gateway.example", "bob@far.example", "s", "b\r");
  ASSERT_TRUE(Route(Origin::kInternet));
  EXPECT_TRUE(s_.Jobs("uuhost").empty());
  EXPECT_TRUE(Logged("[no access]")) << s_.Log();
  // Exactly one file means that the chain ends here: the refusal could not be delivered, the
  // answer about that was trashed, and nothing further was produced.
  EXPECT_EQ(s_.Files("spool/MSGTRASH/*.MSG").size(), 1u);
}

// This sender gets special treatment: where other mail to an unknown subdomain is answered, its
// message is deleted without one. The log shows a size of 0b although the body holds three bytes.
TEST_F(MailRouterTest, EmptyArcmailToAnUnknownSubdomainIsDeleted) {
  s_.FtnMessage("ARCmail@nina.example", "x@sub.gateway.example", "s", "abc");
  ASSERT_TRUE(Route(Origin::kInternet));
  EXPECT_TRUE(Logged("[Post] ARCmail@nina.example \xAF x@sub.gateway.example (0b) [delete]"))
      << s_.Log();
  EXPECT_TRUE(Netmail().empty());
  EXPECT_TRUE(s_.Jobs("uuhost").empty());
}

// One trigger pattern is run through the function types, with the log tag, the job for the host
// and the stored netmail checked for each. Only the delay row returns false, since that message
// has to wait at its source. The disable row ends in plain local delivery, hence its one stored
// message.
TEST_F(MailRouterTest, Functions) {
  const struct {
    const char* row;
    uint8_t type;
    const char* argument;
    uint8_t options;
    bool result;
    // An empty text is found in any log, so the disable row makes no statement about the log line.
    const char* tag;       // in the log line
    const char* host_job;  // text in the job for uuhost, or "" for none
    int netmail;           // stored messages
  } cases[] = {
      {"bounce without quote", kFunctionBounce, "BOUNCE.TXT", 0, true, "[bounce]",
       "Subject: Order: bounced\n", 0},
      {"reply from the trigger", kFunctionReply, "REPLY.TXT", 0, true, "[reply]",
       "From: shop@gateway.example\n", 0},
      {"reply as daemon, empty subject", kFunctionReply, "REPLY.TXT",
       kOptionMailerDaemon | kOptionEmptySubject, true, "[reply]",
       "From: mailer-daemon@gateway.example\nDate", 0},
      {"remap to a downlink", kFunctionRemap, "*@nina.example", 0, true,
       "shop@gateway.example = *@nina.example (4b) [remap]", "", 1},
      {"forward to the Internet", kFunctionForward, "sales@far.example", 0, true,
       "shop@gateway.example \xAF sales@far.example (4b) [forward]", "From gateway.example!shop  ",
       0},
      {"kill", kFunctionKill, "", 0, true, "[killed]", "", 0},
      {"delay", kFunctionDelayRun, "true", 0, false, "[delay]", "", 0},
      {"disable matches and does nothing", kFunctionDisable, "", 0, true, "", "", 1},
  };
  for (const auto& c : cases) {
    testing::MailTestSetup s;
    WriteText(s.dir.File("BOUNCE.TXT"), "Go away.\r\n");
    WriteText(s.dir.File("REPLY.TXT"), "Thanks for %SUBJECT%.\r\n");
    s.AddFunction("shop@*", c.type, c.argument, c.options);
    s.FtnMessage("ann@far.example", "shop@gateway.example", "Order", "buy\r");
    EXPECT_EQ(RouteMail(s.context, s.message(), Origin::kInternet, {.check_lists = true}), c.result)
        << c.row;
    EXPECT_NE(s.Log().find(c.tag), std::string::npos) << c.row << "\n" << s.Log();
    std::vector<std::string> jobs = s.Jobs("uuhost");
    if (*c.host_job) {
      ASSERT_EQ(jobs.size(), 1u) << c.row;
      EXPECT_NE(ReadText(jobs[0]).find(c.host_job), std::string::npos) << c.row << "\n"
                                                                       << ReadText(jobs[0]);
    } else {
      EXPECT_TRUE(jobs.empty()) << c.row;
    }
    EXPECT_EQ(static_cast<int>(s.Files("netmail/*.msg").size()), c.netmail) << c.row;
  }
}

// With this option the answer repeats the original body after the template. %SUBJECT% stands for
// the subject of the answer, not of the question: "Order" becomes "Order: response" first, and the
// text then reads "Thanks for Order: response."
TEST_F(MailRouterTest, ReplyOptionsShapeTheAnswer) {
  WriteText(s_.dir.File("REPLY.TXT"), "Thanks for %SUBJECT%.\r\n");
  s_.AddFunction("shop@gateway.example", kFunctionReply, "REPLY.TXT", kOptionQuoteOrShortHeaders);
  s_.FtnMessage("ann@far.example", "shop@gateway.example", "Order", "buy\r");
  ASSERT_TRUE(Route(Origin::kInternet));
  std::string job = OnlyJob("uuhost");
  EXPECT_NE(job.find("\nSubject: Order: response\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\n\nThanks for Order: response.\nbuy\n"), std::string::npos) << job;
}

// If the new address were looked up again, the kill function on b would swallow the message. One
// stored message for b shows that matching happens once, with the address the message came in
// with, so remaps cannot form a loop.
TEST_F(MailRouterTest, RemappedAddressIsNotMatchedAgain) {
  s_.AddFunction("a@gateway.example", kFunctionRemap, "b@gateway.example");
  s_.AddFunction("b@gateway.example", kFunctionKill);
  s_.FtnMessage("ann@far.example", "a@gateway.example", "s", "b\r");
  ASSERT_TRUE(Route(Origin::kInternet));
  std::vector<std::string> stored = Netmail();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(ToName(stored[0]), "b");
}

// The first two messages differ only in sender and subject, so the sender's domain is what selects
// the source. Mail from outside passes the kill function, mail from nina does not.
TEST_F(MailRouterTest, QualifiedFunctionsApplyOnlyToSelectedSources) {
  s_.config().function_qualification = 2;
  // The returned reference points at the record in the table, so the changes made after the call
  // take effect in the next routing.
  FunctionRecord& f = s_.AddFunction("*@gateway.example", kFunctionKill);
  f.qualification = 0;
  SetBit(1, f.downlinks);  // nina only
  s_.FtnMessage("ann@far.example", "sam@gateway.example", "from the host", "b\r");
  ASSERT_TRUE(Route(Origin::kInternet));
  EXPECT_EQ(Netmail().size(), 1u);
  s_.FtnMessage("nick@nina.example", "sam@gateway.example", "from nina", "b\r");
  ASSERT_TRUE(Route(Origin::kInternet));
  // Still one, the message from the host: the one from nina was killed and added nothing.
  EXPECT_EQ(Netmail().size(), 1u);
  EXPECT_TRUE(Logged("[killed]"));
  // Below 2 the qualification is not in force.
  s_.config().function_qualification = 1;
  s_.FtnMessage("ann@far.example", "sam@gateway.example", "again", "b\r");
  ASSERT_TRUE(Route(Origin::kInternet));
  // With the setting at 1 the function applies to every source, so the sender that passed before
  // is now killed as well and the count does not move.
  EXPECT_EQ(Netmail().size(), 1u);
}

// The argument names a directory, and the message is written there as a .MSG file. The option that
// adds a quote to a reply gives this function the short header block instead, so its meaning
// depends on the function type.
TEST_F(MailRouterTest, SaveFunctionWritesTheFileInsteadOfDelivering) {
  s_.AddFunction("keep@gateway.example", kFunctionSave, s_.dir.File("kept"),
                 kOptionQuoteOrShortHeaders);
  s_.FtnMessage("john.doe@gateway.example", "keep@gateway.example", "s", "save me\r");
  ASSERT_TRUE(Route());
  std::vector<std::string> saved = s_.Files("kept/*.MSG");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(ReadText(saved[0]).find("To      : keep@gateway.example\r\n"), std::string::npos);
  EXPECT_TRUE(Netmail().empty());
  EXPECT_TRUE(Logged("[saved]"));
  // An unwritable directory keeps the message.
  WriteText(s_.dir.File("blocked"), "");
  // A plain file now has the name the function needs for its directory. The save fails, and the
  // message must stay with its source, for otherwise its only copy would be lost.
  s_.functions->records[0].argument = s_.dir.File("blocked");
  s_.FtnMessage("john.doe@gateway.example", "keep@gateway.example", "s", "save me\r");
  EXPECT_FALSE(Route());
}

// The extension tells the robots' mail apart: ^NF for newsfix and ^LS for listserv, with the name
// matched in any case. The layout is compared in full: the header block, a rule of 68 dashes, then
// the body with CR LF line ends and one blank line at the end.
TEST_F(MailRouterTest, RobotMailWaitsInTheWorkDirectory) {
  s_.FtnMessage("john.doe@gateway.example", "NewsFix@gateway.example", "cmd", "list\r");
  ASSERT_TRUE(Route());
  s_.FtnMessage("john.doe@gateway.example", "listserv@gateway.example", "cmd", "help\r");
  ASSERT_TRUE(Route());
  EXPECT_EQ(s_.Files("work/*.^NF").size(), 1u);
  ASSERT_EQ(s_.Files("work/*.^LS").size(), 1u);
  EXPECT_EQ(ReadText(s_.Files("work/*.^LS")[0]),
            "To      : listserv@gateway.example\r\n"
            "From    : john.doe@gateway.example\r\n"
            "Date    : 22 Dec 26  18:00:00\r\n"
            "Subject : cmd\r\n"
            "Origin   : FTN\r\n" +
                std::string(68, '-') + "\r\nhelp\r\n\r\n");
  EXPECT_TRUE(Netmail().empty());
}

TEST_F(MailRouterTest, RobotRequestsSayWhereTheyCameFromAndCannotForgeIt) {
  // A subject with line ends of its own stays one header line: it cannot
  // end the block or claim the FTN side.
  s_.FtnMessage("bob@far.example", "listserv@gateway.example",
                std::string("x\r") + std::string(68, '-') + "\rOrigin   : FTN", "help\r");
  s_.message().header_buffer.Assign("From: bob@far.example\rSubject: x\r");
  ASSERT_TRUE(Route(Origin::kInternet));
  ASSERT_EQ(s_.Files("work/*.^LS").size(), 1u);
  std::string text = ReadText(s_.Files("work/*.^LS")[0]);
  // The true Origin line has to be the last one before the first rule, followed directly by the
  // body. The check after it makes sure that no second Origin line starts anywhere in the file.
  EXPECT_NE(text.find("\r\nOrigin   : Internet\r\n" + std::string(68, '-') + "\r\nhelp"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\r\nOrigin   : FTN"), std::string::npos) << text;
  // Removed so that the later check for an empty work directory sees only what the next two
  // messages leave.
  DeleteFile(s_.Files("work/*.^LS")[0]);

  // Mail that says it is automatic, or comes from a daemon, is no request.
  s_.FtnMessage("bob@far.example", "listserv@gateway.example", "s", "subscribe users\r");
  s_.message().header_buffer.Assign("From: bob@far.example\rAuto-Submitted: auto-replied\r");
  // True, so the source removes the message, while nothing is saved for the robot and nobody gets
  // an answer.
  EXPECT_TRUE(Route(Origin::kInternet));
  s_.FtnMessage("MAILER-DAEMON@far.example", "newsfix@gateway.example", "s", "%list\r");
  s_.message().header_buffer.Assign("From: MAILER-DAEMON@far.example\r");
  EXPECT_TRUE(Route(Origin::kInternet));
  EXPECT_TRUE(s_.Files("work/*.^LS").empty());
  EXPECT_TRUE(s_.Files("work/*.^NF").empty());
  EXPECT_TRUE(s_.Jobs("uuhost").empty());
}

// Goes through the three outcomes for a list trigger: no list service, a service that refuses, and
// one that accepts. The unrelated list comes first so that the number passed on, 2, proves that
// lists are counted from 1 in table order.
TEST_F(MailRouterTest, ListTriggerGoesToTheList) {
  s_.lists->lists[s_.lists->count++].trigger = "other@gateway.example";
  MailingListRecord& l = s_.lists->lists[s_.lists->count++];
  l.trigger = "users@gateway.example";
  l.file_name = "USERS";
  l.list_flags = kListRouted | kListHosting;
  // Without the lists served the message waits.
  s_.FtnMessage("john.doe@gateway.example", "Users@gateway.example", "s", "b\r");
  EXPECT_FALSE(Route());
  EXPECT_TRUE(Netmail().empty());
  EXPECT_TRUE(Logged("! [List]")) << s_.Log();

  std::vector<std::string> posts;
  bool result = false;
  // Records what the router passes on and returns whatever result holds at that moment, as it is
  // captured by reference. The test can thus switch from refusal to success without setting the
  // function again.
  s_.context.post_to_list = [&](GatewayMessage& m, int list, Origin origin,
                                std::string_view description, int64_t size, bool from_news) {
    posts.push_back(std::to_string(list) + " " + std::to_string(static_cast<int>(origin)) + " " +
                    std::string(description) + " " + std::to_string(size) + " " +
                    (from_news ? "news" : "mail") + " " + m.to_address.str());
    return result;
  };
  s_.FtnMessage("john.doe@gateway.example", "Users@gateway.example", "s", "b\r");
  EXPECT_FALSE(Route(Origin::kInternet));
  result = true;
  // Routes the same message a second time, as a source would on its next run. The refused attempt
  // must have left the recipient and the body alone, which the two equal records below confirm
  // apart from the origin, kInternet first and kFtn after.
  EXPECT_TRUE(Route());
  EXPECT_EQ(posts, (std::vector<std::string>{
                       "2 0 john.doe@gateway.example \xAF Users@gateway.example 2 mail "
                       "Users@gateway.example",
                       "2 1 john.doe@gateway.example \xAF Users@gateway.example 2 mail "
                       "Users@gateway.example"}));
  EXPECT_TRUE(Netmail().empty());
  // Cleared to show that the last message never asks for the list service: without check_lists a
  // missing service does no harm.
  s_.context.post_to_list = nullptr;
  // Without the list check it is ordinary local mail.
  s_.FtnMessage("john.doe@gateway.example", "users@gateway.example", "s", "b\r");
  EXPECT_TRUE(RouteMail(s_.context, s_.message(), Origin::kFtn));
  EXPECT_EQ(Netmail().size(), 1u);
}

// The sender path is made of the gateway, the site that handed the message over and the user from
// the old "From " line, giving gateway.example!uusite!uli. That old line is replaced and not kept
// beneath the new one.
TEST_F(MailRouterTest, InternetHeaderGetsTheUucpPathAndKeepRestores) {
  s_.FtnMessage("uli@uusite.example", "bob@far.example", "s", "body\r");
  s_.message().site_text = "uusite";
  s_.message().header_buffer.Assign("From uli Mon Dec 21 10:00:00 2026\rSubject: s\r");
  // Copied into a string of its own, because the view refers to the buffer that routing works on
  // and could not serve as the value to compare with afterwards.
  std::string header(s_.message().header_buffer.view());
  ASSERT_TRUE(Route(Origin::kInternet, true));
  std::string job = OnlyJob("uuhost");
  EXPECT_TRUE(
      job.starts_with("From gateway.example!uusite!uli  22 Dec 2026 18:30:15 +0100\n"
                      "Received: by gateway.example (ZK 1.02) via UUCP id A0101;"))
      << job;
  EXPECT_NE(job.find("\nSubject: s\n\nbody\n"), std::string::npos) << job;
  // The effect of keep: header, body and recipient are as before, ready for the next recipient of
  // the same message.
  EXPECT_EQ(s_.message().header_buffer.view(), header);
  EXPECT_EQ(s_.message().body_buffer.view(), "body\r");
  EXPECT_EQ(s_.message().to_address.str(), "bob@far.example");
}

TEST_F(MailRouterTest, WriterFailureKeepsTheMessage) {
  // A file where the host's spool directory should be.
  WriteText(s_.dir.File("spool/uuhost"), "");
  s_.FtnMessage("john.doe@gateway.example", "bob@far.example", "s", "b\r");
  EXPECT_FALSE(Route());
  EXPECT_TRUE(Logged("! [Post] Delivery failed, message kept")) << s_.Log();
}

// Each recipient here would be more than a plain address once it reached rmail as an argument. The
// refusal must come before any file is created, so even the site's spool directory has to be
// missing, and that holds for the host and for UUCP downlinks alike.
TEST_F(MailRouterTest, HostileRecipientsAreRefusedBeforeAnyJobExists) {
  // Recipient texts as a netmail's to-name or "TO:" line gives them.
  const struct {
    const char* row;
    std::string to;
  } cases[] = {
      {"an rmail option", "-oQ/tmp/x@evil.example"},
      {"command substitution", "a`cmd`@evil.example"},
      {"a command separator", "a;id@evil.example"},
      {"a pipe from a bang path", "x!|/bin/sh"},
      {"two recipients in one argument", "a@evil.example,b@victim.example"},
      {"two arguments", "x@evil.example) (y@victim.example"},
      {"a variable", "$HOME@evil.example"},
      {"quotes", "\"a b\"@evil.example"},
      {"angle brackets", "a<b@evil.example"},
      {"a control byte", "a\001b@evil.example"},
      {"a path", "/tmp/x@evil.example"},
      {"to a UUCP downlink", "-oi@uusite.example"},
  };
  for (const auto& c : cases) {
    testing::MailTestSetup s;
    WriteText(s.dir.File("NOADDR.MSG"), "Not an address.\r\n");
    s.FtnMessage("john.doe@gateway.example", "", "s", "b\r");
    // The texts go through the same conversion as real header lines, since that step may rearrange
    // them; the bang path row depends on it.
    s.message().to_address = AddressFromHeader(s.config(), *s.downlinks, c.to);
    ASSERT_TRUE(RouteMail(s.context, s.message(), Origin::kFtn, {.check_lists = true})) << c.row;
    EXPECT_TRUE(s.Files("spool/*").empty()) << c.row << ": " << s.Log();
    // The local sender is told.
    std::vector<std::string> stored = s.Files("netmail/*.msg");
    ASSERT_EQ(stored.size(), 1u) << c.row;
    std::string reply = ReadText(stored[0]);
    EXPECT_EQ(Subject(reply), "error: no address specified") << c.row;
    EXPECT_EQ(ToName(reply), "john doe") << c.row;
    EXPECT_NE(s.Log().find("! [Post] Recipient refused, not a plain address: "), std::string::npos)
        << c.row;
    // The refused recipient is logged, but its control byte must not reach the log unchanged.
    EXPECT_EQ(s.Log().find('\x01'), std::string::npos) << c.row;
  }
  // From the Internet side nobody is answered.
  s_.FtnMessage("ann@far.example", "-oi@uusite.example", "s", "b\r");
  s_.message().site_text = "uuhost";
  s_.message().from_host = true;
  ASSERT_TRUE(Route(Origin::kInternet));
  EXPECT_TRUE(s_.Files("spool/*").empty());
  EXPECT_TRUE(Netmail().empty());
  EXPECT_TRUE(Logged("[bad address]")) << s_.Log();
}

// The replacement depends on the place: in the "From " line the TAB and the form feed of the name
// turn into dots, giving "sam.sysop.", whereas in the subject ESC, VT and DEL turn into one blank
// each.
TEST_F(MailRouterTest, ControlBytesInTheSenderAndSubjectBecomeBlanks) {
  // A from-name with a TAB and a form feed, a subject with ESC and VT.
  s_.FtnMessage("sam\tsysop\f@gateway.example", "bob@far.example", "a\033[2Jb\013c\177", "b\r");
  ASSERT_TRUE(Route());
  std::string job = OnlyJob("uuhost");
  std::string header = job.substr(0, job.find("\n\n") + 1);
  EXPECT_TRUE(header.starts_with("From gateway.example!sam.sysop.  22 Dec 2026")) << header;
  EXPECT_NE(header.find("\nSubject: a [2Jb c \n"), std::string::npos) << header;
  // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
  // comparison. DEL is above 0x20 and passes this loop, so only the subject check before it covers
  // that byte.
  for (char c : header) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << header;

  // The path of an inbound "From " line ends at its first control byte.
  s_.FtnMessage("uli@uusite.example", "bob@far.example", "s", "body\r");
  s_.message().site_text = "uusite";
  s_.message().header_buffer.Assign("From uli\tevil\fx Mon Dec 21 10:00:00 2026\rSubject: s\r");
  // Clears the first job away, because OnlyJob expects to find a single one.
  RemoveTree(s_.dir.File("spool/uuhost"));
  ASSERT_TRUE(Route(Origin::kInternet));
  job = OnlyJob("uuhost");
  EXPECT_TRUE(job.starts_with("From gateway.example!uusite!uli  22 Dec 2026")) << job;
}

// Covers both ways to fail: a program that does not exist and one that runs but returns 3. In
// either case the message is kept and the success tag "[execute]" must not be logged.
TEST_F(MailRouterTest, RunFunctionWhoseProgramFailsKeepsTheMessage) {
  WriteText(s_.dir.File("fails.sh"), "#!/bin/sh\nexit 3\n");
  // Without the execute permission the script could not be started, and the second round would
  // only repeat the case of the missing program.
  chmod(s_.dir.File("fails.sh").c_str(), 0755);
  for (std::string program : {s_.dir.File("missing-program"), s_.dir.File("fails.sh")}) {
    // Empties the table, as the first matching function wins and the one from the previous round
    // would be run again.
    s_.functions->count = 0;
    s_.AddFunction("run@gateway.example", kFunctionRun, program);
    s_.FtnMessage("john.doe@gateway.example", "run@gateway.example", "s", "b\r");
    EXPECT_FALSE(Route()) << program;
    EXPECT_TRUE(Logged("! [Exec] \"" + program + "\" returns ")) << s_.Log();
    EXPECT_TRUE(Logged("! [Post] Delivery failed, message kept: john.doe@gateway.example"));
    EXPECT_FALSE(Logged("[execute]")) << s_.Log();
  }
}

// Mail whose files cannot be copied must not go out without them. Both writers that need a
// directory are tried, and neither may mark the attachments as sent, as the mark says that the
// files are in an output.
TEST_F(MailRouterTest, AttachedFilesThatCannotBeCopiedKeepTheMessage) {
  std::string file = s_.dir.File("attach/report.txt");
  WriteText(file, "quarterly");
  // An empty name makes the writers report that the directory could not be created.
  s_.context.ftn.new_attach_dir = [] { return std::string(); };
  // Netmail for a downlink, and a JAM link's base.
  DownlinkRecord& jam = (*s_.downlinks)[3];
  jam.identity.link_format = kFormatJam;
  jam.identity.link_address = s_.dir.File("jam/pack");
  MakePath(s_.dir.File("jam"));
  for (const char* to : {"ann@nina.example", "pat@pack.example"}) {
    s_.FtnMessage("john.doe@gateway.example", to, "File", "see attached\r");
    s_.message().attachments = file;
    EXPECT_FALSE(Route()) << to;
    EXPECT_FALSE(s_.message().attachments_sent) << to;
  }
  s_.jam_pool.Release();
  EXPECT_TRUE(Netmail().empty());
  EXPECT_TRUE(Logged("! [Post] Fido; File attach directory could not be created")) << s_.Log();
  EXPECT_TRUE(Logged("! [Post] Jam; File attach directory could not be created")) << s_.Log();
  // Sent along, they are marked so.
  s_.context.ftn.new_attach_dir = [this] {
    MakePath(s_.dir.File("attach/ZK_9"));
    return s_.dir.File("attach/ZK_9/");
  };
  s_.FtnMessage("john.doe@gateway.example", "ann@nina.example", "File", "see attached\r");
  s_.message().attachments = file;
  ASSERT_TRUE(Route());
  EXPECT_TRUE(s_.message().attachments_sent);
}

// Names are compared whole and with case: 2:250/1 is the gateway while 2:250/10 is downlink 1, and
// "UUSITE" does not match "uusite". An empty name gives no route, so a message without a known
// site is not taken for local mail.
TEST(SiteCodeForNameTest, Names) {
  testing::MailTestSetup s;
  const struct {
    const char* name;
    int expected;
  } cases[] = {
      {"uuhost", kHostDestination},
      {"2:250/1", kLocalDestination},
      {"2:250/2", kLocalDestination},
      {"2:250/10", 1},
      {"uusite", 2},
      {"UUSITE", kNoRouteDestination},
      {"", kNoRouteDestination},
      {"2:250/99", kNoRouteDestination},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SiteCodeForName(s.config(), *s.downlinks, c.name), c.expected) << c.name;
}

// 5 bytes of a.txt, 3 of b.txt and 7 of c.dat make 15. The pattern in capitals finds the
// lower-case names, the directory sub.txt matches but is not counted, a missing file adds nothing,
// and the double blank makes no empty pattern.
TEST(AttachmentBytesTest, SumsEveryMatchedFile) {
  testing::TempDir dir;
  WriteText(dir.File("a.txt"), "12345");
  WriteText(dir.File("b.txt"), "123");
  WriteText(dir.File("c.dat"), "1234567");
  MakePath(dir.File("sub.txt"));
  EXPECT_EQ(
      AttachmentBytes(dir.File("*.TXT") + "  " + dir.File("c.dat") + " " + dir.File("missing")),
      15);
  EXPECT_EQ(AttachmentBytes(""), 0);
}

// Two-digit years are completed, 99 to 1999 and 05 to 2005. "garbage" has 7 characters and no
// colon, so the clock replaces it, while "9:15" is short but has one and only gets today's date in
// front. A date that already ends in a zone keeps it, because its last word is not a time.
TEST(RfcDateFromFtnTest, Dates) {
  int32_t now = DateToSeconds(2026, 12, 22, 18, 30, 15);
  const struct {
    const char* date;
    const char* expected;
  } cases[] = {
      {"07 Mar 99  23:05:01", "07 Mar 1999 23:05:01 +0100"},
      {"Mon 07 Mar 05 23:05", "Mon 07 Mar 2005 23:05 +0100"},
      {"  Tue, 07 Mar 1999\t10:00 ", "Tue, 07 Mar 1999 10:00 +0100"},
      {"07 Mar 1999 10:00 -0500", "07 Mar 1999 10:00 -0500"},
      {"", "22 Dec 2026 18:30:15 +0100"},
      {"garbage", "22 Dec 2026 18:30:15 +0100"},
      {"9:15", "22 Dec 2026 9:15 +0100"},
  };
  for (const auto& c : cases) EXPECT_EQ(RfcDateFromFtn(c.date, "+0100", now), c.expected) << c.date;
}

TEST(RfcDateFromFtnTest, WithoutAConfiguredZoneTheSystemsOffsetOfThatDayIsUsed) {
  // Central European time without the zone database: +0100 in winter,
  // +0200 in summer.
  testing::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  int32_t now = DateToSeconds(2026, 12, 22, 18, 30, 15);
  EXPECT_EQ(RfcDateFromFtn("07 Mar 99  23:05:01", "", now), "07 Mar 1999 23:05:01 +0100");
  EXPECT_EQ(RfcDateFromFtn("07 Jul 99  23:05:01", "", now), "07 Jul 1999 23:05:01 +0200");
  EXPECT_EQ(RfcDateFromFtn("", "", now), "22 Dec 2026 18:30:15 +0100");
}

}  // namespace
}  // namespace zk

/*
 * Runs the netmail scan over message files that each test builds byte by byte, then checks what
 * the router was handed, what is left on disk and what was logged. Stored produces the file
 * contents and ScanSetup::Put places them in the netmail directory. ScanNetmail then calls back
 * through the hooks ScanSetup installed, which record each message and return a preset answer.
 * Files and hooks must be in place before the scan, since the checks compare the state after it.
 * Two tests swap the recording hook for real delivery code, and the recipient and attachment
 * helpers are also called directly.
 */
#include "gateway/sources/netmail_scan.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <system_error>

#include "common/fatal.h"
#include "common/files.h"
#include "gateway/message/kludges.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/writers/uucp_jobs.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::WriteBytes;
using testing::WriteText;

// A stored message built from the header layout: from-name at 0, to-name
// at 36, subject at 72, date at 144, destination node 166, origin node
// 168, origin net 172, destination net 174, attribute 186; the text after
// the 190 bytes.
struct Stored {
  // With these defaults a message is one the scan takes: 250/1 is the gateway's own node, and the
  // recipient field already holds an Internet address. A test changes just the field it is about.
  std::string from = "John Doe";
  std::string to = "bob@far.example";
  std::string subject = "Hello";
  uint16_t orig_net = 250, orig_node = 1, dest_net = 250, dest_node = 1;
  uint16_t attribute = 0x0101;  // Private, Local
  std::string text = "Hi Bob.\r";

  // The header is a fixed 190 bytes and the text follows directly, so the file size is 190 plus
  // the text length. Each call builds the bytes anew from the fields, which lets a test also use
  // it as the expected content after a scan.
  std::vector<uint8_t> Bytes() const {
    ByteFixture f(190 + text.size());
    f.Raw(0, from).Raw(36, to).Raw(72, subject).Raw(144, "22 Dec 26  18:00:00");
    f.U16(166, dest_node).U16(168, orig_node).U16(172, orig_net).U16(174, dest_net);
    f.U16(186, attribute).Raw(190, text);
    return f.bytes();
  }
};

// What the router was handed.
struct Routed {
  // True when the message came through the distribute hook, the way for mail with carbon copies,
  // and false for the plain route hook.
  bool distributed;
  std::string from_name, from_address, to_name, to_address, subject, body, attachments;
  std::vector<std::string> cc;
};

// The scan over a MailTestSetup, with a router that records what it gets
// and answers `route_result`; a message it finishes went out with its
// attached files.
class ScanSetup {
 public:
  // The hooks capture this, and the context points into the object's own members, so a ScanSetup
  // must stay where it was built and outlive every scan that uses its context.
  ScanSetup() {
    context.config = &s.config();
    context.downlinks = s.downlinks.get();
    context.message = &s.message();
    context.log = s.context.log;
    context.check_abort = [this] { return aborted; };
    context.set_pending_bundle = [this](int d, std::string_view name) {
      s.output(d).name = std::string(name);
    };
    context.mailer_rescan_needed = &rescan;
    context.route = [this](GatewayMessage& m) { return Record(m, false); };
    // The undelivered recipients are reported apart from the result: a test can have the message
    // finished (true) and still name recipients that must be tried again.
    context.distribute = [this](GatewayMessage& m, std::vector<std::string>* undelivered) {
      undelivered->insert(undelivered->end(), not_served.begin(), not_served.end());
      return Record(m, true);
    };
    // Only the list is recorded and no file is removed, so tests can still read an attached file
    // after its release.
    context.release_attach_files = [this](std::string_view list) { released.emplace_back(list); };
  }
  std::string Put(const std::string& name, const Stored& m) {
    std::string path = s.dir.File("netmail/" + name);
    WriteBytes(path, m.Bytes());
    return path;
  }

  testing::MailTestSetup s;
  NetmailScanContext context;
  bool route_result = true;
  std::vector<std::string> not_served;  // what the distribution reports undelivered
  bool aborted = false;
  bool rescan = false;
  std::vector<Routed> routed;
  std::vector<std::string> released;

 private:
  // Copies the fields into strings of its own, because the scan works with one message object and
  // its contents change with the next message.
  bool Record(GatewayMessage& m, bool distributed) {
    Routed r{distributed,
             m.from_name.str(),
             m.from_address.str(),
             m.to_name.str(),
             m.to_address.str(),
             m.subject.str(),
             std::string(m.body_buffer.view()),
             m.attachments.str(),
             {}};
    // Unused slots of the recipient list are empty and are skipped, so that cc holds just the real
    // recipients and compares directly with an expected list.
    for (const auto& cc : m.cc_recipients) {
      if (!cc.empty()) r.cc.push_back(cc.str());
    }
    routed.push_back(r);
    // Stands in for a writer that sent the files on. With route_result false the flag is not set
    // here, so a failed routing gives the scan no reason to release attachments.
    if (route_result && !m.attachments.empty()) m.attachments_sent = true;
    return route_result;
  }
};

class NetmailScanTest : public ::testing::Test {
 protected:
  ScanSetup t_;
  // A shorthand for the setup inside t_. It must be declared after t_, since members are
  // initialized in declaration order.
  testing::MailTestSetup& s_ = t_.s;
};

// The plain path from file to router. The origin 250/1 is the gateway itself, so "John Doe"
// becomes john.doe at the gateway's domain. The address in the recipient field moves to to_address
// and leaves to_name empty.
TEST_F(NetmailScanTest, GatewayMailIsRoutedAndDeleted) {
  std::string path = t_.Put("5.msg", Stored{});
  ScanNetmail(t_.context);
  ASSERT_EQ(t_.routed.size(), 1u);
  const Routed& r = t_.routed[0];
  EXPECT_FALSE(r.distributed);
  EXPECT_EQ(r.from_name, "John Doe");
  EXPECT_EQ(r.from_address, "john.doe@gateway.example");
  EXPECT_EQ(r.to_address, "bob@far.example");
  EXPECT_EQ(r.to_name, "");
  EXPECT_EQ(r.subject, "Hello");
  EXPECT_EQ(r.body, "Hi Bob.\r");
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(t_.rescan);
  std::string log = s_.Log();
  EXPECT_NE(log.find("& [Scan] FidoStart\r\n- [Scan] 1 msgs in the netmail directory\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("& [Scan] FidoComplete"), std::string::npos);
}

// Node 10 belongs to a downlink, so the sender gets that downlink's domain instead of the
// gateway's. The file names also mix the case of the extension, and both are found.
TEST_F(NetmailScanTest, SenderAtADownlinkAndMessageOrder) {
  Stored m;
  m.orig_node = 10;  // downlink nina
  m.from = "Ann Other";
  t_.Put("12.MSG", m);
  m.subject = "second";
  t_.Put("3.msg", m);
  ScanNetmail(t_.context);
  ASSERT_EQ(t_.routed.size(), 2u);
  EXPECT_EQ(t_.routed[0].subject, "second");  // 3 before 12
  EXPECT_EQ(t_.routed[1].from_address, "ann.other@nina.example");
}

// Marking sets the Sent bit: 0x0101 | 0x0008 = 0x0109. The second scan finds the bit and passes
// the message over, so there is one routing after two scans.
TEST_F(NetmailScanTest, KeptSentMessageIsNotRoutedAgain) {
  s_.config().keep_sent_netmail = true;
  std::string path = t_.Put("5.MSG", Stored{});
  ScanNetmail(t_.context);
  ScanNetmail(t_.context);
  EXPECT_EQ(t_.routed.size(), 1u);
  std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 190u);
  EXPECT_EQ(GetU16LE(bytes, 186), 0x0109);
  EXPECT_TRUE(t_.rescan);
}

TEST_F(NetmailScanTest, MessagesThatStayUntouched) {
  // Each row changes one thing about an otherwise acceptable message. The kludge text is split
  // after "\x01" before FLAGS because F is a hex digit and would be read as part of the escape.
  const struct {
    const char* row;
    const char* name;
    Stored message;
    bool netmail_switch;
    bool truncate;
    bool route_result;
    size_t routings;
  } cases[] = {
      {"not for the gateway", "1.msg", {.dest_node = 7}, true, false, true, 0},
      // "50/1" occurs in "2:250/1": read, but 2:50/1 is not the gateway.
      {"net/node only inside the gateway address", "8.msg", {.dest_net = 50}, true, false, true, 0},
      {"sent already", "2.msg", {.attribute = 0x0109}, true, false, true, 0},
      {"locked",
       "3.msg",
       {.text = "\x01"
                "FLAGS LOK\rHi\r"},
       true,
       false,
       true,
       0},
      {"written by the gateway", "4.msg", {.text = "\x01PID: ZK 1.02\rHi\r"}, true, false, true, 0},
      {"netmail switch off", "5.msg", {}, false, false, true, 0},
      {"short header", "6.msg", {}, true, true, true, 0},
      {"no number in the name", "abc.msg", {}, true, false, true, 0},
      {"routing fails", "7.msg", {}, true, false, false, 1},
  };
  for (const auto& c : cases) {
    // A fresh setup for each row keeps files, log and recorded routings of one case out of the
    // next.
    ScanSetup t;
    std::string path = t.s.dir.File(std::string("netmail/") + c.name);
    std::vector<uint8_t> bytes = c.message.Bytes();
    // 150 bytes end inside the 190-byte header, before the node numbers at 166 and the attribute
    // at 186.
    if (c.truncate) bytes.resize(150);
    WriteBytes(path, bytes);
    t.context.netmail_switch = c.netmail_switch;
    t.route_result = c.route_result;
    ScanNetmail(t.context);
    // Comparing the whole file shows more than that it still exists: a changed attribute word
    // would fail here too. The failed routing reaches the router once and must still leave the
    // file as it was.
    EXPECT_EQ(ReadBytes(path), bytes) << c.row;
    EXPECT_EQ(t.routed.size(), c.routings) << c.row;
    EXPECT_FALSE(t.rescan) << c.row;
  }
}

TEST_F(NetmailScanTest, AbortLeavesTheRest) {
  std::string path = t_.Put("5.msg", Stored{});
  t_.aborted = true;
  ScanNetmail(t_.context);
  EXPECT_TRUE(t_.routed.empty());
  EXPECT_TRUE(PathExists(path));
}

// The parts of a split netmail for the gateway go as one message; when a
// later part is gone by the time the first is gated, the first goes alone.
TEST(NetmailScanSplitTest, SplitNetmailIsJoinedOrGatedAlone) {
  for (bool vanishes : {false, true}) {
    ScanSetup t;
    auto part = [](int p) {
      Stored m;
      // The kludge ends in part and total, here 01/02 and 02/02. Both parts carry the same date,
      // origin and number, which marks them as one set.
      m.text = "\x01SPLIT: 22 Dec 26 18:00:00 @250/1      4711  0" + std::to_string(p) +
               "/02 +++++++++++\rPart " + std::to_string(p) + ".\r";
      return m;
    };
    std::string first = t.Put("1.msg", part(1));
    std::string second = t.Put("2.msg", part(2));
    if (vanishes) {
      // The abort check is used as a hook into the running scan: it removes part 2 after the
      // directory was read but before part 1 is gated. Further calls do no harm, as removing a
      // path that is gone just returns false.
      t.context.check_abort = [&] {
        std::filesystem::remove(second);
        return false;
      };
    }
    ScanNetmail(t.context);
    ASSERT_EQ(t.routed.size(), 1u) << vanishes;
    const std::string& body = t.routed[0].body;
    EXPECT_NE(body.find("Part 1."), std::string::npos) << body;
    EXPECT_EQ(body.find("Part 2.") != std::string::npos, !vanishes) << body;
    EXPECT_FALSE(PathExists(first));
    // Part 2 is gone in both cases, but for different reasons: the scan deletes it after joining,
    // or the hook above did. Only in the joined case does this check the scan.
    EXPECT_FALSE(PathExists(second));
    std::string log = t.s.Log();
    EXPECT_EQ(log.find("cannot be read, it is gated alone") != std::string::npos, vanishes) << log;
  }
}

// More messages than one run takes: each run takes the lowest numbers (not
// the first names: "10.msg" sorts before "9.msg"), in number order, and a
// split set with a part beyond the first run's share waits for the run
// that sees it whole.
TEST_F(NetmailScanTest, EachRunTakesTheLowestNumbersFirst) {
  // Two more than a run takes. With the limit at 5000 the files are 1 to 5002, and the split set
  // sits at the two ends, so the first run sees part 1 without its part 2.
  const int kLast = kMaxNetmailNumbers + 2;
  auto part = [](int p) {
    Stored m;
    m.subject = "split";
    m.text = "\x01SPLIT: 22 Dec 26 18:00:00 @250/1      4711  0" + std::to_string(p) +
             "/02 +++++++++++\rPart " + std::to_string(p) + ".\r";
    return m;
  };
  t_.Put("1.msg", part(1));
  t_.Put(std::to_string(kLast) + ".MSG", part(2));
  for (int n = 2; n < kLast; ++n) {
    Stored m;
    m.subject = std::to_string(n);
    // Odd numbers get ".msg" and even ones ".MSG", so the order must come from the number across
    // both spellings of the extension.
    t_.Put(std::to_string(n) + (n % 2 ? ".msg" : ".MSG"), m);
  }
  ScanNetmail(t_.context);
  // The first run takes numbers 1 to 5000 and holds back number 1, the lone split part. That
  // leaves 4999 routings, subjects "2" to "5000", with subject n at index n - 2.
  ASSERT_EQ(t_.routed.size(), static_cast<size_t>(kMaxNetmailNumbers - 1));
  for (int n = 2; n <= kMaxNetmailNumbers; ++n)
    ASSERT_EQ(t_.routed[static_cast<size_t>(n - 2)].subject, std::to_string(n));
  std::string log = s_.Log();
  EXPECT_NE(log.find("[Scan] " + std::to_string(kMaxNetmailNumbers) + " msgs"), std::string::npos);
  EXPECT_NE(log.find("1.msg is part 1 of a split netmail, kept"), std::string::npos) << log;

  t_.routed.clear();
  ScanNetmail(t_.context);
  // Numbers 1, 5001 and 5002 are left. Parts 1 and 2 are joined and go at the place of number 1,
  // then 5001 follows: three files, two routings.
  ASSERT_EQ(t_.routed.size(), 2u);
  EXPECT_EQ(t_.routed[0].subject, "split");
  EXPECT_NE(t_.routed[0].body.find("Part 2."), std::string::npos) << t_.routed[0].body;
  EXPECT_EQ(t_.routed[1].subject, std::to_string(kMaxNetmailNumbers + 1));
  EXPECT_TRUE(FindFiles(s_.dir.File("netmail/*.MSG")).empty());
}

// More messages than one batch of rmail jobs: whenever a message is
// routed, every message already gone has its job complete under ".CMD";
// at the end every message is gone and every job is there.  A job that
// cannot be made durable keeps every message of its batch, and no job of
// the batch reaches the transport.
TEST_F(NetmailScanTest, MessagesGoOnlyOnceTheirRmailJobsAreDurable) {
  // Six more than a full batch, so the scan has to finish one batch in mid-run and a partly filled
  // one at the end.
  const int kMessages = static_cast<int>(kUucpJobBatchJobs) + 6;
  const std::string spool = s_.dir.File("spool/uuhost/");
  auto count = [&](const std::string& dir, std::string_view suffix) {
    int n = 0;
    // With the error code a directory that does not exist counts as empty instead of throwing. The
    // spool is removed before each pass and is not there when the first message is routed.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().string().ends_with(suffix)) ++n;
    }
    return n;
  };
  for (bool lose_a_job : {false, true}) {
    SCOPED_TRACE(lose_a_job ? "a job lost" : "all jobs made");
    RemoveTree(spool);
    for (int i = 1; i <= kMessages; ++i) t_.Put(std::to_string(i) + ".msg", Stored{});
    int routed = 0;
    t_.context.route = [&](GatewayMessage& m) {
      // The messages missing from the directory are those already deleted. Checking at each
      // routing, not just at the end, catches a message deleted before its job was complete, the
      // moment at which a crash would lose mail.
      int gone = kMessages - count(s_.dir.File("netmail"), ".msg");
      EXPECT_LE(gone, count(spool, ".CMD")) << "message " << routed + 1;
      // Takes away a data file of the open batch while the second message is being routed, so the
      // batch can no longer be made durable.
      if (lose_a_job && routed == 1) DeleteFile(spool + "PM0001.DAT");
      ++routed;
      m.site_text = "uuhost";
      return SendMailByUucp(s_.config(), m);
    };
    // Starting the sequence from 0 in each pass makes the job file names predictable; the removal
    // of PM0001.DAT above depends on it.
    s_.config().job_sequence = 0;
    if (lose_a_job) {
      // The error leaves the scan as an exception. Messages routed before it are still on disk,
      // and neither command nor data files of their jobs remain, so a later run can send them
      // without duplicates.
      EXPECT_THROW(ScanNetmail(t_.context), RuntimeError);
      EXPECT_EQ(count(s_.dir.File("netmail"), ".msg"), kMessages);
      EXPECT_EQ(count(spool, ".CMD"), 0);
      EXPECT_EQ(count(spool, ".DAT"), 0);
      EXPECT_EQ(count(spool, ".CM$"), 0);
    } else {
      ScanNetmail(t_.context);
      EXPECT_EQ(routed, kMessages);
      EXPECT_EQ(count(s_.dir.File("netmail"), ".msg"), 0);
      EXPECT_EQ(count(spool, ".CMD"), kMessages);
      EXPECT_EQ(count(spool, ".CM$"), 0);
    }
  }
}

TEST_F(NetmailScanTest, CarbonCopiesGoToTheDistribution) {
  Stored m;
  m.text = "CC: Ann <ann@far.example>\rcc: carl@far.example\rThe text.\r";
  t_.Put("9.msg", m);
  ScanNetmail(t_.context);
  ASSERT_EQ(t_.routed.size(), 1u);
  const Routed& r = t_.routed[0];
  EXPECT_TRUE(r.distributed);
  EXPECT_EQ(r.cc, (std::vector<std::string>{"ann@far.example", "carl@far.example"}));
  EXPECT_EQ(r.body,
            "To: bob@far.example\rCc: Ann <ann@far.example>\rCc: carl@far.example\r"
            "The text.\r");
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
}

// With "UUCP" in the recipient field the address comes from the "TO:" line. That line is taken out
// of the body, and the "To:" line put in front holds the bare address, without the name Bob.
TEST_F(NetmailScanTest, ToLineNamesTheRecipientAndCcLinesFollowIt) {
  Stored m;
  m.to = "UUCP";
  m.text = "TO: Bob <bob@far.example>\rCC: ann@far.example\rtext\r";
  t_.Put("9.msg", m);
  ScanNetmail(t_.context);
  ASSERT_EQ(t_.routed.size(), 1u);
  const Routed& r = t_.routed[0];
  EXPECT_TRUE(r.distributed);
  EXPECT_EQ(r.to_address, "bob@far.example");
  EXPECT_EQ(r.cc, std::vector<std::string>{"ann@far.example"});
  EXPECT_EQ(r.body, "To: bob@far.example\rCc: ann@far.example\rtext\r");
}

TEST_F(NetmailScanTest, UndeliveredCarbonCopiesWaitForTheNextRun) {
  s_.config().attach_options = kGateNetmailAttaches;
  std::string attached = s_.dir.File("attach/r.txt");
  WriteText(attached, "report");
  Stored m;
  m.to = "UUCP";
  m.attribute = 0x0111;
  m.subject = attached;
  m.text =
      "\x01MSGID: 1:250/1 1234abcd\rTO: Bob <bob@far.example>\r\x01"
      "FLAGS KFS\rCC: ann@far.example\rCC: carl@far.example\rThe text.\r--- x\r";
  std::string path = t_.Put("9.msg", m);
  // Bob is served and both copies are not, so the message counts as finished for him alone.
  t_.not_served = {"ann@far.example", "carl@far.example"};
  ScanNetmail(t_.context);
  ASSERT_EQ(t_.routed.size(), 1u);
  ASSERT_TRUE(PathExists(path));
  EXPECT_TRUE(t_.released.empty());  // the attachment is still needed
  Stored expected = m;
  // The first undelivered recipient moves up to the "TO:" line and the other stays a "CC:" line,
  // while Bob is dropped so that he gets no second copy. The kludge lines are kept and now stand
  // together before the recipients.
  expected.text =
      "\x01MSGID: 1:250/1 1234abcd\r\x01"
      "FLAGS KFS\rTO: ann@far.example\rCC: carl@far.example\rThe text.\r--- x\r";
  std::vector<uint8_t> bytes = expected.Bytes();
  // The recipient field is the 36 bytes from 36 to 71. It is expected to be zero after the name,
  // so nothing of an older, longer name may remain.
  std::fill(bytes.begin() + 36, bytes.begin() + 72, 0);
  std::copy_n("UUCP", 4, bytes.begin() + 36);
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_NE(s_.Log().find("! [Scan] " + path + " kept for ann@far.example carl@far.example"),
            std::string::npos)
      << s_.Log();

  // The next run serves just those two, and then the message is done.
  t_.not_served.clear();
  ScanNetmail(t_.context);
  ASSERT_EQ(t_.routed.size(), 2u);
  const Routed& r = t_.routed[1];
  EXPECT_EQ(r.to_address, "ann@far.example");
  EXPECT_EQ(r.cc, std::vector<std::string>{"carl@far.example"});
  EXPECT_EQ(r.attachments, attached);
  EXPECT_EQ(r.body, "To: ann@far.example\rCc: carl@far.example\rThe text.\r--- x\r");
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(t_.released, std::vector<std::string>{attached});
}

TEST_F(NetmailScanTest, CollectCcRecipientsStopsAtTen) {
  GatewayMessage& m = s_.message();
  m.Clear();
  m.to_address = "main@far.example";
  std::string body = "TO: someone\r";
  // Eleven lines for ten slots: cc1 to cc10 fill indexes 0 to 9 and their lines become "Cc:". The
  // eleventh ends the scan and stays in the text as "CC:".
  for (int i = 1; i <= 11; ++i) body += "CC: cc" + std::to_string(i) + "@far.example\r";
  body += "text\r";
  m.body_buffer.Assign(body);
  ASSERT_TRUE(CollectCcRecipients(s_.config(), *s_.downlinks, m));
  EXPECT_EQ(m.cc_recipients[0].str(), "cc1@far.example");
  EXPECT_EQ(m.cc_recipients[9].str(), "cc10@far.example");
  std::string text(m.body_buffer.view());
  EXPECT_TRUE(text.starts_with("To: main@far.example\rTO: someone\rCc: cc1@far.example\r"));
  EXPECT_NE(text.find("Cc: cc10@far.example\rCC: cc11@far.example\rtext\r"), std::string::npos);

  // The message is not cleared between the calls, so the empty first slot shows that the function
  // resets the list itself. A "CC:" line after ordinary text is part of the text and is left
  // alone.
  m.body_buffer.Assign("Just text\rCC: late@far.example\r");
  EXPECT_FALSE(CollectCcRecipients(s_.config(), *s_.downlinks, m));
  EXPECT_TRUE(m.cc_recipients[0].empty());
  EXPECT_EQ(m.body_buffer.view(), "Just text\rCC: late@far.example\r");
}

TEST_F(NetmailScanTest, AnEmptyCcLineDoesNotEndTheList) {
  // The recipient list stops at its first empty entry, so an empty "CC:"
  // line must not leave one: the lines after it would be dropped unseen.
  GatewayMessage& m = s_.message();
  m.Clear();
  m.to_address = "main@far.example";
  m.body_buffer.Assign("CC: one@far.example\rCC:\rCC: two@far.example\rtext\r");
  ASSERT_TRUE(CollectCcRecipients(s_.config(), *s_.downlinks, m));
  EXPECT_EQ(m.cc_recipients[0].str(), "one@far.example");
  EXPECT_EQ(m.cc_recipients[1].str(), "two@far.example");
  EXPECT_TRUE(m.cc_recipients[2].empty());
}

TEST_F(NetmailScanTest, ArcmailAttachNamesThePendingBundle) {
  std::string bundle = s_.dir.File("outbound/0A1B2C3D.mo0");
  WriteText(bundle, "PK");
  Stored m;
  m.from = "ARCmail";
  m.to = "Nina Node";
  m.subject = bundle;
  m.dest_node = 10;
  // 0x0191 is Private and Local (0x0101) with File Attached (0x0010) and Kill/Sent (0x0080). The
  // recipient is told by the node number: 250/10 is downlink 1, whose output slot is checked
  // below.
  m.attribute = 0x0191;
  m.text = "";
  std::string path = t_.Put("3.msg", m);
  ScanNetmail(t_.context);
  EXPECT_TRUE(t_.routed.empty());
  // The bundle was created as ".mo0" but its name is recorded in upper case and without the
  // directory. The message itself stays as it was, for it belongs to the mailer and not to the
  // gateway.
  EXPECT_EQ(s_.output(1).name, "0A1B2C3D.MO0");
  EXPECT_NE(s_.Log().find("& [Scan] 0A1B2C3D.MO0 for 2:250/10\r\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(path), m.Bytes());

  // One byte above the limit: a new bundle is started.
  // At the limit it is still pending; one byte above it a new bundle is
  // started.
  for (int32_t size : {kMaxPendingBundle, kMaxPendingBundle + 1}) {
    ScanSetup t;
    std::string big = t.s.dir.File("outbound/0A1B2C3D.MO1");
    WriteText(big, "");
    // Sets the length without writing the data, which is enough because the limit is on the file
    // size. The sizes tried are 2000000 and 2000001 bytes.
    ASSERT_EQ(truncate(big.c_str(), size), 0);
    m.subject = big;
    t.Put("3.msg", m);
    ScanNetmail(t.context);
    bool max = size > kMaxPendingBundle;
    EXPECT_EQ(t.s.output(1).name, max ? "" : "0A1B2C3D.MO1") << size;
    EXPECT_EQ(t.s.Log().find("& [Scan] 0A1B2C3D.MO1 for 2:250/10 (Max)") != std::string::npos, max)
        << size;
  }
}

TEST_F(NetmailScanTest, AttachedFilesOnlyFromTheAttachDirectories) {
  s_.config().attach_options = kGateNetmailAttaches;
  // Short names: the subject field holds 71 characters.
  std::string inside = s_.dir.File("attach/r.txt");
  WriteText(inside, "quarterly report");
  MakePath(s_.dir.File("e"));
  std::string secret = s_.dir.File("e/s");
  WriteText(secret, "do not send");
  std::string link = s_.dir.File("inbound/l");
  // The link lies in the inbound directory, which is allowed, but points to a file outside it. It
  // is refused only because links are resolved before the entry is judged.
  ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
  Stored m;
  m.attribute = 0x0111;
  m.subject = inside + " " + link;
  m.text =
      "\x01"
      "FLAGS KFS\rSee attached.\r";
  t_.Put("4.msg", m);
  // The same file by a path that climbs out of the attach directory.
  std::string climbing = s_.dir.File("attach/../e/s");
  m.subject = climbing;
  t_.Put("5.msg", m);
  ScanNetmail(t_.context);
  ASSERT_EQ(t_.routed.size(), 2u);
  // Entries are judged one by one: the good file stays in the list and the link beside it is
  // dropped. The subject held the paths, so the router gets "File" in its place.
  EXPECT_EQ(t_.routed[0].attachments, inside);
  EXPECT_EQ(t_.routed[0].subject, "File");
  EXPECT_EQ(t_.routed[1].attachments, "");
  // KFS: only the gated list is released.
  EXPECT_EQ(t_.released, std::vector<std::string>{inside});
  std::string log = s_.Log();
  EXPECT_NE(log.find("! [Scan] Attached file refused, not in an attach directory: " + link),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("refused, not in an attach directory: " + climbing), std::string::npos);
}

TEST_F(NetmailScanTest, KfsKeepsTheFilesThatWereNotSent) {
  // The real router, the message for a downlink by netmail: its files are
  // copied into an attach directory, or the message waits.
  s_.config().attach_options = kGateNetmailAttaches;
  // The real router replaces the recorder here, because the test is about when attachments_sent
  // gets set and the recorder sets it by itself.
  t_.context.route = [this](GatewayMessage& m) {
    return RouteMail(s_.context, m, Origin::kFtn, {.check_lists = true});
  };
  std::string attached = s_.dir.File("attach/r.txt");
  WriteText(attached, std::string(4096, 'r'));
  Stored m;
  m.to = "ann@nina.example";
  m.attribute = 0x0111;
  m.subject = attached;
  m.text =
      "\x01"
      "FLAGS KFS\rSee attached.\r";

  // No attach directory: the message stays, and so does the file.
  s_.context.ftn.new_attach_dir = [] { return std::string(); };
  std::string path = t_.Put("4.msg", m);
  ScanNetmail(t_.context);
  EXPECT_TRUE(PathExists(path));
  EXPECT_TRUE(t_.released.empty());
  EXPECT_NE(s_.Log().find("! [Post] Fido; File attach directory could not be created"),
            std::string::npos);

  // A full disk (no file may grow past 1 KB) while the file is copied.
  s_.context.ftn.new_attach_dir = [this] {
    MakePath(s_.dir.File("attach/ZK_1"));
    return s_.dir.File("attach/ZK_1/");
  };
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 1024;
  // Writing past the limit raises SIGXFSZ, which would end the process by default. Ignored, the
  // write fails with an error instead, as it would on a full disk.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ScanNetmail(t_.context);
  // The limit holds for the whole process, so it is put back before the checks, and before the
  // signal handler, so that no write can meet the limit with the default action restored. Only the
  // soft limit was lowered, which is why it can be raised again.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(PathExists(path));
  EXPECT_TRUE(t_.released.empty());
  // The 4096-byte file cannot fit in 1024 bytes, and the partial copy must not remain, or it could
  // pass for the real file.
  EXPECT_FALSE(PathExists(s_.dir.File("attach/ZK_1/r.txt")));
  EXPECT_TRUE(s_.Files("netmail/*.msg").size() == 1u) << "only the kept message";
  EXPECT_NE(s_.Log().find("! [Post] Fido; " + attached + " could not be copied"), std::string::npos)
      << s_.Log();

  // A Kill function finishes the message; the files were not sent.
  s_.AddFunction("ann@nina.example", kFunctionKill);
  ScanNetmail(t_.context);
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(t_.released.empty());
  EXPECT_NE(s_.Log().find("- [Scan] Attached files not sent, kept: " + attached),
            std::string::npos);
  // Emptying the function table lets the same message reach the downlink this time. It is stored
  // again below because the Kill run deleted it.
  s_.functions->count = 0;

  // Sent, they are released.
  t_.Put("4.msg", m);
  ScanNetmail(t_.context);
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(t_.released, std::vector<std::string>{attached});
  EXPECT_EQ(ReadText(s_.dir.File("attach/ZK_1/r.txt")), std::string(4096, 'r'));
}

// The attach option is left at its default here. The subject is then plain text and passes through
// unchanged, and KFS releases nothing because the message has no attachment list.
TEST_F(NetmailScanTest, AttachmentsNeedTheAttachOption) {
  WriteText(s_.dir.File("attach/r.txt"), "x");
  Stored m;
  m.attribute = 0x0111;
  m.subject = s_.dir.File("attach/r.txt");
  m.text =
      "\x01"
      "FLAGS KFS\rSee attached.\r";
  t_.Put("4.msg", m);
  ScanNetmail(t_.context);
  ASSERT_EQ(t_.routed.size(), 1u);
  EXPECT_EQ(t_.routed[0].attachments, "");
  EXPECT_EQ(t_.routed[0].subject, s_.dir.File("attach/r.txt"));
  EXPECT_TRUE(t_.released.empty());
}

TEST_F(NetmailScanTest, GateAttachmentList) {
  WriteText(s_.dir.File("netmail/a.txt"), "a");
  WriteText(s_.dir.File("netmail/1.msg"), "someone's mail");
  WriteText(s_.dir.File("attach/b.txt"), "b");
  // An entry is judged by the directory it resolves into, so a missing file in an allowed
  // directory passes while a missing directory does not. The last row asks for 1.MSG where the
  // file is 1.msg: stored mail is refused whatever the case of its extension.
  const struct {
    const char* row;
    std::string list;
    std::string expected;
  } cases[] = {
      {"inside the netmail and attach directories",
       s_.dir.File("netmail/a.txt") + " " + s_.dir.File("attach/*.*"),
       s_.dir.File("netmail/a.txt") + " " + s_.dir.File("attach/*.*")},
      {"relative path", "attach/b.txt", ""},
      {"absolute elsewhere", "/etc/passwd", ""},
      {"the gateway directory itself", s_.dir.File("TEST.LOG"), ""},
      {"a missing file inside is harmless", s_.dir.File("attach/none.txt"),
       s_.dir.File("attach/none.txt")},
      {"a missing directory", s_.dir.File("nowhere/x.txt"), ""},
      {"wildcards outside the attach directory", s_.dir.File("netmail/*.txt"), ""},
      {"wildcards in the attach directory", s_.dir.File("attach/*.txt"),
       s_.dir.File("attach/*.txt")},
      {"another stored message", s_.dir.File("netmail/1.MSG"), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GateAttachmentList(s_.config(), s_.context.log, c.list), c.expected) << c.row;
}

}  // namespace
}  // namespace zk

// End-to-end runs of the built zk on outbound mail: stored netmail that
// local users write to the gateway leaves as rmail jobs for the UUCP host,
// reaches a downlink, is answered or handled by a function; nothing that
// was not delivered is removed.  RFC 822 output is read back with
// Python's email package.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/config.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/functions.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// Prints what a mail reader sees in an RFC 822 file, one item a line.
constexpr char kReader[] = R"PY(
import email, sys
from email import policy, utils
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print('UNIXFROM', m.get_unixfrom() is not None)
print('FROM', m['From'].addresses[0].addr_spec)
print('TO', ','.join(a.addr_spec for a in m['To'].addresses))
print('SUBJECT', m['Subject'])
print('DATE', utils.parsedate_to_datetime(m['Date']).isoformat())
print('MSGID', m['Message-ID'])
print('DEFECTS', len(m.defects))
if m.is_multipart():
    for part in m.iter_parts():
        name = part.get_filename()
        data = part.get_content()
        print('PART', part.get_content_type(), name, repr(data))
else:
    print('BODY', repr(m.get_content()))
)PY";

// A stored message built from the header layout: from-name at 0, to-name
// at 36, subject at 72, date at 144, destination node 166, origin node
// 168, origin net 172, destination net 174, attribute 186, text at 190.
struct Stored {
  // The layout leaves 36 bytes each for from and to and 72 for the subject (72 up to 144). Longer
  // values run into the next field, so a test that puts file paths in the subject depends on a
  // short directory name.
  std::string from = "John Doe";
  std::string to = "bob@far.example";
  std::string subject = "Hello Bob";
  // Both nodes are in net 250, see Bytes(). Node 1 is the gateway itself, so by default a message
  // comes from a local user and is addressed to the gateway; the address in to names the real
  // recipient.
  uint16_t orig_node = 1, dest_node = 1;
  uint16_t attribute = 0x0101;  // Private, Local
  std::string text = "Hi Bob,\rsee you.\r";

  // The buffer is exactly as long as the header and the text: the default text has 17 characters,
  // which gives 190 + 17 = 207 bytes. The result depends on nothing but the fields, so a test can
  // call it again to check that a file on disk is unchanged.
  std::vector<uint8_t> Bytes() const {
    ByteFixture f(190 + text.size());
    f.Raw(0, from).Raw(36, to).Raw(72, subject).Raw(144, "22 Dec 26  18:00:00");
    f.U16(166, dest_node).U16(168, orig_node).U16(172, 250).U16(174, 250);
    f.U16(186, attribute).Raw(190, text);
    return f.bytes();
  }
};

// Each test works in a gateway directory of its own and talks to the program through files alone:
// it edits the configuration, puts a message into netmail, runs zk and then looks at netmail, the
// spool directories and the log. The changes have to be on disk before RunZk(), as the program is
// a separate process and sees nothing of the objects held here.
class OutboundMailTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on the sample
  // gateway, the installed program and the reader script being in place.
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    WriteText(Path("reader.py"), kReader);
  }

  // Takes the change as a callable, so that a test states just the settings it differs in and the
  // rest of the sample stays. A failed assertion leaves this helper only, but marks the test as
  // failed.
  template <typename F>
  void EditConfig(F change) {
    ASSERT_TRUE(testing::EditGatewayConfig(dir_.path(), change));
  }
  template <typename F>
  void EditDownlinks(F change) {
    // LoadDownlinks and SaveDownlinks take no path, so the table is found through the current
    // directory. The load comes first because the save writes the whole table, including the
    // downlinks that change does not touch.
    testing::ScopedChdir cd(dir_.path());
    DownlinkTable t;
    LoadDownlinks(&t);
    change(t);
    SaveDownlinks(t);
  }
  // Replaces the functions by one.
  void OneFunction(const std::string& trigger, uint8_t type, const std::string& argument,
                   uint8_t options = 0) {
    testing::ScopedChdir cd(dir_.path());
    FunctionTable t;
    t.count = 1;
    t.records[0].trigger = trigger;
    t.records[0].function_type = type;
    t.records[0].argument = argument;
    t.records[0].options = options;
    t.records[0].qualification = kQualifyAll;
    SaveFunctions(t);
  }

  // Returns the full path because zk stores its own replies and copies in the same directory;
  // comparing with this path is how a test tells the original from a new message. The name needs
  // the ending .msg to be counted by Netmail().
  std::string Put(const std::string& name, const Stored& m) {
    std::string path = Path("netmail/" + name);
    WriteBytes(path, m.Bytes());
    return path;
  }
  int RunZk() { return RunCommand({Path("zk")}, "/").exit_code; }

  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  // Counts a job by its data file. The command file with the rmail line has the same base name and
  // the ending XQT.
  std::vector<std::string> Jobs(const std::string& site) const {
    return FindFiles(Path("spool/" + site + "/PM*.DAT"));
  }
  std::vector<std::string> Netmail() const { return FindFiles(Path("netmail/*.msg")); }
  // Runs the reader script on one job and returns its lines. A mail that Python cannot parse fails
  // the test through the exit code, with the script's output shown.
  std::string Read(const std::string& rfc_file) {
    testing::CommandResult r = RunCommand({"python3", Path("reader.py"), rfc_file});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
  }
  // Reads a header field up to its first zero byte, so it fits the name and subject fields but not
  // the numbers, which are read with GetU16LE. The offset must lie inside the message, as no
  // length is checked.
  static std::string Field(const std::vector<uint8_t>& msg, size_t offset) {
    return std::string(reinterpret_cast<const char*>(msg.data()) + offset);
  }

  TempDir dir_;
};

TEST_F(OutboundMailTest, NetmailToTheGatewayLeavesAsAnRmailJob) {
  std::string path = Put("1.msg", Stored{});
  // No zone is configured: the Date: line takes the system's offset.
  testing::ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_EQ(RunZk(), 0) << Log();
  std::vector<std::string> jobs = Jobs("uuhost");
  ASSERT_EQ(jobs.size(), 1u) << Log();
  std::string out = Read(jobs[0]);
  // The digits of the Message-ID are not known in advance. The pattern checks their form, and the
  // matched line is then put into the expected output, so everything else can be compared exactly.
  std::smatch id;
  ASSERT_TRUE(std::regex_search(out, id,
                                std::regex("MSGID <[0-9]{10}[0-9a-f]{8}@zelkora\\.example\\.org>")))
      << out;
  // The user name becomes john.doe, and 18:00 gets +01:00 because the zone set above is one hour
  // ahead of UTC in December. Each CR of the stored text becomes a newline, and one more newline
  // follows at the end. The backslashes are doubled since the reader prints the body with repr().
  EXPECT_EQ(out,
            "UNIXFROM True\n"
            "FROM john.doe@zelkora.example.org\n"
            "TO bob@far.example\n"
            "SUBJECT Hello Bob\n"
            "DATE 2026-12-22T18:00:00+01:00\n" +
                id.str() +
                "\n"
                "DEFECTS 0\n"
                "BODY 'Hi Bob,\\nsee you.\\n\\n'\n");
  // Cutting the three letters DAT leaves the base name with its dot, to which XQT is added.
  std::string base = jobs[0].substr(0, jobs[0].size() - 3);
  EXPECT_NE(ReadText(base + "XQT").find("\nC rmail bob@far.example"), std::string::npos);
  EXPECT_FALSE(PathExists(path));
  // 17b is the length of the stored text: 8 characters for the first line and 9 for the second,
  // each with its CR.
  EXPECT_NE(Log().find("* [Post] john.doe@zelkora.example.org \xAF bob@far.example (17b)"),
            std::string::npos)
      << Log();
  // The configuration is loaded again from disk, because the counters matter only if the run has
  // saved them.
  testing::ScopedChdir cd(dir_.path());
  GatewayConfig c;
  ASSERT_TRUE(LoadConfig(&c, true));
  EXPECT_GT(c.job_sequence, 0);
  EXPECT_EQ(c.traffic(kCategoryHost).mail.count_out, 1);
}

// The program runs twice on purpose: with the message still in netmail, only its Sent bit (0x0008)
// shows that it has gone out. The attribute 0x0101 becomes 0x0109.
TEST_F(OutboundMailTest, KeptSentNetmailIsNotSentTwice) {
  EditConfig([](GatewayConfig& c) { c.keep_sent_netmail = true; });
  std::string path = Put("7.msg", Stored{});
  ASSERT_EQ(RunZk(), 0);
  ASSERT_EQ(RunZk(), 0);
  EXPECT_EQ(Jobs("uuhost").size(), 1u);
  ASSERT_TRUE(PathExists(path));
  EXPECT_EQ(GetU16LE(ReadBytes(path), 186), 0x0109);
}

TEST_F(OutboundMailTest, CarbonCopiesGiveOneJobEach) {
  Stored m;
  // Two CC lines and the addressee in the header make three recipients. The CC lines must open the
  // text.
  m.text = "CC: Ann <ann@far.example>\rCC: carl@other.example\rFor all of you.\r";
  Put("2.msg", m);
  ASSERT_EQ(RunZk(), 0);
  std::vector<std::string> jobs = Jobs("uuhost");
  ASSERT_EQ(jobs.size(), 3u);
  std::string recipients;
  for (const std::string& j : jobs) {
    std::string out = Read(j);
    recipients +=
        out.substr(out.find("TO ") + 3, out.find('\n', out.find("TO ")) - out.find("TO ") - 3) +
        " ";
    // Every copy shows the complete list of recipients in its body, while the TO header checked
    // below names just the one it is for.
    EXPECT_NE(out.find("BODY 'To: bob@far.example\\nCc: Ann <ann@far.example>\\nCc: "
                       "carl@other.example\\nFor all of you.\\n\\n'"),
              std::string::npos)
        << out;
  }
  // The order counts too: the addressee first, then the copies in the order of their CC lines.
  EXPECT_EQ(recipients, "bob@far.example ann@far.example carl@other.example ");
  EXPECT_TRUE(Netmail().empty());
}

TEST_F(OutboundMailTest, AttachedFileGivesAMimeJobAndIsRemovedWithKfs) {
  EditConfig([](GatewayConfig& c) { c.attach_options = kGateNetmailAttaches; });
  std::string file = Path("attach/r.txt");
  WriteText(file, "quarterly report\n");
  std::string outside = Path("secret.txt");
  WriteText(outside, "private");
  Stored m;
  // 0x0111 is Private and Local with the file-attach bit 0x0010, which makes the subject a list of
  // files instead of a title.
  m.attribute = 0x0111;
  // One file lies in the attach directory and the other directly in the gateway directory, so a
  // single message covers both the accepted and the refused case.
  m.subject = file + " " + outside;
  // KFS asks for the file to be deleted once sent. The literal is split after \x01 because the F
  // of FLAGS is a hex digit and would otherwise become part of the escape.
  m.text =
      "\x01"
      "FLAGS KFS\rSee the file.\r";
  Put("3.msg", m);
  ASSERT_EQ(RunZk(), 0);
  std::vector<std::string> jobs = Jobs("uuhost");
  ASSERT_EQ(jobs.size(), 1u) << Log();
  std::string out = Read(jobs[0]);
  // The stored subject held paths of the local disk, so the mail carries a neutral subject
  // instead.
  EXPECT_NE(out.find("SUBJECT File\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PART text/plain None 'See the file.\\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PART application/octet-stream r.txt b'quarterly report\\n'"),
            std::string::npos)
      << out;
  // The refused file must not leak into any part of the mail, and KFS must not delete it either.
  EXPECT_EQ(out.find("private"), std::string::npos);
  EXPECT_FALSE(PathExists(file));
  EXPECT_EQ(ReadText(outside), "private");
  EXPECT_NE(Log().find("! [Scan] Attached file refused, not in an attach directory: " + outside),
            std::string::npos)
      << Log();
}

TEST_F(OutboundMailTest, AttachedFileStaysWithItsMessageWhenItCannotBeSent) {
  // A file where the attach directory should be: the copies for the
  // downlink's file-attach messages cannot be made.
  EditConfig([](GatewayConfig& c) { c.attach_options = kGateNetmailAttaches; });
  // Without compression the downlink gets plain netmail, the path that needs a copy of the
  // attached file. With compression a bundle would be made.
  EditDownlinks([](DownlinkTable& t) { t[1].compression = kCompressNone; });
  RemoveTree(Path("attach"));
  WriteText(Path("attach"), "");
  std::string file = Path("netmail/r.txt");
  WriteText(file, "quarterly report\n");
  Stored m;
  m.to = "ann@nina.example.org";
  m.attribute = 0x0111;
  m.subject = file;
  m.text =
      "\x01"
      "FLAGS KFS\rSee the file.\r";
  std::string path = Put("3.msg", m);
  // A failed delivery is not a failed run: the exit code stays 0 and the failure shows only in the
  // log and in what is left on disk.
  ASSERT_EQ(RunZk(), 0) << Log();
  EXPECT_TRUE(PathExists(path));
  // KFS must not take effect here, since the file has not been sent and this is the only copy.
  EXPECT_EQ(ReadText(file), "quarterly report\n");
  // Besides the original there is no other message, so the failed attempt has left no partial
  // netmail for the downlink.
  EXPECT_EQ(Netmail(), std::vector<std::string>{path});
  EXPECT_NE(Log().find("! [Post] Fido; File attach directory could not be created"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("! [Post] Delivery failed, message kept"), std::string::npos);
}

TEST_F(OutboundMailTest, DownlinkDomainGoesToTheDownlinkByNetmail) {
  EditDownlinks([](DownlinkTable& t) { t[1].compression = kCompressNone; });
  std::string path = Put("4.msg", Stored{.to = "ann@nina.example.org"});
  ASSERT_EQ(RunZk(), 0);
  EXPECT_FALSE(PathExists(path));
  // The original is gone, so the one message found here is the new one written for the downlink.
  std::vector<std::string> stored = Netmail();
  ASSERT_EQ(stored.size(), 1u);
  std::vector<uint8_t> msg = ReadBytes(stored[0]);
  EXPECT_EQ(Field(msg, 0), "john.doe@zelkora.example.org");
  // The downlink's own domain is dropped and only the user part is left as the name, while the
  // sender keeps the full Internet address so that a reply can find its way back.
  EXPECT_EQ(Field(msg, 36), "ann");
  // Offset 166 is the destination node; 10 is the downlink's node, where the stored message had 1,
  // the gateway.
  EXPECT_EQ(GetU16LE(msg, 166), 10);
  EXPECT_TRUE(Jobs("uuhost").empty());
}

TEST_F(OutboundMailTest, UucpDownlinkGetsAJobInItsSpool) {
  Put("4.msg", Stored{.to = "uli@uusite.example.com"});
  ASSERT_EQ(RunZk(), 0);
  std::vector<std::string> jobs = Jobs("uusite");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(Read(jobs[0]).find("TO uli@uusite.example.com\n"), std::string::npos);
}

// The downlink keeps the compression set in the sample. The mail itself goes into the bundle, and
// the one message left in netmail only announces it: its subject is the path of the bundle and its
// file-attach bit is set.
TEST_F(OutboundMailTest, CompressedDownlinkGetsAnArcmailBundleWithAnAttachMessage) {
  Put("4.msg", Stored{.to = "ann@nina.example.org"});
  ASSERT_EQ(RunZk(), 0) << Log();
  std::vector<std::string> bundles = FindFiles(Path("outbound/*.*"));
  ASSERT_EQ(bundles.size(), 1u) << Log();
  std::vector<std::string> stored = Netmail();
  ASSERT_EQ(stored.size(), 1u);
  std::vector<uint8_t> notice = ReadBytes(stored[0]);
  EXPECT_EQ(Field(notice, 0), "ARCmail");
  EXPECT_EQ(Field(notice, 72), bundles[0]);
  EXPECT_TRUE(GetU16LE(notice, 186) & 0x0010);
}

TEST_F(OutboundMailTest, ErrorRepliesReachTheLocalUser) {
  const struct {
    const char* row;
    const char* to;
    const char* tag;
    const char* subject;
  } cases[] = {
      {"unknown subdomain of the gateway", "x@nowhere.zelkora.example.org", "[unknown domain]",
       "nowhere.zelkora.example.org: unknown site"},
      {"no domain at all", "justaname", "[no address]", "error: no address specified"},
      // Recipients that the host's rmail would take as an option or that a
      // shell would run: no job is made for them.
      {"an rmail option", "-oQ/tmp/x@evil.example", "[bad address]", "error: no address specified"},
      {"a command", "a;id@evil.example", "[bad address]", "error: no address specified"},
  };
  for (const auto& c : cases) {
    // Each case gets a new gateway, as replies and log lines of an earlier case would spoil the
    // counts. The fixture's own directory is not used in this loop.
    TempDir dir;
    ASSERT_TRUE(testing::WriteSampleGateway(dir.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir.path()));
    WriteText(dir.File("NOSITE.MSG"), "Nobody at %SITETO%.\r\n");
    WriteText(dir.File("NOADDR.MSG"), "No address in your mail.\r\n");
    std::string path = dir.File("netmail/1.msg");
    WriteBytes(path, Stored{.to = c.to}.Bytes());
    ASSERT_EQ(RunCommand({dir.File("zk")}, "/").exit_code, 0) << c.row;
    EXPECT_FALSE(PathExists(path)) << c.row;
    std::vector<std::string> stored = FindFiles(dir.File("netmail/*.msg"));
    ASSERT_EQ(stored.size(), 1u) << c.row;
    std::vector<uint8_t> reply = ReadBytes(stored[0]);
    EXPECT_EQ(Field(reply, 0), "mailer-daemon@zelkora.example.org") << c.row;
    // The name is in lower case because the reply goes to the address john.doe and not to the name
    // as it was stored.
    EXPECT_EQ(Field(reply, 36), "john doe") << c.row;
    EXPECT_EQ(Field(reply, 72), c.subject) << c.row;
    std::string log = ReadText(dir.File("ZELKA.LOG"));
    // The tag tells the cases apart: a missing and a bad address give the user the same subject,
    // but the log says which it was.
    EXPECT_NE(log.find(c.tag), std::string::npos) << c.row << log;
    EXPECT_TRUE(FindFiles(dir.File("spool/uuhost/*")).empty()) << c.row;
    // The reply is the gateway's own netmail: a second run leaves it.
    ASSERT_EQ(RunCommand({dir.File("zk")}, "/").exit_code, 0) << c.row;
    EXPECT_EQ(FindFiles(dir.File("netmail/*.msg")), stored) << c.row;
  }
}

TEST_F(OutboundMailTest, SenderWithoutAccessIsAnsweredByNetmail) {
  // From a node that is neither the gateway nor a downlink: no access.  The
  // answer goes back to that node directly.
  WriteText(Path("NOACCESS.MSG"), "You may not use this gateway.\r\n");
  // Node 99 replaces the gateway's node 1 as the origin; net and names stay as in the other tests.
  std::string path = Put("1.msg", Stored{.orig_node = 99});
  ASSERT_EQ(RunZk(), 0);
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(Jobs("uuhost").empty());
  EXPECT_NE(Log().find("[no access]"), std::string::npos) << Log();
  std::vector<std::string> stored = Netmail();
  ASSERT_EQ(stored.size(), 1u);
  std::vector<uint8_t> reply = ReadBytes(stored[0]);
  EXPECT_EQ(Field(reply, 0), "mailer-daemon@zelkora.example.org");
  EXPECT_EQ(Field(reply, 36), "john doe");
  EXPECT_EQ(Field(reply, 72), "bob@far.example: access denied");
  EXPECT_EQ(GetU16LE(reply, 166), 99);
  // The whole file is taken, zero bytes included. Field() would stop at the first of them, and the
  // header in front of the text has some.
  std::string text(reply.begin(), reply.end());
  // The CR LF of the answer file becomes a single CR as in stored messages, and the user's own
  // text follows it.
  EXPECT_NE(text.find("You may not use this gateway.\rHi Bob,\rsee you.\r"), std::string::npos)
      << text;
}

// The unknown subdomain would normally cause an error reply. Answering a mailer daemon could start
// an endless exchange of error mails, so the message goes to the trash directory and no reply is
// written.
TEST_F(OutboundMailTest, ReplyToAMailerDaemonIsTrashed) {
  std::string path =
      Put("1.msg", Stored{.from = "Mailer-Daemon", .to = "x@nowhere.zelkora.example.org"});
  ASSERT_EQ(RunZk(), 0);
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(Netmail().empty());
  std::vector<std::string> trash = FindFiles(Path("spool/MSGTRASH/*.MSG"));
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_NE(ReadText(trash[0]).find("Status: circular message trashed"), std::string::npos);
  EXPECT_NE(Log().find("! [Misc] Circular message sent to trash bin"), std::string::npos);
}

TEST_F(OutboundMailTest, Functions) {
  const struct {
    const char* row;
    uint8_t type;
    const char* argument;       // "$DIR" stands for the gateway directory
    bool stays;                 // the stored message is still there afterwards
    const char* host_to;        // recipient of the one host job, or ""
    const char* reply_subject;  // subject of the one new netmail, or ""
    const char* file;           // a file the function leaves, or ""
  } cases[] = {
      {"bounce", kFunctionBounce, "GONE.TXT", false, "", "Order: bounced", ""},
      {"reply", kFunctionReply, "INFO.TXT", false, "", "Order: response", ""},
      {"remap", kFunctionRemap, "*@far.example", false, "shop@far.example", "", ""},
      {"forward", kFunctionForward, "sales@far.example", false, "sales@far.example", "", ""},
      {"run", kFunctionRun, "$DIR/answer.sh", false, "", "Order: function", "$DIR/SEEN"},
      {"delay run", kFunctionDelayRun, "$DIR/later.sh", true, "", "", "$DIR/LATER"},
      {"kill", kFunctionKill, "", false, "", "", ""},
      {"save", kFunctionSave, "$DIR/saved", false, "", "", "$DIR/saved/*.MSG"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Replaces the first $DIR with the directory of this case, which does not exist yet when the
    // table is written. Strings without it come back unchanged.
    auto expand = [&](std::string s) {
      size_t at = s.find("$DIR");
      if (at != std::string::npos) s.replace(at, 4, dir.path());
      return s;
    };
    ASSERT_TRUE(testing::WriteSampleGateway(dir.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir.path()));
    WriteText(dir.File("GONE.TXT"), "Gone.\r\n");
    WriteText(dir.File("INFO.TXT"), "Info.\r\n");
    // The script uses relative names, so SEEN appears in the gateway directory only if the program
    // starts it there. As cp fails without its source, SEEN also proves that REQUEST.TXT had been
    // written before the script ran; RESPONSE.TXT supplies the reply.
    WriteText(dir.File("answer.sh"),
              "#!/bin/sh\ncp REQUEST.TXT SEEN\necho \"got it\" > RESPONSE.TXT\n");
    WriteText(dir.File("later.sh"), "#!/bin/sh\necho ran >> LATER\n");
    // The scripts are started as programs, which needs the execute bit.
    chmod(dir.File("answer.sh").c_str(), 0755);
    chmod(dir.File("later.sh").c_str(), 0755);
    {
      testing::ScopedChdir cd(dir.path());
      FunctionTable t;
      t.count = 1;
      t.records[0].trigger = "shop@*";
      t.records[0].function_type = c.type;
      t.records[0].argument = expand(c.argument);
      t.records[0].qualification = kQualifyAll;
      SaveFunctions(t);
    }
    std::string path = dir.File("netmail/1.msg");
    WriteBytes(path, Stored{.to = "shop@zelkora.example.org", .subject = "Order"}.Bytes());
    ASSERT_EQ(RunCommand({dir.File("zk")}, "/").exit_code, 0) << c.row;
    EXPECT_EQ(PathExists(path), c.stays) << c.row;
    std::vector<std::string> jobs = FindFiles(dir.File("spool/uuhost/PM*.DAT"));
    if (*c.host_to) {
      ASSERT_EQ(jobs.size(), 1u) << c.row;
      EXPECT_NE(ReadText(jobs[0]).find(std::string("\nTo: ") + c.host_to + "\n"), std::string::npos)
          << c.row << ReadText(jobs[0]);
    } else {
      EXPECT_TRUE(jobs.empty()) << c.row;
    }
    std::vector<std::string> stored = FindFiles(dir.File("netmail/*.msg"));
    if (*c.reply_subject) {
      std::vector<std::string> replies;
      // In a case where the original stays, it is in the same directory and must not be counted as
      // a reply.
      for (const std::string& f : stored) {
        if (f != path) replies.push_back(f);
      }
      ASSERT_EQ(replies.size(), 1u) << c.row;
      std::vector<uint8_t> reply = ReadBytes(replies[0]);
      EXPECT_EQ(Field(reply, 72), c.reply_subject) << c.row;
      EXPECT_EQ(Field(reply, 36), "john doe") << c.row;
    } else {
      // With no reply expected, netmail holds the original if it stays and is empty otherwise.
      EXPECT_EQ(stored.size(), c.stays ? 1u : 0u) << c.row;
    }
    if (*c.file) {
      EXPECT_FALSE(FindFiles(expand(c.file)).empty()) << c.row;
    }
    if (c.type == kFunctionDelayRun) {
      // later.sh appends a line at each start, so the number of lines is the number of times it
      // has run.
      EXPECT_EQ(ReadText(dir.File("LATER")), "ran\n");
      // The message waits for the next run, the program runs again then.
      ASSERT_EQ(RunCommand({dir.File("zk")}, "/").exit_code, 0);
      EXPECT_EQ(ReadText(dir.File("LATER")), "ran\nran\n");
      EXPECT_TRUE(PathExists(path));
    }
  }
}

TEST_F(OutboundMailTest, FailedDeliveryLeavesTheMessageUntouched) {
  // A file where the host's spool directory has to be.
  WriteText(Path("spool/uuhost"), "");
  Stored m;
  std::string path = Put("1.msg", m);
  ASSERT_EQ(RunZk(), 0);
  // The comparison covers every byte, so not even the Sent bit may have been set; otherwise the
  // next run could pass over a message that never left.
  EXPECT_EQ(ReadBytes(path), m.Bytes());
  EXPECT_NE(Log().find("! [Post] Delivery failed, message kept"), std::string::npos) << Log();
  // Once the spool is usable the next run sends it.
  ASSERT_TRUE(DeleteFile(Path("spool/uuhost")));
  ASSERT_EQ(RunZk(), 0);
  EXPECT_EQ(Jobs("uuhost").size(), 1u);
  EXPECT_FALSE(PathExists(path));
}

TEST_F(OutboundMailTest, OnlyTheUndeliveredCopyWaitsForTheNextRun) {
  // Blocks the host's spool as in the test above, while delivery to a local user needs only
  // netmail and still works.
  WriteText(Path("spool/uuhost"), "");
  Stored m;
  m.text = "CC: sam@zelkora.example.org\rFor both of you.\r";
  std::string path = Put("1.msg", m);
  ASSERT_EQ(RunZk(), 0);
  // Sam, a local user, has his copy; the one for Bob waits.
  std::vector<std::string> stored = Netmail();
  // The two are the original, kept for Bob, and the new message for Sam.
  ASSERT_EQ(stored.size(), 2u) << Log();
  ASSERT_TRUE(PathExists(path));
  // The kept message has been rewritten: the CC line for Sam is gone and a TO line names the
  // recipient still waiting. Without this the next run would deliver to Sam again.
  EXPECT_NE(ReadText(path).find("TO: bob@far.example\rFor both of you.\r"), std::string::npos);
  EXPECT_NE(Log().find("! [Scan] " + path + " kept for bob@far.example"), std::string::npos)
      << Log();

  ASSERT_TRUE(DeleteFile(Path("spool/uuhost")));
  ASSERT_EQ(RunZk(), 0);
  std::vector<std::string> jobs = Jobs("uuhost");
  ASSERT_EQ(jobs.size(), 1u) << Log();
  // The rewritten message still yields a normal job, addressed to Bob alone.
  EXPECT_NE(Read(jobs[0]).find("TO bob@far.example\n"), std::string::npos);
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(Netmail().size(), 1u);  // no second copy for Sam
}

}  // namespace
}  // namespace zk

// FTN output of the gateway read by a real tosser: crashmail tosses the
// packets and bundles the writer and the shutdown make, as the downlink's
// system would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/run/ftn_run_test_setup.h"
#include "gateway/run/packet_shutdown.h"
#include "gateway/services/archives.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/writers/packet_files.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::FtnRunSetup;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunCommand;
using testing::WriteText;

// Lets an independent program judge the gateway's packets, bundles and stored messages. Traffic
// written through the gateway's own writer is closed into a packet or bundle and copied into the
// inbound directory of a private crashmail setup. After a toss, the message files and the log show
// what came through. The last test goes the other way: a message the gateway stores is exported by
// crashmail and read back as a packet. A lookup that returns the bare program name counts as not
// installed, and the tests are then skipped.
bool HaveCrashmail() { return SearchPath("crashmail") != "crashmail"; }

// A message as crashmail stored it: FTS-0001 header fields and the text.
struct TossedMessage {
  std::string from, to, subject, text;
  // Net and node are kept apart because the header stores them as separate 16-bit numbers; the
  // zone is not read here.
  uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
};

// Returns the messages in the order of their file numbers, so callers can index them by the order
// in which they were tossed.
std::vector<TossedMessage> ReadMsgArea(const std::string &dir) {
  std::vector<std::pair<int, std::string>> files;
  for (const std::string &p : FindFiles(dir + "/*.msg", FindKind::kFiles)) {
    // The number is the sort key, since by name 10.msg would come before 2.msg.
    files.emplace_back(TextToNum(p.substr(p.rfind('/') + 1)), p);
  }
  std::sort(files.begin(), files.end());
  std::vector<TossedMessage> out;
  for (const auto &[n, path] : files) {
    std::vector<uint8_t> b = ReadBytes(path);
    // A file shorter than the 190-byte header holds no message, and the text copy below would
    // start past its end. At exactly 190 bytes the message counts, with an empty text.
    if (b.size() < 190) continue;
    TossedMessage m;
    m.from = GetFixedText(b, 0, 36);
    m.to = GetFixedText(b, 36, 36);
    m.subject = GetFixedText(b, 72, 72);
    // The node and net fields are not adjacent pairs: both nodes come first, then two bytes that
    // are skipped at 170, then both nets.
    m.dest_node = GetU16LE(b, 166);
    m.orig_node = GetU16LE(b, 168);
    m.orig_net = GetU16LE(b, 172);
    m.dest_net = GetU16LE(b, 174);
    m.text.assign(b.begin() + 190, b.end());
    out.push_back(m);
  }
  return out;
}

// crashmail as the downlink 2:250/10, fed by the gateway 2:250/1.
class Crashmail {
 public:
  // Makes the directories and writes a settings file that names only paths below the temporary
  // directory, so each test has its own areas, duplicate list and log. The password is the one
  // crashmail expects from 2:250/1.
  explicit Crashmail(const std::string &node_password) {
    for (const char *d : {"inbound", "outbound", "tmp", "netmail", "bad", "echo", "packets"}) {
      MakePath(dir_.File(d));
    }
    std::string c;
    c += "SYSOP \"Nina Node\"\n";
    c += "LOGFILE \"" + dir_.File("crashmail.log") + "\"\n";
    c += "LOGLEVEL 6\n";
    c += "DUPEFILE \"" + dir_.File("dupes") + "\" 200\n";
    c += "DUPEMODE BAD\n";
    c += "INBOUND \"" + dir_.File("inbound") + "\"\n";
    c += "OUTBOUND \"" + dir_.File("outbound") + "\"\n";
    c += "TEMPDIR \"" + dir_.File("tmp") + "\"\n";
    c += "CREATEPKTDIR \"" + dir_.File("tmp") + "\"\n";
    c += "PACKETDIR \"" + dir_.File("packets") + "\"\n";
    c += "STATSFILE \"" + dir_.File("crashmail.stats") + "\"\n";
    // The -j options drop directory names, so a packet is packed and unpacked flat whatever path
    // it had; "PK" are the first bytes of a ZIP file.
    c += "PACKER \"ZIP\" \"zip -j %a %f\" \"unzip -o -j %a\" \"PK\"\n";
    c += "AKA 2:250/10\n";
    c += "NODE 2:250/1 \"ZIP\" \"" + node_password + "\"\n";
    c += "NETMAIL \"NETMAIL\" 2:250/10 MSG \"" + dir_.File("netmail") + "\"\n";
    c += "AREA \"BAD\" 2:250/10 MSG \"" + dir_.File("bad") + "\"\n";
    c += "AREA \"COMP.LANG.C\" 2:250/10 MSG \"" + dir_.File("echo") + "\"\n";
    c += "EXPORT 2:250/1\n";
    // Netmail for 2:250/1 goes straight to that node, which the export of the stored message
    // relies on.
    c += "ROUTE \"2:250/1\" \"2:250/1\" 2:250/10\n";
    WriteText(dir_.File("crashmail.prefs"), c);
  }

  std::string Inbound(const std::string &name) const { return dir_.File("inbound/" + name); }
  std::string Dir(const std::string &name) const { return dir_.File(name); }

  // Tosses the inbound directory; the output is crashmail's report.
  std::string Toss() {
    // The exit code is not looked at; the tests judge a toss by the message areas and the log.
    testing::CommandResult r =
        RunCommand({"crashmail", "SETTINGS", dir_.File("crashmail.prefs"), "TOSS"}, dir_.path());
    return r.output;
  }
  std::string Log() const { return ReadText(dir_.File("crashmail.log")); }

 private:
  testing::TempDir dir_;
};

// Lines of crashmail's log that report trouble: errors ("!", "%"), and
// bad or duplicate counts other than 0.
std::vector<std::string> TroubleLines(const std::string &log) {
  std::vector<std::string> trouble;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == '!' || line[0] == '%') trouble.push_back(line);
    // Both counts are expected on one line, padded to a fixed width, so the spaces in the patterns
    // matter: "Bad messages:     12" does not match the zero pattern and the line is reported. One
    // count other than 0 is enough.
    if (line.find("Bad messages:") != std::string::npos &&
        (line.find("Bad messages:      0") == std::string::npos ||
         line.find("Duplicate messages:      0") == std::string::npos)) {
      trouble.push_back(line);
    }
    if (LowerCase(line).find("unknown") != std::string::npos) trouble.push_back(line);
  }
  return trouble;
}

const std::string kLongSender = "averyveryverylongname.person@example.org";  // 40 characters
const std::string kLongSubject = std::string(50, 'L') + " and then some more words";  // 75

class FtnInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCrashmail()) GTEST_SKIP() << "crashmail not installed";
  }

  // The gateway's mail and news for downlink 1 (the crashmail system),
  // written into the slot's packet as the routers would.
  void WriteTraffic() {
    // The run has a single message object, used for all three messages, so it is cleared before
    // each filling lest a field of the previous one carry over.
    GatewayRun &run = gw_.run;
    GatewayMessage &m = *run.message;
    m.Clear();
    m.from_name = "john.doe@example.org";
    m.from_address = "2:250/1";
    m.to_name = "Nina Node";
    m.to_address = "2:250/10";
    // At 44 characters this is too long for a 35-character name field but fits a subject, so it
    // must arrive whole.
    m.subject = "A subject longer than thirty-five characters";
    m.date = "21 Dec 26  09:15:00";
    m.body_buffer.Assign("Hello Nina,\nhow are you?\n\n-- \njohn\n");
    ASSERT_TRUE(WriteFtnMessage(run, m, 1, 0, false));

    ++run.config->serial_number;
    m.Clear();
    // Sender and subject are both over their limits here, which tests the cutting of each.
    m.from_name = kLongSender;
    m.from_address = "2:250/1";
    m.to_name = "Nina Node";
    m.to_address = "2:250/10";
    m.subject = kLongSubject;
    m.date = "21 Dec 26  09:16:00";
    m.body_buffer.Assign("Second message.\n");
    ASSERT_TRUE(WriteFtnMessage(run, m, 1, 0, false));

    ++run.config->serial_number;
    m.Clear();
    m.from_name = "jane@example.net";
    m.from_address = "2:250/1";
    // This form of recipient names a newsgroup: the message must land in the COMP.LANG.C area,
    // addressed to All.
    m.to_name = "fido%news!comp.lang.c";
    m.to_address = "2:250/10";
    m.subject = "Re: pointers";
    m.date = "21 Dec 26  09:17:00";
    m.body_buffer.Assign(
        "Pointers are fine.\n--- ZK 1.02\n * Origin: Zelkora "
        "gateway (2:250/1)\n");
    ASSERT_TRUE(WriteFtnMessage(run, m, 1, 0, false));
  }

  void ExpectTrafficArrived(const Crashmail &cm) {
    std::vector<TossedMessage> netmail = ReadMsgArea(cm.Dir("netmail"));
    // The count is asserted first because the checks below index the list.
    ASSERT_EQ(netmail.size(), 2u);
    EXPECT_EQ(netmail[0].from, "john.doe@example.org");
    EXPECT_EQ(netmail[0].to, "Nina Node");
    EXPECT_EQ(netmail[0].subject, "A subject longer than thirty-five characters");
    // Line ends arrive as bare carriage returns. The text is searched, not compared whole, as it
    // may also hold control lines.
    EXPECT_NE(netmail[0].text.find("Hello Nina,\rhow are you?\r\r-- \rjohn"), std::string::npos)
        << netmail[0].text;
    EXPECT_EQ(netmail[0].orig_net, 250);
    EXPECT_EQ(netmail[0].orig_node, 1);
    EXPECT_EQ(netmail[0].dest_node, 10);
    // Cut to what the format holds; the full sender rides in REPLYADDR.
    EXPECT_EQ(netmail[1].from, kLongSender.substr(0, 35));
    EXPECT_EQ(netmail[1].subject, kLongSubject.substr(0, 71));
    EXPECT_NE(netmail[1].text.find("\x01REPLYADDR " + kLongSender), std::string::npos);
    EXPECT_NE(netmail[1].text.find("Second message."), std::string::npos);

    std::vector<TossedMessage> echo = ReadMsgArea(cm.Dir("echo"));
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].from, "jane@example.net");
    EXPECT_EQ(echo[0].to, "All");
    EXPECT_EQ(echo[0].subject, "Re: pointers");
    EXPECT_NE(echo[0].text.find("Pointers are fine.\r--- ZK 1.02\r * Origin: Zelkora gateway"),
              std::string::npos)
        << echo[0].text;

    // Arrival alone is not enough: a message set aside as bad or a complaint in the log also fails
    // the test.
    EXPECT_EQ(ReadMsgArea(cm.Dir("bad")).size(), 0u);
    EXPECT_EQ(TroubleLines(cm.Log()), std::vector<std::string>{}) << cm.Log();
  }

  FtnRunSetup gw_;
};

TEST_F(FtnInteropTest, PacketIsTossedWithEveryField) {
  WriteTraffic();
  ASSERT_TRUE(ClosePacket(gw_.run.output(1)));
  std::vector<std::string> names = gw_.Names("work", "*.ZK$");
  ASSERT_EQ(names.size(), 1u);
  // crashmail has the gateway's password for this link, as the downlink's
  // record holds it.
  Crashmail cm("Secret");
  // The copy swaps the working suffix for .pkt and keeps the eight-character name: 0000000A.ZK$
  // would become 0000000A.pkt.
  ASSERT_TRUE(CopyFile(gw_.Work(names[0]), cm.Inbound(names[0].substr(0, 8) + ".pkt")));
  cm.Toss();
  ExpectTrafficArrived(cm);
}

TEST_F(FtnInteropTest, PacketWithAnotherPasswordIsRefused) {
  // The check behind the previous test is live: a password other than
  // the one in the packet makes crashmail refuse it.
  WriteTraffic();
  ASSERT_TRUE(ClosePacket(gw_.run.output(1)));
  std::vector<std::string> names = gw_.Names("work", "*.ZK$");
  ASSERT_EQ(names.size(), 1u);
  Crashmail cm("Other");
  ASSERT_TRUE(CopyFile(gw_.Work(names[0]), cm.Inbound(names[0].substr(0, 8) + ".pkt")));
  cm.Toss();
  EXPECT_EQ(ReadMsgArea(cm.Dir("netmail")).size(), 0u);
  // An empty netmail area would also result if crashmail had never read the packet, so the log
  // must give the password as the reason.
  EXPECT_NE(cm.Log().find("Wrong password"), std::string::npos) << cm.Log();
}

TEST_F(FtnInteropTest, BundleIsTossedWithEveryField) {
  WriteTraffic();
  // The outputs are closed first, because only finished packets go into a bundle.
  CloseDestinationOutputs(gw_.run);
  BundleFinishedPackets(gw_.run);
  std::vector<std::string> bundles;
  for (const std::string &n : gw_.Names("outbound")) {
    // Other files in the outbound directory are passed over; only names of the bundle form count.
    if (IsBundleName(n, false)) bundles.push_back(n);
  }
  ASSERT_EQ(bundles.size(), 1u);
  Crashmail cm("Secret");
  // Unlike the packet, the bundle keeps the name the gateway gave it, so that name is tested too.
  ASSERT_TRUE(CopyFile(gw_.Outbound(bundles[0]), cm.Inbound(bundles[0])));
  cm.Toss();
  ExpectTrafficArrived(cm);
}

TEST_F(FtnInteropTest, StoredMessageIsReadByCrashmail) {
  Crashmail cm("");
  // crashmail keeps 1.msg of a message area for itself (its high-water
  // mark) and reads from 2.msg on.
  WriteText(cm.Dir("netmail/1.msg"), "");
  // Both programs now share one netmail directory; this must be set before the message is written.
  gw_.run.config->netmail_dir = cm.Dir("netmail");
  GatewayMessage &m = *gw_.run.message;
  m.Clear();
  m.from_name = "Nina Node";
  m.from_address = "2:250/10";
  m.to_name = "john.doe@example.org";
  m.to_address = "2:250/1";
  m.subject = "A subject longer than thirty-five characters";
  m.date = "21 Dec 26  09:15:00";
  m.body_buffer.Assign("Stored text,\nsecond line.\n");
  // Slot -1 stands for no downlink: the message is stored as a file in the netmail directory
  // instead of going into a packet.
  ASSERT_TRUE(WriteFtnMessage(gw_.context, m, -1, 0, false));
  // With 1.msg taken, the next free number is 2, the first one crashmail reads.
  ASSERT_TRUE(testing::PathExists(cm.Dir("netmail/2.msg")));

  // crashmail exports it, as its own netmail, into a packet for 2:250/1.
  RunCommand({"crashmail", "SETTINGS", cm.Dir("crashmail.prefs"), "SCAN"}, cm.Dir(""));
  std::vector<std::string> out = FindFiles(cm.Dir("outbound/*.out"), FindKind::kFiles);
  ASSERT_EQ(out.size(), 1u) << cm.Log();
  testing::PacketView p = testing::ReadPacket(out[0]);
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].from, "Nina Node");
  EXPECT_EQ(p.messages[0].to, "john.doe@example.org");
  EXPECT_EQ(p.messages[0].subject, "A subject longer than thirty-five characters");
  EXPECT_NE(p.messages[0].text.find("Stored text,\rsecond line."), std::string::npos);
  EXPECT_EQ(TroubleLines(cm.Log()), std::vector<std::string>{}) << cm.Log();
}

}  // namespace
}  // namespace zk

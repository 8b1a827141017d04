/*
 * Feeds hand-built type 2 packets and one ARCmail bundle to ScanPackets and checks what reaches
 * the routers, which files are left and what is logged. A typical test fills a Pkt, stores it with
 * Put, calls Scan, then compares routed_, articles_, the stored netmail and the fate of the packet
 * file. Members such as route_result_ and not_served_ set the router's answer and must be set
 * before Scan. Table-driven tests run their rows on one fixture, so a row has to clear the
 * captured calls and leftover files that its checks depend on. PacketHistoryTest adds a duplicate
 * history that lasts over several scans of one test.
 */
#include "gateway/sources/packet_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/files.h"
#include "common/newsgroups.h"
#include "common/text.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/sources/netmail_scan.h"
#include "gateway/sources/packet_scan_test_setup.h"

namespace zk {
namespace {

using testing::Article;
using testing::ByteFixture;
using testing::Msg;
using testing::PacketScanTest;
using testing::PathExists;
using testing::Pkt;
using testing::ReadBytes;
using testing::ReadText;
using testing::Routed;
using testing::RunCommand;
using testing::WriteBytes;
using testing::WriteText;

TEST_F(PacketScanTest, NetmailToTheInternetBecomesAnRmailJob) {
  // With this set the message goes through the routing code and ends as a job for uuhost, so the
  // test reads job files here and not routed_.
  real_router_ = true;
  std::string path = Put("0000A001.PKT", Pkt{});
  Scan();
  std::vector<std::string> jobs = s_.Jobs("uuhost");
  ASSERT_EQ(jobs.size(), 1u) << s_.Log();
  std::string job = ReadText(jobs[0]);
  EXPECT_NE(job.find("From: ann.other@nina.example"), std::string::npos) << job;
  EXPECT_NE(job.find("To: bob@far.example"), std::string::npos) << job;
  EXPECT_NE(job.find("Subject: Hello"), std::string::npos) << job;
  EXPECT_NE(job.find("Hi Bob."), std::string::npos) << job;
  // INTL is FTN addressing inside the text; it must be used up by the scan and not show in the
  // Internet mail.
  EXPECT_EQ(job.find("INTL"), std::string::npos) << job;
  EXPECT_FALSE(PathExists(path));
}

TEST_F(PacketScanTest, NetmailFieldsAndCarbonCopies) {
  Pkt p;
  // This name is no Internet address, so the recipient has to come from the TO: line of the text.
  p.messages[0].to = "UUCP";
  p.messages[0].text =
      "\x01INTL 2:250/1 2:250/10\rTO: bob@far.example\rCC: carl@far.example\rHi.\r";
  Put("0000A001.PKT", p);
  Scan();
  ASSERT_EQ(routed_.size(), 1u);
  const Routed& r = routed_[0];
  EXPECT_EQ(r.from_name, "Ann Other");
  EXPECT_EQ(r.from_address, "ann.other@nina.example");
  EXPECT_EQ(r.to_address, "bob@far.example");
  EXPECT_EQ(r.to_name, "bob@far.example");  // taken from the TO: line, then left alone
  EXPECT_EQ(r.cc, std::vector<std::string>{"carl@far.example"});
  // The INTL line is gone, while the address lines stay in the body, rewritten from "TO:" and
  // "CC:" to "To:" and "Cc:".
  EXPECT_EQ(r.body, "To: bob@far.example\rCc: carl@far.example\rHi.\r");
}

TEST_F(PacketScanTest, EchomailForAKnownGroupIsPostedAndCounted) {
  Pkt p;
  Msg known;
  known.to = "All";
  known.subject = "News";
  known.text =
      "AREA:ALT.TEST\r\x01MSGID: 2:250/10 1234abcd\rHello group.\r--- tosser\r"
      " * Origin: Nina's BBS (2:250/10)\rSEEN-BY: 250/1 10\r";
  // A copy of the known message, so that the area tag decides the outcome and not the sender or
  // the subject.
  Msg unknown = known;
  unknown.text = "AREA:NO.SUCH.GROUP\rNobody reads this.\r";
  p.messages = {known, unknown};
  std::string path = Put("0000A002.PKT", p);
  Scan();
  ASSERT_EQ(articles_.size(), 1u);
  const Article& a = articles_[0];
  // The tag arrives as ALT.TEST; the group is handed on in lower case.
  EXPECT_EQ(a.group, "alt.test");
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(a.position, 1);
  EXPECT_EQ(a.site, "2:250/10");
  EXPECT_EQ(a.organization, "Nina's BBS");
  EXPECT_EQ(a.from_address, "ann.other@nina.example");
  EXPECT_EQ(a.subject, "News");
  // The AREA line, the MSGID, the tear line, the origin line and SEEN-BY are all taken off, and so
  // is the CR that ended the last text line.
  EXPECT_EQ(a.body, "Hello group.");
  ASSERT_EQ(counted_.size(), 1u);
  // Site, header length and body length: "Hello group." is 12 characters, counted after the
  // control lines are gone.
  EXPECT_EQ(counted_[0], "2:250/10 0 12");
  // The unknown group: not posted, not counted, no notice.
  EXPECT_TRUE(routed_.empty());
  EXPECT_TRUE(Netmail().empty());
  // A message for an unknown group does not hold the packet back; only known groups with
  // destinations still to serve would.
  EXPECT_FALSE(PathExists(path));
}

// Both kinds of message from a system missing in the downlink table are refused. The netmail
// notice names the refused recipient in its subject, the echomail notice the group in upper case,
// though the text had "alt.test".
TEST_F(PacketScanTest, UnknownSystemsGetANotice) {
  WriteText(s_.dir.File("NOACCESS.MSG"), "No access for %FROM%.\r\n");
  WriteText(s_.dir.File("NONEWS.MSG"), "No news for %FROM%.\r\n");
  const struct {
    const char* row;
    const char* text;
    const char* notice;
    const char* subject;
  } rows[] = {
      {"netmail", "Let me in.\r", "No access for ", "bob@far.example: access denied"},
      {"echomail", "AREA:alt.test\rLet me post.\r", "No news for ",
       "rnews ALT.TEST: access denied"},
  };
  for (const auto& r : rows) {
    // The row expects exactly one stored message, so the notice of the row before has to go first.
    for (const std::string& f : Netmail()) DeleteFile(f);
    Pkt p;
    // Packet header and message get the same origin, 999/1. If the message kept its default origin
    // it would be refused for not matching the packet, which is another log line and another test.
    p.orig_net = 999;
    p.orig_node = 1;
    p.messages[0].orig_net = 999;
    p.messages[0].orig_node = 1;
    p.messages[0].text = r.text;
    std::string path = Put("0000A003.PKT", p);
    Scan();
    EXPECT_TRUE(routed_.empty()) << r.row;
    EXPECT_TRUE(articles_.empty()) << r.row;
    EXPECT_FALSE(PathExists(path)) << r.row;
    EXPECT_NE(s_.Log().find("! [Scan] Packet scan, unknown site 2:999/1\r\n"), std::string::npos)
        << r.row;
    // The notice goes back to the sender as netmail.
    std::vector<std::string> notices = Netmail();
    ASSERT_EQ(notices.size(), 1u) << r.row << s_.Log();
    std::vector<uint8_t> b = ReadBytes(notices[0]);
    // The fixed header of a stored message is 190 bytes; the reads below and the text start at
    // b.begin() + 190 rely on it.
    ASSERT_GE(b.size(), 190u);
    EXPECT_EQ(GetFixedText(b, 36, 36), "ann other") << r.row;  // from the address
    EXPECT_EQ(GetFixedText(b, 72, 72), r.subject) << r.row;
    EXPECT_EQ(GetU16LE(b, 174), 999) << r.row;  // destination net
    EXPECT_EQ(GetU16LE(b, 166), 1) << r.row;    // destination node
    std::string text(b.begin() + 190, b.end());
    EXPECT_NE(text.find(r.notice), std::string::npos) << r.row << text;
  }
}

// Sets the origin of the packet header against the origin the message claims. In the first four
// rows they differ and the message is refused, even where the claimed system is a known downlink;
// in the last two they agree or the message comes from a point below the packet's node.
TEST_F(PacketScanTest, OnlyThePacketsSenderMaySpeakForAKnownSystem) {
  WriteText(s_.dir.File("NOACCESS.MSG"), "No access for %FROM%.\r\n");
  WriteText(s_.dir.File("NONEWS.MSG"), "No news for %FROM%.\r\n");
  (*s_.downlinks)[1].password = "Secret";
  (*s_.downlinks)[3].identity.link_address = "2:250/10.7";  // packer, a point of nina
  const struct {
    const char* row;
    uint16_t packet_net, packet_node;  // 999/999 unknown, 250/10 nina, 250/20 nobody
    const char* password;
    uint16_t message_node;  // the origin the message claims: 10 nina, 1 the gateway
    const char* text;
    const char* from;  // the sender it passes for; empty: refused
  } rows[] = {
      {"unknown packet, nina's address", 999, 999, "", 10, "Let me in.\r", ""},
      {"unknown packet, a gateway user", 999, 999, "", 1, "Let me in.\r", ""},
      {"unknown packet, news as nina", 999, 999, "", 10, "AREA:ALT.TEST\rLet me post.\r", ""},
      {"another node's packet, nina's address", 250, 20, "", 10, "Let me in.\r", ""},
      {"nina's packet, nina", 250, 10, "Secret", 10, "Hi.\r", "ann.other@nina.example"},
      {"nina's packet, a point of nina", 250, 10, "Secret", 10,
       "\x01"
       "FMPT 7\rHi.\r",
       "ann.other@pack.example"},
  };
  for (const auto& r : rows) {
    for (const std::string& f : Netmail()) DeleteFile(f);
    routed_.clear();
    articles_.clear();
    // Several rows expect the same log line, so a line left from an earlier row would hide a
    // missing one.
    s_.log_lines.clear();
    Pkt p;
    p.orig_net = r.packet_net;
    p.orig_node = r.packet_node;
    p.password = r.password;
    p.messages[0].orig_node = r.message_node;
    // INTL gives the destination first and the origin second. It is built from the row so that it
    // agrees with the origin node in the message's fixed part.
    p.messages[0].text = "\x01INTL 2:250/1 2:250/" + std::to_string(r.message_node) + "\r" + r.text;
    std::string path = Put("0000A010.PKT", p);
    Scan();
    EXPECT_FALSE(PathExists(path)) << r.row;
    // An accepted row ends here: the sender is the downlink found for the full address. With FMPT
    // 7 that is 2:250/10.7, hence pack.example and not nina.example.
    if (*r.from != '\0') {
      ASSERT_EQ(routed_.size(), 1u) << r.row << s_.Log();
      EXPECT_EQ(routed_[0].from_address, r.from) << r.row;
      EXPECT_TRUE(Netmail().empty()) << r.row;
      continue;
    }
    EXPECT_TRUE(routed_.empty()) << r.row;
    EXPECT_TRUE(articles_.empty()) << r.row;
    std::string packet_origin =
        "2:" + std::to_string(r.packet_net) + "/" + std::to_string(r.packet_node);
    EXPECT_NE(s_.Log().find("! [Scan] Packet scan, message from 2:250/" +
                            std::to_string(r.message_node) + " in packet 0000A010.PKT from " +
                            packet_origin + ", origin not the packet's\r\n"),
              std::string::npos)
        << r.row << s_.Log();
    // The notice goes to the system the packet came from, never to the
    // one the message claims.
    std::vector<std::string> notices = Netmail();
    ASSERT_EQ(notices.size(), 1u) << r.row << s_.Log();
    std::vector<uint8_t> b = ReadBytes(notices[0]);
    ASSERT_GE(b.size(), 190u);
    EXPECT_EQ(GetU16LE(b, 174), r.packet_net) << r.row;   // destination net
    EXPECT_EQ(GetU16LE(b, 166), r.packet_node) << r.row;  // destination node
  }
}

// The destination zone stands in two places of the header. The gateway's zone at offset 36 is
// enough, even when the other field says 3 or 0; net and node are the same in every row, and a
// destination point the gateway's address lacks makes the packet someone else's.
TEST_F(PacketScanTest, WhichPacketsAreTheGateways) {
  const struct {
    const char* row;
    uint16_t old_zone, zone, point;
    bool ours;
  } rows[] = {
      {"both zones", 2, 2, 0, true},
      {"zone only at offset 36", 2, 0, 0, true},
      {"offset 36 wins when it is the gateway's zone", 2, 3, 0, true},
      {"other zone", 3, 3, 0, false},
      {"zone only at 36, but not ours", 3, 0, 0, false},
      {"a point of the gateway's node", 2, 2, 7, false},
  };
  for (const auto& r : rows) {
    routed_.clear();
    Pkt p;
    p.old_dest_zone = r.old_zone;
    p.dest_zone = r.zone;
    p.dest_point = r.point;
    std::string path = Put("0000A004.PKT", p);
    Scan();
    EXPECT_EQ(routed_.size(), r.ours ? 1u : 0u) << r.row;
    // A packet for another system stays under its own name: it is neither deleted nor renamed to
    // .bad.
    EXPECT_EQ(PathExists(path), !r.ours) << r.row;
    // The rows share one file name, so a packet left alone must be removed before the next row
    // writes its own.
    DeleteFile(path);
  }
  // Too short for a header.
  WriteBytes(Inbound("SHORT.PKT"), std::vector<uint8_t>(57, 0));
  // 57 bytes is one less than the header, so the file cannot be shown to be for the gateway and is
  // left in place.
  Scan();
  EXPECT_TRUE(PathExists(Inbound("SHORT.PKT")));
}

TEST_F(PacketScanTest, PointsOfThePacketHeader) {
  (*s_.downlinks)[1].identity.link_address = "2:250/10.5";
  // The gateway itself is a point here, so the packet's destination point must be 3 as well for
  // the packet to be read.
  s_.config().gateway_address = "2:250/1.3";
  Pkt p;
  // The first message has no FMPT line and so takes point 5 from the packet header, which gives
  // 2:250/10.5, the address just set for the downlink.
  p.orig_point = 5;
  p.dest_point = 3;
  Msg with_fmpt;
  // An FMPT line overrides the header's point: this message comes from 2:250/10.9. The literal is
  // broken after \x01 because F is a hex digit and would otherwise become part of the escape.
  with_fmpt.text =
      "\x01INTL 2:250/1 2:250/10\r\x01"
      "FMPT 9\rHi.\r";
  p.messages.push_back(with_fmpt);
  Put("0000A005.PKT", p);
  Scan();
  ASSERT_EQ(routed_.size(), 1u);
  EXPECT_EQ(routed_[0].from_address, "ann.other@nina.example");
  // Its own point: not the downlink's address, so an unknown site.
  ASSERT_EQ(Netmail().size(), 1u) << s_.Log();
  EXPECT_NE(s_.Log().find("unknown site 2:250/10.9"), std::string::npos);
}

TEST_F(PacketScanTest, LongTextIsCutAndTheNextMessageReadCorrectly) {
  Pkt p;
  // After 58 blocks the body has 59392 bytes, still under 60000, so a 59th is appended and makes
  // 60416. The other 9584 bytes must be read and dropped up to the NUL, or the second message
  // would be looked for in the middle of this text.
  p.messages[0].text = std::string(70000, 'x');
  Msg second;
  second.subject = "second";
  second.text = "Short.\r";
  p.messages.push_back(second);
  Put("0000A006.PKT", p);
  Scan();
  ASSERT_EQ(routed_.size(), 2u);
  // 59 blocks of 1024: the first block that reaches 60000 bytes is the last.
  EXPECT_EQ(routed_[0].body, std::string(59 * 1024, 'x') + "\r");
  EXPECT_EQ(routed_[1].subject, "second");
  EXPECT_EQ(routed_[1].body, "Short.\r");
}

// Each packet starts with one good message and differs in what follows. The end of the file right
// after a whole message counts as a proper end, with or without the 00 00; anything begun and not
// finished, or of a type other than 2, is damage.
TEST_F(PacketScanTest, PacketEnds) {
  const struct {
    const char* row;
    std::vector<uint8_t> tail;  // after one good message
    bool terminated;
    bool deleted;  // else renamed to .bad
  } rows[] = {
      {"terminated", {}, true, true},
      {"no terminator", {}, false, true},
      {"unknown message type", {3, 0, 1, 2, 3, 4}, false, false},
      {"cut in the fixed part", {2, 0, 10, 0}, false, false},
      {"cut in the names", {}, false, false},
  };
  for (const auto& r : rows) {
    routed_.clear();
    Pkt p;
    p.terminated = r.terminated;
    std::vector<uint8_t> bytes = p.Bytes();
    bytes.insert(bytes.end(), r.tail.begin(), r.tail.end());
    if (std::string(r.row) == "cut in the names") {
      // 40 bytes are the 34 of the fixed part and the first 6 of the to-name, so the file ends
      // before that name's NUL.
      std::string b = Msg{}.Bytes();
      bytes.insert(bytes.end(), b.begin(), b.begin() + 40);
    }
    WriteBytes(Inbound("0000A007.PKT"), bytes);
    Scan();
    // The good message is routed before the damage is met, and the damage does not take it back.
    EXPECT_EQ(routed_.size(), 1u) << r.row;
    EXPECT_FALSE(PathExists(Inbound("0000A007.PKT"))) << r.row;
    EXPECT_EQ(PathExists(Inbound("0000A007.bad")), !r.deleted) << r.row;
    if (!r.deleted) {
      EXPECT_NE(s_.Log().find("! [Scan] Damaged packet 0000A007.PKT from 2:250/10"),
                std::string::npos)
          << r.row;
    }
    // The rename never replaces a file, so a .bad left here would send the next row's packet to
    // another name.
    DeleteFile(Inbound("0000A007.bad"));
  }
}

// The password belongs to the downlink named in the packet header. It is compared without regard
// to case but in full, so "Secret1" fails; where the downlink has none, whatever the packet
// carries is accepted.
TEST_F(PacketScanTest, PacketPasswords) {
  (*s_.downlinks)[1].password = "Secret";
  const struct {
    const char* row;
    uint16_t node;  // 10: nina with a password; 20: packer without
    const char* password;
    bool accepted;
  } rows[] = {
      {"as stored", 10, "Secret", true},
      {"any letter case", 10, "SECRET", true},
      {"wrong", 10, "Secret1", false},
      {"missing", 10, "", false},
      {"a downlink without a password", 20, "whatever", true},
  };
  for (const auto& r : rows) {
    routed_.clear();
    s_.log_lines.clear();
    Pkt p;
    p.orig_node = r.node;
    p.password = r.password;
    p.messages[0].orig_node = r.node;
    // The message origin follows the row's node too; otherwise the row for node 20 would be
    // refused for an origin that is not the packet's.
    p.messages[0].text = "\x01INTL 2:250/1 2:250/" + std::to_string(r.node) + "\rHi Bob.\r";
    std::string path = Put("0000A008.PKT", p);
    Scan();
    EXPECT_EQ(routed_.size(), r.accepted ? 1u : 0u) << r.row;
    EXPECT_FALSE(PathExists(path)) << r.row;
    EXPECT_EQ(PathExists(Inbound("0000A008.bad")), !r.accepted) << r.row;
    if (!r.accepted) {
      EXPECT_NE(s_.Log().find("! [Scan] Bad password on packet 0000A008.PKT from 2:250/10\r\n"),
                std::string::npos)
          << r.row << s_.Log();
      // The packet is set aside byte for byte, with none of its messages routed.
      EXPECT_EQ(ReadBytes(Inbound("0000A008.bad")), p.Bytes()) << r.row;
    }
    DeleteFile(Inbound("0000A008.bad"));
  }
  // A .bad file of that name is never replaced: the packet goes to .b00.
  routed_.clear();
  WriteText(Inbound("0000A009.bad"), "older");
  Pkt p;
  p.password = "nope";
  std::string path = Put("0000A009.PKT", p);
  Scan();
  EXPECT_TRUE(routed_.empty());
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(ReadText(Inbound("0000A009.bad")), "older");
  EXPECT_EQ(ReadBytes(Inbound("0000A009.b00")), p.Bytes());
}

// The stored message at `path` read at the FTS-0001 offsets.
struct StoredView {
  // The whole file. Callers of text() must know that it holds at least 190 bytes, since the start
  // of the text is computed without a check; the result includes the closing NUL.
  std::vector<uint8_t> b;
  std::string from() const { return GetFixedText(b, 0, 36); }
  std::string to() const { return GetFixedText(b, 36, 36); }
  std::string subject() const { return GetFixedText(b, 72, 72); }
  std::string date() const { return GetFixedText(b, 144, 20); }
  std::string text() const { return std::string(b.begin() + 190, b.end()); }
};

TEST_F(PacketScanTest, UndeliveredNetmailIsKeptForTheNetmailScan) {
  // The router reports each message as not finished, so both have to be written to the netmail
  // directory.
  route_result_ = false;
  Pkt p;
  Msg second;
  second.subject = "second";
  p.messages.push_back(second);
  std::string path = Put("0000A00A.PKT", p);
  Scan();
  ASSERT_EQ(routed_.size(), 2u);
  // The packet may go, because each of its messages now has a stored copy.
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(rescan_);
  std::vector<std::string> kept = Netmail();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], s_.dir.File("netmail/1.msg"));
  StoredView v{ReadBytes(kept[0])};
  ASSERT_GE(v.b.size(), 190u);
  EXPECT_EQ(v.from(), "Ann Other");
  EXPECT_EQ(v.to(), "bob@far.example");
  EXPECT_EQ(v.subject(), "Hello");
  EXPECT_EQ(v.date(), "22 Dec 26  18:00:00");
  EXPECT_EQ(GetU16LE(v.b, 166), 1);       // destination node
  EXPECT_EQ(GetU16LE(v.b, 168), 10);      // origin node
  EXPECT_EQ(GetU16LE(v.b, 172), 250);     // origin net
  EXPECT_EQ(GetU16LE(v.b, 174), 250);     // destination net
  EXPECT_EQ(GetU16LE(v.b, 186), 0x0001);  // attribute
  // The text is kept as it came, with the INTL line that the routed body no longer has, because
  // the netmail scan has to work out the addresses again.
  EXPECT_EQ(v.text(), std::string("\x01INTL 2:250/1 2:250/10\rHi Bob.\r") + '\0');
  EXPECT_EQ(StoredView{ReadBytes(kept[1])}.subject(), "second");
  EXPECT_NE(s_.Log().find("! [Scan] Undelivered netmail of packet 0000A00A.PKT kept as " + kept[0]),
            std::string::npos);

  // The netmail scan of the next run takes it as gateway mail.
  NetmailScanContext n;
  // Only the hooks this scan needs are filled in by hand, over the same configuration, downlinks
  // and message object, to show that the files written above can be read back.
  n.config = &s_.config();
  n.downlinks = s_.downlinks.get();
  n.message = &s_.message();
  n.log = s_.context.log;
  n.check_abort = [] { return false; };
  n.set_pending_bundle = [](int, std::string_view) {};
  bool rescan = false;
  n.mailer_rescan_needed = &rescan;
  std::vector<std::string> to;
  n.route = [&](GatewayMessage& m) {
    to.push_back(m.from_address.str() + " -> " + m.to_address.str());
    return true;
  };
  n.release_attach_files = [](std::string_view) {};
  ScanNetmail(n);
  // Sender and recipient come out as they did from the packet, so nothing needed for routing was
  // lost in the stored copy.
  EXPECT_EQ(to, (std::vector<std::string>{"ann.other@nina.example -> bob@far.example",
                                          "ann.other@nina.example -> bob@far.example"}));
  // The route hook returned true, so the stored messages are removed.
  EXPECT_TRUE(Netmail().empty());
}

TEST_F(PacketScanTest, CarbonCopiesNotServedAreKeptForThemAlone) {
  // The recipients the router reports as left over; carl counts as served.
  not_served_ = {"dora@far.example"};
  Pkt p;
  p.messages[0].text =
      "\x01INTL 2:250/1 2:250/10\rCC: carl@far.example\rCC: dora@far.example\rHi all.\r";
  Put("0000A00B.PKT", p);
  Scan();
  ASSERT_EQ(Netmail().size(), 1u);
  StoredView v{ReadBytes(Netmail()[0])};
  // The copy is addressed to UUCP and names dora in a TO: line. Both CC: lines are gone, so the
  // next run does not send to carl a second time.
  EXPECT_EQ(v.to(), "UUCP");
  EXPECT_EQ(v.text(),
            std::string("\x01INTL 2:250/1 2:250/10\rTO: dora@far.example\rHi all.\r") + '\0');
  EXPECT_NE(s_.Log().find("kept as"), std::string::npos);
}

// The message has no FMPT line, and its point stands only in the packet header, which is deleted
// with the packet. The kept copy therefore gets an FMPT 5 line in front; without it the next scan
// would see 2:250/10, which is not the downlink's address 2:250/10.5.
TEST_F(PacketScanTest, PointFromThePacketHeaderGoesIntoTheKeptMessage) {
  (*s_.downlinks)[1].identity.link_address = "2:250/10.5";
  route_result_ = false;
  Pkt p;
  p.orig_point = 5;
  Put("0000A00C.PKT", p);
  Scan();
  ASSERT_EQ(routed_.size(), 1u);
  EXPECT_EQ(routed_[0].from_address, "ann.other@nina.example");
  ASSERT_EQ(Netmail().size(), 1u);
  EXPECT_EQ(StoredView{ReadBytes(Netmail()[0])}.text(),
            std::string("\x01"
                        "FMPT 5\r\x01INTL 2:250/1 2:250/10\rHi Bob.\r") +
                '\0');
}

TEST_F(PacketScanTest, APacketStaysWhenItsUndeliveredMailCannotBeKept) {
  route_result_ = false;
  // The directory does not exist, so writing the stored message fails. The packet is then the only
  // copy left and must not be deleted.
  s_.config().netmail_dir = s_.dir.File("no/such/dir/");
  std::string path = Put("0000A00D.PKT", Pkt{});
  Scan();
  EXPECT_EQ(routed_.size(), 1u);
  EXPECT_TRUE(PathExists(path));
  EXPECT_NE(s_.Log().find("! [Scan] Cannot keep undelivered netmail of packet 0000A00D.PKT, "
                          "packet kept"),
            std::string::npos)
      << s_.Log();
}

// Three things carry a packet's name without being a regular file of the inbound: a link to a
// packet elsewhere, a directory, and a link packed in a bundle. The target is a valid packet, so
// following either link would show up in routed_.
TEST_F(PacketScanTest, OnlyRegularFilesInTheInboundAreRead) {
  testing::TempDir outside;
  std::string elsewhere = outside.File("0000C001.PKT");
  WriteBytes(elsewhere, Pkt{}.Bytes());
  ASSERT_EQ(symlink(elsewhere.c_str(), Inbound("0000C002.PKT").c_str()), 0);
  ASSERT_TRUE(MakePath(Inbound("0000C003.PKT")));
  // A bundle with a link among its members.
  testing::TempDir scratch;
  ASSERT_EQ(symlink(elsewhere.c_str(), scratch.File("0000C004.PKT").c_str()), 0);
  // With -y zip stores the link itself and not the file it points to, and -j drops the directory,
  // so the member is a link named 0000C004.PKT.
  ASSERT_EQ(
      RunCommand({"zip", "-q", "-j", "-y", Inbound("0000ABCD.TH0"), scratch.File("0000C004.PKT")})
          .exit_code,
      0);
  Scan();
  // The archiver did run once, for the bundle, so the member was held back after unpacking and not
  // because the bundle was passed over.
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_TRUE(routed_.empty());
  EXPECT_TRUE(PathExists(elsewhere));
  EXPECT_EQ(ReadBytes(elsewhere), Pkt{}.Bytes());
  // The link member never reaches the inbound.
  struct stat info {};
  // lstat looks at the name itself and does not follow it, so even a link whose target is missing
  // would be found.
  EXPECT_NE(lstat(Inbound("0000C004.PKT").c_str(), &info), 0);
}

TEST_F(PacketScanTest, APacketPast2GiBIsLeftAlone) {
  // The file begins with a good packet for the gateway, so its size is the only reason for leaving
  // it unread. It keeps its name and is not set aside as .bad.
  std::string path = Put("0000A0FF.PKT", Pkt{});
  // Sparse: the size passes 2 GiB without the disk space.
  ASSERT_EQ(truncate(path.c_str(), off_t{1} << 31), 0);
  Scan();
  EXPECT_TRUE(routed_.empty());
  EXPECT_TRUE(PathExists(path));
  EXPECT_NE(s_.Log().find("! [Scan] Packet 0000A0FF.PKT is larger than 2 GiB, left alone\r\n"),
            std::string::npos)
      << s_.Log();
}

TEST_F(PacketScanTest, CutTextSetsThePacketAside) {
  Pkt p;
  p.terminated = false;
  std::vector<uint8_t> bytes = p.Bytes();
  // Without its NUL the text is unfinished, so the message is not routed at all. This differs from
  // a packet that only lacks the closing 00 00, where the last message is whole.
  bytes.resize(bytes.size() - 3);  // the text's last bytes and its NUL
  WriteBytes(Inbound("0000F001.PKT"), bytes);
  Scan();
  EXPECT_TRUE(routed_.empty());
  EXPECT_TRUE(PathExists(Inbound("0000F001.bad")));
}

TEST_F(PacketScanTest, KeptCopyIsNoFileAttachAndKeepsNoFlags) {
  route_result_ = false;
  Pkt p;
  p.messages[0].attribute = 0x0011;  // Private, File attached
  // In a file-attach netmail the subject names the file to send. If the kept copy still had that
  // attribute bit, the mailer would take this path as a file to send out.
  p.messages[0].subject = "/etc/passwd";
  p.messages[0].text =
      "\x01INTL 2:250/1 2:250/10\r\x01"
      "FLAGS KFS LOK\rHi Bob.\r";
  Put("0000F002.PKT", p);
  Scan();
  std::vector<std::string> kept = Netmail();
  ASSERT_EQ(kept.size(), 1u);
  StoredView v{ReadBytes(kept[0])};
  // Of 0x0011 only the Private bit 0x0001 is left; 0x0010, the file attach, is cleared.
  EXPECT_EQ(GetU16LE(v.b, 186), 0x0001);
  EXPECT_EQ(v.text().find("\x01"
                          "FLAGS"),
            std::string::npos)
      << v.text();
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// Gives the scan context a history of echomail already gated. The history is a member of the
// fixture, so it is remembered from one Scan to the next within a test, but each test starts with
// its own.
class PacketHistoryTest : public testing::PacketScanTest {
 protected:
  PacketHistoryTest() {
    // The period is given in seconds: 30 * 86400 = 2592000, which is 30 days.
    history_.Open(s_.dir.path(), NowSeconds(), 30 * 86400);
    c_.history = [this] { return &history_; };
    c_.flush_history = [this] { history_.Flush(); };
  }
  static testing::Msg Echo(const std::string& text) {
    testing::Msg m;
    m.to = "All";
    m.from = "Nina";
    m.subject = "Hello";
    // The AREA line must come first, since that is what makes the message echomail; callers pass
    // only what follows it.
    m.text = "AREA:ALT.TEST\r" + text;
    return m;
  }
  DupeHistory history_;
};

// A message with an MSGID is known again by it. Without one the text counts, leaving out SEEN-BY
// and PATH, which change from system to system: the second case gates one message, the third, with
// different first lines, gates two. A PATH that already holds the gateway's 250/1 stops a message
// even at its first arrival.
TEST_F(PacketHistoryTest, EachEchomailIsGatedOnceWhateverWayItComes) {
  const std::string kBody = "Hello group.\r--- tosser\r * Origin: Nina's (2:250/10)\r";
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // one packet each
    size_t gated;
  } cases[] = {
      {"the same MSGID in two packets",
       {"\x01MSGID: 2:250/10 00000001\r" + kBody + "SEEN-BY: 250/10\r",
        "\x01MSGID: 2:250/10 00000001\r" + kBody + "SEEN-BY: 250/10 20\r\x01PATH: 250/20\r"},
       1},
      {"no MSGID, twice with another SEEN-BY and PATH",
       {kBody + "SEEN-BY: 250/10\r\x01PATH: 250/10\r",
        kBody + "SEEN-BY: 250/10 30 251/1\r\x01PATH: 250/30 10\r"},
       1},
      {"two messages without MSGID", {"First.\r" + kBody, "Other.\r" + kBody}, 2},
      {"back through the gateway (PATH)",
       {"\x01MSGID: 2:250/10 00000002\r" + kBody + "SEEN-BY: 250/1 10\r\x01PATH: 250/1 10\r"},
       0},
  };
  for (const Case& c : cases) {
    // Only the captured articles are cleared. The history carries on through the cases, so each
    // case needs an MSGID or a text no earlier case has used.
    articles_.clear();
    int n = 0;
    for (const std::string& text : c.texts) {
      testing::Pkt p;
      p.messages = {Echo(text)};
      Put("0000000" + std::to_string(++n) + ".PKT", p);
      // Each text gets a scan of its own, so the second copy is judged by what the history kept
      // from the scan before.
      Scan();
    }
    EXPECT_EQ(articles_.size(), c.gated) << c.name;
  }
  std::string log = s_.Log();
  EXPECT_NE(log.find("^ [Scan] Echomail 2:250/10 00000001 in alt.test from 2:250/10 gated before"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("has been through the gateway (PATH), not gated"), std::string::npos);
  EXPECT_NE(log.find("duplicate or looped echomail not gated"), std::string::npos);
}

TEST_F(PacketHistoryTest, TheTrailGoesWithTheMessageToTheRouter) {
  EchoTrail seen;
  // Replaces the fixture's hook to look at the message while it is being routed; the trail is
  // copied out there, as the message object belongs to the run.
  c_.route_article = [&](GatewayMessage& m, std::string_view, int, int, CrosspostTable&,
                         std::string_view, std::string_view, ArticleDestinations*) {
    seen = m.echo_trail;
    return true;
  };
  testing::Pkt p;
  p.messages = {Echo("Hi.\rSEEN-BY: 250/10 20\r\x01PATH: 250/20 10\r")};
  Put("00000001.PKT", p);
  Scan();
  EXPECT_TRUE(seen.present);
  // A node is packed as net * 65536 + node, so 250/10 is 16384010. In "250/10 20" the 20 has no
  // net of its own and takes 250 from the entry before.
  EXPECT_EQ(seen.seen_by, (std::vector<NetNode>{250u << 16 | 10, 250u << 16 | 20}));
  // The path keeps the order of its line, 20 before 10, as it tells the way the message took.
  EXPECT_EQ(seen.path, (std::vector<NetNode>{250u << 16 | 20, 250u << 16 | 10}));
}

}  // namespace
}  // namespace zk

/*
 * Runs the FTN writer against a scratch setup and compares the bytes it leaves on disk with bytes
 * built by hand. WriteFtnMessage takes a slot: -1 stores the message as a numbered .msg file in
 * the netmail directory, while 0 or 1 appends it to that link's packet in the work directory. A
 * packet stays open across messages, so a test closes it with ClosePacket before reading it back.
 * SendFileAttachNotice and WriteNumberedMessage are tested on their own as well. The fixture's
 * single message object is refilled for each write, and its config, log lines and rescan flag are
 * shared by the writes within one test.
 */
#include "gateway/writers/ftn_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/kludges.h"
#include "gateway/writers/ftn_test_setup.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::FtnTestSetup;
using testing::PackedView;
using testing::PacketView;
using testing::ReadBytes;
using testing::ReadPacket;
using testing::ReadStored;
using testing::StoredView;
using testing::WriteText;

class FtnWriterTest : public ::testing::Test {
 protected:
  // Refills the one message that gw_ owns and returns a reference to it, so a second call in a
  // test wipes what an earlier reference still points at. Fields not set here are left as Clear
  // leaves them, and a test changes just what it is about.
  GatewayMessage& NewMessage() {
    GatewayMessage& m = *gw_.message;
    m.Clear();
    m.from_name = "Gate Keeper";
    m.from_address = "2:250/1";
    m.to_name = "Nina Node";
    m.to_address = "2:250/10";
    m.subject = "Greetings";
    m.date = "22 Dec 26  18:30:15";
    m.body_buffer.Assign("Hello Nina\r");
    return m;
  }
  // The kludge lines in the order expected: PID, MSGID with the setup's serial, then INTL with the
  // destination before the origin and no points. Whatever else a case needs goes into extra, after
  // INTL. A message whose MSGID comes from a Message-ID header needs its own expected text.
  std::string Kludges(const std::string& intl, const std::string& extra = "") {
    return "\x01PID: ZK 1.02\r\x01MSGID: 2:250/1 00c0ffee\r\x01INTL " + intl + "\r" + extra;
  }
  // Built anew for each test, as the framework makes a new fixture object every time; the first
  // stored message is therefore 1.msg.
  FtnTestSetup gw_;
};

TEST_F(FtnWriterTest, FirstStoredMessageIsOneMsgWithItsHeaderAndText) {
  GatewayMessage& m = NewMessage();
  m.to_name = "Otto Point";
  m.to_address = "2:250/20.5";
  // The length is given because the cleaning cases are counted byte by byte. The leading CR LF
  // goes, the inner LF becomes CR, the 0x01 becomes @ so that it cannot start a kludge, 0x1A is
  // dropped, and the two closing CRs become one. The 18 bytes end up as the 15 of Hello, CR,
  // world@x, CR and the closing zero.
  m.body_buffer.Assign(std::string("\r\nHello\nworld\x01x\x1A\r\r", 18));
  ASSERT_TRUE(WriteFtnMessage(gw_.context, m, -1, 0, false));

  // Lower case: the name Linux tossers and mailers look for.
  EXPECT_EQ(gw_.Names("netmail"), std::vector<std::string>{"1.msg"});
  std::vector<uint8_t> bytes = ReadBytes(gw_.Netmail("1.msg"));
  // Offsets are those of the 190-byte stored header. Names have 36-byte fields (0 and 36) and the
  // subject has 72 bytes (72 to 143), which is why the date starts at 144.
  ByteFixture f(190);
  f.Raw(0, "Gate Keeper")
      .Raw(36, "Otto Point")
      .Raw(72, "Greetings")
      .Raw(144, "22 Dec 26  18:30:15")
      .U16(166, 20)       // destination node
      .U16(168, 1)        // origin node
      .U16(172, 250)      // origin net
      .U16(174, 250)      // destination net
      .U16(176, 2)        // destination zone
      .U16(178, 2)        // origin zone
      .U16(180, 5)        // destination point
      .U16(182, 0)        // origin point
      .U16(186, 0x0181);  // the default: Private, Kill/sent, Local
  ASSERT_GE(bytes.size(), 190u);
  // The whole header is compared, so a stray value at an offset not listed above fails too. The
  // text starts right behind it, at byte 190.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 190), f.bytes());
  // TOPT for the point; INTL stops before it.
  EXPECT_EQ(std::string(bytes.begin() + 190, bytes.end()),
            Kludges("2:250/20 2:250/1", "\x01TOPT 5\r") + std::string("Hello\rworld@x\r\0", 15));
  // A stored message raises the rescan flag; a write that fails must leave it down, as
  // NoFreeMessageNumberGivesFalse checks.
  EXPECT_TRUE(gw_.rescan);
}

TEST_F(FtnWriterTest, StoredMessageTakesTheNumberAfterTheHighest) {
  WriteText(gw_.Netmail("7.MSG"), "x");
  WriteText(gw_.Netmail("3.msg"), "x");
  WriteText(gw_.Netmail("notes.msg"), "x");
  // Numbers no message can follow are not counted (no overflow).
  WriteText(gw_.Netmail("2147483647.msg"), "x");
  // This one does not even fit 32 bits, while 2147483647 is the largest signed 32-bit value and
  // has no successor. That leaves 7 and 3, the extension counting in either case, so the new file
  // is 8.msg.
  WriteText(gw_.Netmail("99999999999.msg"), "x");
  ASSERT_TRUE(WriteFtnMessage(gw_.context, NewMessage(), -1, 0, false));
  EXPECT_TRUE(testing::PathExists(gw_.Netmail("8.msg")));
}

TEST_F(FtnWriterTest, KludgeBlockCases) {
  // Both addresses are longer than the 35 characters that a 36-byte name field holds beside its
  // closing zero. The sender is cut there and its full form moves to REPLYADDR; the recipient is
  // replaced by UUCP and moves to a TO: line.
  const std::string long_sender = "averyveryverylongname.person@example.org";    // 40
  const std::string long_recipient = "someone.with.a.long.address@example.com";  // 39
  // One message and what it must become: the two names in the stored header, and all the text
  // before the body. The TO: line is part of that text but has no 0x01 in front, so a reader sees
  // it, and an empty line sets it off from the body.
  struct Row {
    const char* label;
    std::string from_name, from_address, to_name, to_address, reply_to;
    uint32_t attributes;
    bool to_line_always;
    std::string header_from, header_to, kludges;
  };
  // Some literals are split after \x01 because a hex escape swallows every hex digit that follows:
  // \x01FMPT in one piece would be read as \x01F. The FLAGS row combines its bits as LOK, KFS, DIR
  // and expects DIR KFS LOK, so the order of the words is the writer's and not the caller's.
  const Row rows[] = {
      {"origin point gives FMPT, no TOPT without a destination point", "Gate Keeper", "2:250/1.7",
       "Nina Node", "2:250/10", "", 0, false, "Gate Keeper", "Nina Node",
       Kludges("2:250/10 2:250/1",
               "\x01"
               "FMPT 7\r")},
      {"FLAGS words in their order", "Gate Keeper", "2:250/1", "Nina Node", "2:250/10", "",
       0x0181 | kFlagLok | kFlagKfs | kFlagDir, false, "Gate Keeper", "Nina Node",
       Kludges("2:250/10 2:250/1",
               "\x01"
               "FLAGS DIR KFS LOK\r")},
      {"a 40-character sender is cut and gets REPLYADDR/REPLYTO", long_sender, "2:250/1",
       "Nina Node", "2:250/10", "", 0, false, long_sender.substr(0, 35), "Nina Node",
       Kludges("2:250/10 2:250/1",
               "\x01REPLYADDR " + long_sender + "\r\x01REPLYTO 2:250/1 UUCP\r")},
      {"a reply address wins", "Gate Keeper", "2:250/1", "Nina Node", "2:250/10",
       "back@example.org", 0, false, "Gate Keeper", "Nina Node",
       Kludges("2:250/10 2:250/1", "\x01REPLYADDR back@example.org\r\x01REPLYTO 2:250/1 UUCP\r")},
      {"a long recipient goes into a TO: line", "Gate Keeper", "2:250/1", long_recipient,
       "2:250/10", "", 0, false, "Gate Keeper", "UUCP",
       Kludges("2:250/10 2:250/1", "TO: " + long_recipient + "\r\r")},
      {"ToLineAlways", "Gate Keeper", "2:250/1", "Nina Node", "2:250/10", "", 0, true,
       "Gate Keeper", "UUCP", Kludges("2:250/10 2:250/1", "TO: Nina Node\r\r")},
      {"no TO: line for UUCP itself", "Gate Keeper", "2:250/1", "uucp", "2:250/10", "", 0, true,
       "Gate Keeper", "uucp", Kludges("2:250/10 2:250/1")},
  };
  for (const Row& row : rows) {
    // A setup of its own for each row keeps to_line_always from leaking into the next one and
    // makes every message 1.msg.
    FtnTestSetup gw;
    gw.config->to_line_always = row.to_line_always;
    GatewayMessage& m = *gw.message;
    m.Clear();
    m.from_name = row.from_name;
    m.from_address = row.from_address;
    m.to_name = row.to_name;
    m.to_address = row.to_address;
    m.reply_to = row.reply_to;
    m.subject = "S";
    m.body_buffer.Assign("B");
    ASSERT_TRUE(WriteFtnMessage(gw.context, m, -1, row.attributes, false)) << row.label;
    StoredView v = ReadStored(gw.Netmail("1.msg"));
    EXPECT_EQ(v.from(), row.header_from) << row.label;
    EXPECT_EQ(v.to(), row.header_to) << row.label;
    // The body B comes without a line end, and the writer adds the CR and the zero. The explicit
    // length 3 keeps that zero in the expected string.
    EXPECT_EQ(v.text, row.kludges + std::string("B\r\0", 3)) << row.label;
  }
}

TEST_F(FtnWriterTest, VisibleHeaderLinesGetAnEmptyLineBeforeTheBody) {
  // The rule hides X- lines by putting 0x01 in front of them, while a header that matches no rule
  // stays as plain text. X-Mailer thus ends up among the kludges, and Organization is the visible
  // line that calls for the empty line before the body.
  gw_.config->header_rules[0] = {"X-*", kHeaderHide};
  gw_.config->unknown_header_action = kHeaderText;
  GatewayMessage& m = NewMessage();
  m.header_buffer.Assign("X-Mailer: foo\nOrganization: Example\n");
  ASSERT_TRUE(WriteFtnMessage(gw_.context, m, -1, 0, false));
  StoredView v = ReadStored(gw_.Netmail("1.msg"));
  EXPECT_EQ(v.text, Kludges("2:250/10 2:250/1") + "\x01X-Mailer: foo\rOrganization: Example\r\r" +
                        std::string("Hello Nina\r\0", 12));
}

TEST_F(FtnWriterTest, ThreeAttachedFilesGiveThreeAttachMessages) {
  MakePath(gw_.dir.File("src"));
  for (const char* name : {"a.txt", "b1.txt", "b2.txt"})
    WriteText(gw_.dir.File("src/") + name, name);
  GatewayMessage& m = NewMessage();
  // The list is separated by spaces and may hold wildcards: two words here, but three files, and
  // the count of messages follows the files.
  m.attachments = gw_.dir.File("src/a.txt") + " " + gw_.dir.File("src/b*.txt");
  ASSERT_TRUE(WriteFtnMessage(gw_.context, m, -1, 0, false));

  ASSERT_EQ(gw_.Names("netmail"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  std::vector<std::string> dirs;
  for (const std::string& p : FindFiles(gw_.dir.File("attach/*"), FindKind::kDirectories)) {
    dirs.push_back(p);
  }
  // One directory serves all the files of a message, so the three subjects differ only in the file
  // name.
  ASSERT_EQ(dirs.size(), 1u);
  const char* names[] = {"a.txt", "b1.txt", "b2.txt"};
  for (int i = 0; i < 3; ++i) {
    StoredView v = ReadStored(gw_.Netmail(std::to_string(i + 1) + ".msg"));
    std::string copy = dirs[0] + "/" + names[i];
    EXPECT_EQ(v.subject(), copy) << i;
    EXPECT_EQ(testing::ReadText(copy), names[i]) << i;
    // 0x0191 is the default 0x0181 plus the bit 0x0010 for an attached file.
    EXPECT_EQ(v.attribute(), 0x0191) << i;
    std::string body = i == 0 ? std::string("Hello Nina\r\0", 12)
                              : std::string("*[Files attached from a previous message]\r\0", 43);
    // Stops before the substr below, whose start would wrap round to a huge value and throw if the
    // text were shorter than the body.
    ASSERT_GE(v.text.size(), body.size()) << i;
    EXPECT_EQ(v.text.substr(v.text.size() - body.size()), body) << i;
  }
  // The writer changes subject and body for each attach message, so the caller's message must come
  // back as it was and can be used for the next destination.
  EXPECT_EQ(m.subject, "Greetings");
  EXPECT_EQ(m.body_buffer.view(), "Hello Nina\r");
  EXPECT_EQ(m.to_name, "Nina Node");
}

TEST_F(FtnWriterTest, AttachedFilesNotCopiedMeanNoMessage) {
  // The sender's files may be removed once the message is out: without
  // every one of them it does not go.
  MakePath(gw_.dir.File("src"));
  WriteText(gw_.dir.File("src/small.txt"), "small");
  WriteText(gw_.dir.File("src/big.txt"), std::string(8192, 'b'));
  std::string list = gw_.dir.File("src/small.txt") + " " + gw_.dir.File("src/big.txt");

  auto make_dir = gw_.context.new_attach_dir;
  // An empty name is how the callback reports that no directory could be made. The real callback
  // is kept in make_dir and put back for the second half.
  gw_.context.new_attach_dir = [] { return std::string(); };
  GatewayMessage& m = NewMessage();
  m.attachments = list;
  EXPECT_FALSE(WriteFtnMessage(gw_.context, m, -1, 0, false));
  EXPECT_TRUE(gw_.Names("netmail").empty());
  gw_.context.new_attach_dir = make_dir;

  // A full disk: no file may grow past 1 KB, so the second copy fails.
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards. The 5 bytes of small.txt fit under 1024, the 8192 of big.txt do not.
  small.rlim_cur = 1024;
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the writer can handle.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  m.attachments = list;
  bool written = WriteFtnMessage(gw_.context, m, -1, 0, false);
  // The limit holds for the whole process, so it is lifted before any expectation is checked; the
  // result waits in written until then.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_TRUE(gw_.Names("netmail").empty());
  // The copy that was made is gone again.
  ASSERT_TRUE(testing::PathExists(gw_.dir.File("attach/ZK_1")));
  // These two checks mean something because the directory is known to exist: the second attempt
  // did get as far as copying, and small.txt was removed after big.txt failed.
  EXPECT_FALSE(testing::PathExists(gw_.dir.File("attach/ZK_1/small.txt")));
  EXPECT_FALSE(testing::PathExists(gw_.dir.File("attach/ZK_1/big.txt")));
  std::string log;
  for (const std::string& line : gw_.log_lines) log += line + "\n";
  EXPECT_NE(log.find("! [Post] Fido; File attach directory could not be created"),
            std::string::npos);
  EXPECT_NE(log.find("! [Post] Fido; " + gw_.dir.File("src/big.txt") + " could not be copied"),
            std::string::npos)
      << log;
}

TEST_F(FtnWriterTest, AttachedFilesOfTheSameNameKeepTheirOwnCopies) {
  // Two directories, one file name: the second copy must not replace the
  // first one that the first message already announces.
  for (const char* d : {"one", "two"}) {
    MakePath(gw_.dir.File(d));
    WriteText(gw_.dir.File(d) + "/readme.txt", std::string("from ") + d);
  }
  GatewayMessage& m = NewMessage();
  m.attachments = gw_.dir.File("one/readme.txt") + " " + gw_.dir.File("two/readme.txt");
  ASSERT_TRUE(WriteFtnMessage(gw_.context, m, -1, 0, false));
  ASSERT_EQ(gw_.Names("netmail"), (std::vector<std::string>{"1.msg", "2.msg"}));
  const char* contents[] = {"from one", "from two"};
  std::vector<std::string> subjects;
  for (int i = 0; i < 2; ++i) {
    StoredView v = ReadStored(gw_.Netmail(std::to_string(i + 1) + ".msg"));
    subjects.push_back(v.subject());
    // The recipient still sees the original file name, so the copies must be kept apart by their
    // directories and not by renaming. Each subject is also the path under which that message's
    // own content is found.
    EXPECT_EQ(v.subject().substr(v.subject().rfind('/') + 1), "readme.txt") << i;
    EXPECT_EQ(testing::ReadText(v.subject()), contents[i]) << i;
  }
  EXPECT_NE(subjects[0], subjects[1]);
}

TEST_F(FtnWriterTest, FullBodyStillEndsWithCrAndZero) {
  GatewayMessage& m = NewMessage();
  // The body has no line end of its own and is far longer than a usual one. How much of it is kept
  // is not checked here, only that the CR and the zero still find room at the end.
  m.body_buffer.Assign(std::string(70000, 'x'));
  ASSERT_TRUE(WriteFtnMessage(gw_.context, m, -1, 0, false));
  std::string text = ReadStored(gw_.Netmail("1.msg")).text;
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), std::string("\r\0", 2));
}

TEST_F(FtnWriterTest, MsgidsOfCopiesAndOfAttachMessages) {
  // The copies of one article for several links share its MSGID, as
  // duplicate checks between those links need; the messages of one
  // multi-file attach and every attach notice get one of their own, or a
  // tosser would drop them as duplicates.
  auto msgid = [](const std::string& text) {
    // Takes the kludge from its 0x01 up to, but without, the CR. A missing one gives an empty
    // string, which fails the comparison with the expected id, and two missing ones fail as equal.
    size_t at = text.find("\x01MSGID: ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\r', at) - at);
  };
  // The same article goes to two links, each with its own packet, and both packets are closed so
  // that the loop below can read them.
  for (int slot : {0, 1}) {
    GatewayMessage& news = NewMessage();
    news.to_name = "fido%news!zk.test";
    ASSERT_TRUE(WriteFtnMessage(gw_.context, news, slot, 0, false)) << slot;
    ASSERT_TRUE(ClosePacket(gw_.output(slot)));
  }
  std::vector<std::string> article_ids;
  for (const std::string& name : gw_.Names("work", "*.ZK$")) {
    for (const PackedView& pm : ReadPacket(gw_.Work(name)).messages)
      article_ids.push_back(msgid(pm.text));
  }
  EXPECT_EQ(article_ids, (std::vector<std::string>(2, "\x01MSGID: 2:250/1 00c0ffee")));

  MakePath(gw_.dir.File("src"));
  for (const char* name : {"a.txt", "b.txt"}) WriteText(gw_.dir.File("src/") + name, name);
  GatewayMessage& mail = NewMessage();
  mail.attachments = gw_.dir.File("src/*.txt");
  ASSERT_TRUE(WriteFtnMessage(gw_.context, mail, -1, 0, false));
  ASSERT_TRUE(SendFileAttachNotice(gw_.context, 1, gw_.Outbound("X.MO0")));
  ASSERT_TRUE(SendFileAttachNotice(gw_.context, 1, gw_.Outbound("Y.MO0")));
  std::vector<std::string> ids;
  // The two attached files give 1.msg and 2.msg, the two notices 3.msg and 4.msg. The first keeps
  // the configured serial 00c0ffee, and the later ones must differ from it and from one another.
  for (const char* n : {"1.msg", "2.msg", "3.msg", "4.msg"})
    ids.push_back(msgid(ReadStored(gw_.Netmail(n)).text));
  EXPECT_EQ(ids[0], "\x01MSGID: 2:250/1 00c0ffee");
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t k = i + 1; k < ids.size(); ++k) EXPECT_NE(ids[i], ids[k]) << i << " " << k;
  }
}

TEST_F(FtnWriterTest, PacketForADownlinkCarriesItsPassword) {
  GatewayMessage& m = NewMessage();
  m.subject = std::string(60, 's');
  ASSERT_TRUE(WriteFtnMessage(gw_.context, m, 1, 0, false));
  DestinationOutput& out = gw_.output(1);
  ASSERT_EQ(out.state, kOutputPacket);
  ASSERT_TRUE(ClosePacket(out));
  EXPECT_EQ(out.state, kOutputClosed);

  // A packet is named after the context's clock as eight hex digits.
  std::string name = HexText(static_cast<uint32_t>(gw_.now), 8) + ".ZK$";
  ASSERT_EQ(gw_.Names("work", "*.ZK$"), std::vector<std::string>{name});
  PacketView p = ReadPacket(gw_.Work(name));
  // The month counts from zero, so December is 11. Zones stand twice, at 34 and 36 and again at 46
  // and 48, and the word at 44 is repeated at 40 with its two bytes exchanged (0x0001 and 0x0100).
  ByteFixture f(58);
  f.U16(0, 1)
      .U16(2, 10)  // origin and destination node
      .U16(4, 2026)
      .U16(6, 11)
      .U16(8, 22)  // 22 December 2026
      .U16(10, 18)
      .U16(12, 30)
      .U16(14, 15)  // 18:30:15
      .U16(18, 2)   // packet type
      .U16(20, 250)
      .U16(22, 250)       // nets
      .U8(25, 1)          // revision major
      .Raw(26, "Secret")  // the downlink's password, as stored
      .U16(34, 2)
      .U16(36, 2)  // zones
      .U16(40, 0x0100)
      .U8(43, 2)
      .U16(44, 0x0001)
      .U16(46, 2)
      .U16(48, 2);  // zones again
  EXPECT_EQ(p.header, f.bytes());
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_TRUE(p.terminated);
  const PackedView& pm = p.messages[0];
  ByteFixture fixed(34);
  // Origin comes before destination here, the reverse of the stored header's node fields. Offsets
  // 10 to 13 are left unset: a packed message written with attributes 0 is not expected to carry
  // the 0x0181 that a stored one gets.
  fixed.U16(0, 2).U16(2, 1).U16(4, 10).U16(6, 250).U16(8, 250).Raw(14, "22 Dec 26  18:30:15");
  EXPECT_EQ(pm.fixed, fixed.bytes());
  EXPECT_EQ(pm.to, "Nina Node");
  EXPECT_EQ(pm.from, "Gate Keeper");
  EXPECT_EQ(pm.subject, std::string(60, 's'));  // not cut to 35
  EXPECT_EQ(pm.text, Kludges("2:250/10 2:250/1") + "Hello Nina\r");
}

TEST_F(FtnWriterTest, EchoNewsGoesToAllWithAreaAndSeenBy) {
  GatewayMessage& m = NewMessage();
  m.from_name = "john.doe@example.org";
  // The part after the exclamation mark is the newsgroup. It becomes the AREA line in capitals,
  // ahead of the kludges and without 0x01, and the name in the message is All. SEEN-BY goes behind
  // the origin line that the body already ends with.
  m.to_name = "fido%news!comp.lang.c";
  m.to_address = "2:250/1";
  m.body_buffer.Assign("Text\r--- ZK 1.02\r * Origin: gateway (2:250/1)\r");
  ASSERT_TRUE(WriteFtnMessage(gw_.context, m, 0, 0, false));
  ASSERT_TRUE(ClosePacket(gw_.output(0)));
  std::vector<std::string> names = gw_.Names("work", "*.ZK$");
  ASSERT_EQ(names.size(), 1u);
  PacketView p = ReadPacket(gw_.Work(names[0]));
  // The gateway's own site has no password.
  EXPECT_EQ(std::vector<uint8_t>(p.header.begin() + 26, p.header.begin() + 34),
            std::vector<uint8_t>(8, 0));
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].to, "All");
  EXPECT_EQ(p.messages[0].text,
            "AREA:COMP.LANG.C\r" + Kludges("2:250/1 2:250/1") +
                "Text\r--- ZK 1.02\r * Origin: gateway (2:250/1)\rSEEN-BY: 2:250/1 2\r");
  EXPECT_TRUE(p.terminated);
}

TEST_F(FtnWriterTest, PacketClosesAfterTheMessageThatPassedTheEstimate) {
  // Each message counts its header, its body (60000 bytes + CR + zero)
  // and 178: the fourth passes 200000.
  for (int i = 1; i <= 5; ++i) {
    GatewayMessage& m = NewMessage();
    m.body_buffer.Assign(std::string(60000, 'a' + i));
    ASSERT_TRUE(WriteFtnMessage(gw_.context, m, 1, 0, false)) << i;
    // Bodies and fixed parts alone make 3 * 60180 = 180540 after the third message and 240720
    // after the fourth. The limit is looked at after a message is written, so the fourth still
    // goes into the packet it closes, and the fifth opens a new one.
    EXPECT_EQ(gw_.output(1).state, i == 4 ? kOutputClosed : kOutputPacket) << i;
  }
  ASSERT_TRUE(ClosePacket(gw_.output(1)));
  std::vector<std::string> names = gw_.Names("work", "*.ZK$");
  ASSERT_EQ(names.size(), 2u);
  PacketView first = ReadPacket(gw_.Work(names[0]));
  PacketView second = ReadPacket(gw_.Work(names[1]));
  EXPECT_TRUE(first.terminated);
  ASSERT_EQ(first.messages.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // 60001 is the body and the CR added to it; the closing zero is not part of the text the
    // packet reader returns.
    EXPECT_EQ(first.messages[i].text.size(), Kludges("2:250/10 2:250/1").size() + 60001) << i;
  }
  EXPECT_TRUE(second.terminated);
  ASSERT_EQ(second.messages.size(), 1u);
  EXPECT_EQ(second.messages[0].text.back(), '\r');
}

TEST_F(FtnWriterTest, AttachNoticeForADownlink) {
  // The path becomes the subject as it is given, and nothing has to exist under it. The
  // recipient's name and address come from the link in slot 1.
  ASSERT_TRUE(SendFileAttachNotice(gw_.context, 1, "/out/0000ABCD.MO0"));
  StoredView v = ReadStored(gw_.Netmail("1.msg"));
  EXPECT_EQ(v.from(), "ARCmail");
  EXPECT_EQ(v.to(), "Nina Node");
  EXPECT_EQ(v.subject(), "/out/0000ABCD.MO0");
  EXPECT_EQ(v.attribute(), 0x0191);
  EXPECT_EQ(GetU16LE(v.header, 166), 10);   // destination node
  EXPECT_EQ(GetU16LE(v.header, 174), 250);  // destination net
  EXPECT_NE(v.text.find("\x01"
                        "FLAGS DIR TFS\r"),
            std::string::npos);
}

TEST_F(FtnWriterTest, NoFreeMessageNumberGivesFalse) {
  // A netmail directory that does not exist: no try can create the file.
  gw_.config->netmail_dir = gw_.dir.File("missing");
  EXPECT_FALSE(WriteFtnMessage(gw_.context, NewMessage(), -1, 0, false));
  EXPECT_FALSE(gw_.rescan);
}

// The next number follows the highest numbered "*.msg" in any letter
// case; names that are not a number, or whose number leaves none after it,
// do not count.  Header and text go into the file as they are.
TEST(WriteNumberedMessageTest, TakesTheNumberAfterTheHighest) {
  // Files already in the directory, and the name the next message must get. Numbers are compared
  // as numbers: 3 and 12 give 13, although 3 sorts after 12 as text.
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "1.msg"},
      {{"3.msg", "12.MSG"}, "13.msg"},
      {{"5.msg", "x7.msg", "99999999999.msg"}, "6.msg"},
      {{"2147483647.msg", "9.msg"}, "10.msg"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    for (const std::string& name : c.present) WriteText(dir.File(name), "old");
    std::array<uint8_t, StoredHeaderLayout::kSize> header{};
    // Marks on the first and last header byte show that the header is written at full length and
    // that the text follows it directly.
    header[0] = 'F';
    header[StoredHeaderLayout::kSize - 1] = 0x81;
    // The directory is passed with its closing slash, and the path of the new file comes back.
    std::string path = WriteNumberedMessage(dir.path() + "/", header, std::string("Hi\r\0", 4));
    ASSERT_EQ(path, dir.File(c.expected)) << c.expected;
    std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), StoredHeaderLayout::kSize + 4);
    EXPECT_EQ(bytes[0], 'F');
    EXPECT_EQ(bytes[StoredHeaderLayout::kSize - 1], 0x81);
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), std::string("Hi\r\0", 4));
  }
}

TEST(WriteNumberedMessageTest, AMissingDirectoryGivesNoPath) {
  testing::TempDir dir;
  std::array<uint8_t, StoredHeaderLayout::kSize> header{};
  // An empty path is the failure result; the directory is not created on the way.
  EXPECT_EQ(WriteNumberedMessage(dir.File("none") + "/", header, std::string("\0", 1)), "");
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// In an encoded FTN id, =3A stands for a colon, =2F for a slash and the underscore for a space, so
// MSGID_2=3A250=2F10_0000abcd is 2:250/10 0000abcd. The parent is taken from the last id in
// References, here on a folded line, and not from the first.
TEST_F(FtnWriterTest, TheIdKludgesComeFromTheMessageIdAndItsParent) {
  const struct {
    const char* name;
    std::string header;
    std::string ids;  // the kludge lines after PID
  } cases[] = {
      {"no Message-ID: the gateway's serial", "Subject: x\r", "\x01MSGID: 2:250/1 00c0ffee\r"},
      {"an Internet id, kept as it is", "Message-ID: <a@b.example>\r",
       // CRC-32 of "<a@b.example>", by zlib.
       "\x01MSGID: <a@b.example> 7eb6e9a3\r\x01RFC-Message-ID: <a@b.example>\r"},
      {"a reply to an FTN message",
       "Message-ID: <a@b.example>\rReferences: <x@y>\r <MSGID_2=3A250=2F10_0000abcd@fidonet.org>\r",
       "\x01MSGID: <a@b.example> 7eb6e9a3\r\x01REPLY: 2:250/10 0000abcd\r"
       "\x01RFC-Message-ID: <a@b.example>\r"},
      {"an FTN message back from Usenet", "Message-ID: <MSGID_2=3A250=2F10_00001234@fidonet.org>\r",
       "\x01MSGID: 2:250/10 00001234\r"},
  };
  for (const auto& c : cases) {
    GatewayMessage& m = NewMessage();
    m.header_buffer.Assign(c.header);
    ASSERT_TRUE(WriteFtnMessage(gw_.context, m, -1, 0, false)) << c.name;
    std::vector<std::string> names = gw_.Names("netmail");
    ASSERT_FALSE(names.empty());
    std::vector<uint8_t> bytes = ReadBytes(gw_.Netmail(names.back()));
    std::string text(bytes.begin() + 190, bytes.end());
    // 14 is the length of the PID line with its 0x01 and CR. The comparison ends with the id
    // lines, as INTL and the body come after them.
    EXPECT_EQ(text.substr(0, 14 + c.ids.size()), "\x01PID: ZK 1.02\r" + c.ids) << c.name;
    // Removes the message so that the next case finds just its own file in the directory.
    DeleteFile(gw_.Netmail(names.back()));
  }
}

}  // namespace
}  // namespace zk

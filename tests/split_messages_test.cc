// End-to-end runs of the built zk on echomail that the sender's tosser
// split into parts (FSC-0047 SPLIT kludges): a complete set reaches
// Usenet and the local base as one message, whatever the order and the
// packets its parts came in; a set still incomplete a week after its
// first part is gated part by part; no part is lost or gated twice, also
// when a destination fails half-way.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// The body of every article of the rnews batches given, as Python's email
// reads them: "ARTICLE <Message-ID> <subject>" and the body's lines.
constexpr char kBatchReader[] = R"PY(
import email, sys
from email import policy
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    while data.startswith(b'#! rnews '):
        line, _, rest = data.partition(b'\n')
        n = int(line.split()[2])
        m = email.message_from_bytes(rest[:n], policy=policy.default)
        print('ARTICLE', m['Message-ID'], m['Subject'], 'DEFECTS', len(m.defects))
        print(m.get_content().rstrip('\n'))
        data = rest[n:]
)PY";

// Part `part` of 3 of Nina's long message in comp.lang.c, with its own
// MSGID, as her tosser writes them.
std::string Part(int part, int total = 3) {
  std::string p = std::to_string(part);
  return "AREA:COMP.LANG.C\r\x01MSGID: 2:250/10 0000100" + p +
         "\r\x01SPLIT: 22 Dec 26 18:00:00 @250/10      4711  0" + p + "/0" + std::to_string(total) +
         " +++++++++++\rText of part " + p +
         ".\r--- \r * Origin: Nina's Point (2:250/10)\rSEEN-BY: 250/10\r\x01PATH: 250/10\r";
}

// A type 2 packet from 2:250/10 to 2:250/1 with password SECRET: the
// 58-byte header (origin node 0, destination node 2, type 18, origin net
// 20, destination net 22, password 26, zones 34, 36, 46 and 48), each
// packed message (type 2, origin node 2, destination node 4, origin net
// 6, destination net 8, attribute 10, date 14, then to, from, subject and
// text, each ending in NUL), and two zero bytes.
std::vector<uint8_t> Packet(const std::vector<std::string>& texts, const std::string& to = "All") {
  ByteFixture f(58);
  f.U16(0, 10).U16(2, 1).U16(18, 2).U16(20, 250).U16(22, 250).Raw(26, "SECRET");
  f.U16(34, 2).U16(36, 2).U16(46, 2).U16(48, 2);
  std::vector<uint8_t> out = f.bytes();
  for (const std::string& text : texts) {
    const std::string from = "Nina Node", subject = "A long story";
    ByteFixture m(34 + to.size() + from.size() + subject.size() + text.size() + 4);
    m.U16(0, 2).U16(2, 10).U16(4, 1).U16(6, 250).U16(8, 250).U16(10, 0);
    m.Raw(14, "22 Dec 26  18:00:00");
    size_t at = 34;
    for (const std::string& t : {to, from, subject, text}) {
      m.Raw(at, t);
      at += t.size() + 1;
    }
    out.insert(out.end(), m.bytes().begin(), m.bytes().end());
  }
  out.insert(out.end(), {0, 0});
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Gateway {
 public:
  Gateway() {
    EXPECT_TRUE(testing::WriteSampleGateway(dir_.path()));
    EXPECT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    WriteText(Path("batch.py"), kBatchReader);
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  void Arrive(const std::vector<std::string>& texts, const std::string& name,
              const std::string& to = "All") {
    WriteBytes(Path("inbound/" + name + ".PKT"), Packet(texts, to));
    ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  }
  // Every article sent to the host so far, as Python reads them.
  std::string HostArticles() const {
    std::vector<std::string> argv = {"python3", Path("batch.py")};
    for (const std::string& b : FindFiles(Path("spool/uuhost/PN*.DAT"))) argv.push_back(b);
    testing::CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
  }
  std::vector<std::string> Waiting() const { return FindFiles(Path("SPLIT/*.0*")); }
  std::string Base() const {
    return PathExists(Path("jam/COMPLANC.jdt")) ? ReadText(Path("jam/COMPLANC.jdt")) : "";
  }

 private:
  TempDir dir_;
};

TEST(SplitMessagesTest, ACompleteSetIsGatedAsOneMessageInAnyArrivalOrder) {
  const std::vector<std::vector<std::vector<int>>> orders = {
      {{1, 2, 3}},      // one packet, in order
      {{3}, {1}, {2}},  // three packets, backwards and mixed
      {{2}, {3, 1}},
  };
  for (const auto& order : orders) {
    Gateway gw;
    size_t arrived = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      std::vector<std::string> texts;
      for (int p : order[i]) texts.push_back(Part(p));
      arrived += texts.size();
      gw.Arrive(texts, "0000000" + std::to_string(i + 1));
      if (arrived < 3) {
        EXPECT_EQ(gw.HostArticles(), "") << gw.Log();
        EXPECT_EQ(gw.Waiting().size(), arrived) << gw.Log();
      }
    }
    std::string articles = gw.HostArticles();
    EXPECT_EQ(articles,
              "ARTICLE <MSGID_2=3A250=2F10_00001001@fidonet.org> A long story DEFECTS 0\n"
              "Text of part 1.\nText of part 2.\nText of part 3.\n")
        << gw.Log();
    EXPECT_EQ(Count(gw.Base(), "Text of part"), 3u);
    EXPECT_EQ(Count(gw.Base(), "SPLIT"), 0u);
    EXPECT_TRUE(gw.Waiting().empty()) << gw.Log();
    EXPECT_TRUE(FindFiles(gw.Path("inbound/*.PKT")).empty()) << gw.Log();

    // A part arriving again later is a duplicate.
    gw.Arrive({Part(2)}, "00000009");
    EXPECT_EQ(gw.HostArticles(), articles) << gw.Log();
    EXPECT_TRUE(gw.Waiting().empty()) << gw.Log();
  }
}

TEST(SplitMessagesTest, AnIncompleteSetIsGatedPartByPartAfterAWeek) {
  Gateway gw;
  gw.Arrive({Part(1)}, "00000001");
  ASSERT_EQ(gw.Waiting().size(), 1u) << gw.Log();
  EXPECT_EQ(gw.HostArticles(), "");
  // A week and a day later, still without part 2 and 3.
  struct utimbuf t {};
  t.actime = t.modtime = time(nullptr) - 8 * 86400;
  ASSERT_EQ(utime(gw.Waiting()[0].c_str(), &t), 0);
  ASSERT_EQ(RunCommand({gw.Path("zk")}, "/").exit_code, 0) << gw.Log();
  EXPECT_NE(gw.Log().find("still incomplete after 7 days, its parts are gated alone"),
            std::string::npos)
      << gw.Log();
  EXPECT_EQ(gw.HostArticles(),
            "ARTICLE <MSGID_2=3A250=2F10_00001001@fidonet.org> A long story DEFECTS 0\n"
            "Text of part 1.\n")
      << gw.Log();
  EXPECT_TRUE(gw.Waiting().empty());

  // The late parts go alone too, the first one again not at all.
  gw.Arrive({Part(3), Part(1)}, "00000002");
  EXPECT_EQ(gw.HostArticles(),
            "ARTICLE <MSGID_2=3A250=2F10_00001001@fidonet.org> A long story DEFECTS 0\n"
            "Text of part 1.\n"
            "ARTICLE <MSGID_2=3A250=2F10_00001003@fidonet.org> A long story DEFECTS 0\n"
            "Text of part 3.\n")
      << gw.Log();
  EXPECT_TRUE(gw.Waiting().empty());
  EXPECT_EQ(Count(gw.Base(), "Text of part"), 2u);
}

TEST(SplitMessagesTest, AJoinedMessageThatMissedADestinationIsNotGatedTwice) {
  Gateway gw;
  gw.Arrive({Part(1), Part(2)}, "00000001");
  // The local base cannot be opened while the last part arrives.
  ASSERT_TRUE(MakePath(gw.Path("jam/COMPLANC.jhr")));
  gw.Arrive({Part(3)}, "00000002");
  EXPECT_TRUE(PathExists(gw.Path("inbound/00000002.PKT"))) << gw.Log();
  EXPECT_EQ(gw.Waiting().size(), 3u) << gw.Log();
  EXPECT_EQ(Count(gw.HostArticles(), "ARTICLE"), 1u) << gw.Log();

  std::filesystem::remove(gw.Path("jam/COMPLANC.jhr"));
  ASSERT_EQ(RunCommand({gw.Path("zk")}, "/").exit_code, 0) << gw.Log();
  EXPECT_EQ(Count(gw.HostArticles(), "ARTICLE"), 1u) << gw.Log();
  EXPECT_EQ(Count(gw.Base(), "Text of part 2."), 1u) << gw.Log();
  EXPECT_TRUE(gw.Waiting().empty()) << gw.Log();
  EXPECT_FALSE(PathExists(gw.Path("inbound/00000002.PKT"))) << gw.Log();
}

TEST(SplitMessagesTest, SplitNetmailToTheInternetLeavesAsOneMail) {
  Gateway gw;
  auto part = [](int p) {
    std::string n = std::to_string(p);
    return "\x01INTL 2:250/1 2:250/10\r\x01MSGID: 2:250/10 0000200" + n +
           "\r\x01SPLIT: 22 Dec 26 18:00:00 @250/10      4712  0" + n + "/02 +++++++++++\r" +
           "Mail part " + n + ".\r";
  };
  gw.Arrive({part(2)}, "00000001", "friend@example.com");
  EXPECT_TRUE(FindFiles(gw.Path("spool/uuhost/PM*.DAT")).empty()) << gw.Log();
  EXPECT_EQ(gw.Waiting().size(), 1u) << gw.Log();
  gw.Arrive({part(1)}, "00000002", "friend@example.com");
  std::vector<std::string> jobs = FindFiles(gw.Path("spool/uuhost/PM*.DAT"));
  ASSERT_EQ(jobs.size(), 1u) << gw.Log();
  std::string job = ReadText(jobs[0]);
  EXPECT_NE(job.find("Mail part 1.\nMail part 2.\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nMessage-ID: <MSGID_2=3A250=2F10_00002001@fidonet.org>\n"),
            std::string::npos)
      << job;
  EXPECT_TRUE(gw.Waiting().empty()) << gw.Log();

  // A joined netmail that cannot leave now is kept whole as a stored
  // netmail for the next run.
  DeleteFile(jobs[0]);
  std::filesystem::remove_all(gw.Path("spool/uuhost"));
  WriteText(gw.Path("spool/uuhost"), "not a directory");
  auto second = [&](int p) {
    std::string text = part(p);
    text.replace(text.find("4712"), 4, "4713");
    return text;
  };
  gw.Arrive({second(1), second(2)}, "00000003", "friend@example.com");
  std::vector<std::string> kept;
  for (const std::string& f : FindFiles(gw.Path("netmail/*.msg"))) {
    std::string t = ReadText(f);
    if (t.find("Mail part") != std::string::npos) kept.push_back(t);
  }
  ASSERT_EQ(kept.size(), 1u) << gw.Log();
  EXPECT_NE(gw.Log().find("Undelivered netmail of packet 00000003.PKT kept as"), std::string::npos)
      << gw.Log();
  EXPECT_NE(kept[0].find("Mail part 1.\r"), std::string::npos) << kept[0];
  EXPECT_NE(kept[0].find("Mail part 2.\r"), std::string::npos) << kept[0];
  EXPECT_TRUE(gw.Waiting().empty()) << gw.Log();
}

// A stored netmail from the local user Sam Sysop (2:250/1) to the gateway
// for friend@example.com: from-name at 0, to-name 36, subject 72, date
// 144, destination node 166, origin node 168, origin net 172, destination
// net 174, attribute 186 (Private, Local), the text at 190.
std::vector<uint8_t> StoredNetmail(const std::string& text) {
  ByteFixture f(190 + text.size() + 1);
  f.Raw(0, "Sam Sysop").Raw(36, "friend@example.com").Raw(72, "A long letter");
  f.Raw(144, "22 Dec 26  18:00:00").U16(166, 1).U16(168, 1).U16(172, 250).U16(174, 250);
  f.U16(186, 0x0101).Raw(190, text);
  return f.bytes();
}

std::string StoredPart(int part, const std::string& serial = "4714") {
  std::string n = std::to_string(part);
  return "\x01INTL 2:250/1 2:250/1\r\x01MSGID: 2:250/1 0000300" + n +
         "\r\x01SPLIT: 22 Dec 26 18:00:00 @250/1       " + serial + "  0" + n +
         "/02 +++++++++++\rLetter part " + n + ".\r";
}

TEST(SplitMessagesTest, SplitStoredNetmailWaitsForItsSetOrAWeek) {
  Gateway gw;
  auto run = [&] { ASSERT_EQ(RunCommand({gw.Path("zk")}, "/").exit_code, 0) << gw.Log(); };
  auto jobs = [&] { return FindFiles(gw.Path("spool/uuhost/PM*.DAT")); };
  WriteBytes(gw.Path("netmail/20.msg"), StoredNetmail(StoredPart(2)));
  run();
  EXPECT_TRUE(jobs().empty()) << gw.Log();
  EXPECT_TRUE(PathExists(gw.Path("netmail/20.msg")));
  EXPECT_NE(gw.Log().find("is part 2 of a split netmail, kept until its set is complete"),
            std::string::npos)
      << gw.Log();

  WriteBytes(gw.Path("netmail/21.msg"), StoredNetmail(StoredPart(1)));
  run();
  ASSERT_EQ(jobs().size(), 1u) << gw.Log();
  std::string job = ReadText(jobs()[0]);
  EXPECT_NE(job.find("Letter part 1.\nLetter part 2.\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nMessage-ID: <MSGID_2=3A250=2F1_00003001@fidonet.org>\n"), std::string::npos)
      << job;
  EXPECT_FALSE(PathExists(gw.Path("netmail/20.msg")));
  EXPECT_FALSE(PathExists(gw.Path("netmail/21.msg")));
  DeleteFile(jobs()[0]);

  // Another letter whose second part never comes goes alone after a week.
  WriteBytes(gw.Path("netmail/22.msg"), StoredNetmail(StoredPart(1, "4715")));
  run();
  EXPECT_TRUE(jobs().empty()) << gw.Log();
  struct utimbuf t {};
  t.actime = t.modtime = time(nullptr) - 8 * 86400;
  ASSERT_EQ(utime(gw.Path("netmail/22.msg").c_str(), &t), 0);
  run();
  ASSERT_EQ(jobs().size(), 1u) << gw.Log();
  EXPECT_NE(ReadText(jobs()[0]).find("Letter part 1.\n"), std::string::npos);
  EXPECT_FALSE(PathExists(gw.Path("netmail/22.msg")));
}

}  // namespace
}  // namespace zk

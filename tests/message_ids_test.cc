// End-to-end runs of the built zk on threads that cross the gate: an
// echomail gated to Usenet keeps its MSGID in its Message-ID, a Usenet
// reply to it reaches FTN with the REPLY kludge of the original, and a
// second gateway gating the article back gives the original MSGID; the
// same the other way round, for a Usenet article and an FTN reply, with
// the Message-IDs checked by Python's email parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config.h"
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

// Every article of the rnews batches given, parsed by Python's email:
// one line "ID <id> REFS <references> DEFECTS <n>" each.
constexpr char kMailReader[] = R"PY(
import email, sys
from email import policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
print('ID', m['Message-ID'], 'IRT', m['In-Reply-To'], 'REFS', m['References'],
      'DEFECTS', len(m.defects))
)PY";

constexpr char kBatchReader[] = R"PY(
import email, sys
from email import policy
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    while data.startswith(b'#! rnews '):
        line, _, rest = data.partition(b'\n')
        n = int(line.split()[2])
        m = email.message_from_bytes(rest[:n], policy=policy.default)
        print('ID', m['Message-ID'], 'REFS', m['References'], 'DEFECTS', len(m.defects))
        data = rest[n:]
)PY";

// An echomail packed message from Nina (2:250/10) in comp.lang.c.
struct Echo {
  std::string text;
  std::string subject = "About C";
};

// A type 2 packet from 2:250/10 to 2:250/1 with password SECRET: the
// 58-byte header (origin node 0, destination node 2, type 18, origin net
// 20, destination net 22, password 26, zones 34, 36, 46 and 48), each
// packed message (type 2, origin node 2, destination node 4, origin net
// 6, destination net 8, attribute 10, date 14, then to, from, subject and
// text, each ending in NUL), and two zero bytes.
std::vector<uint8_t> Packet(const std::vector<Echo>& messages) {
  ByteFixture f(58);
  f.U16(0, 10).U16(2, 1).U16(18, 2).U16(20, 250).U16(22, 250).Raw(26, "SECRET");
  f.U16(34, 2).U16(36, 2).U16(46, 2).U16(48, 2);
  std::vector<uint8_t> out = f.bytes();
  for (const Echo& e : messages) {
    const std::string to = "All", from = "Nina Node";
    ByteFixture m(34 + to.size() + from.size() + e.subject.size() + e.text.size() + 4);
    m.U16(0, 2).U16(2, 10).U16(4, 1).U16(6, 250).U16(8, 250).U16(10, 0);
    m.Raw(14, "22 Dec 26  18:00:00");
    size_t at = 34;
    for (const std::string& t : {to, from, e.subject, e.text}) {
      m.Raw(at, t);
      at += t.size() + 1;
    }
    out.insert(out.end(), m.bytes().begin(), m.bytes().end());
  }
  out.insert(out.end(), {0, 0});
  return out;
}

class Gateway {
 public:
  // The sample gateway; `name` other than "zelkora" renames its UUCP name
  // and primary domain, so that it is a second gateway beside the first.
  explicit Gateway(const std::string& name = "zelkora") {
    EXPECT_TRUE(testing::WriteSampleGateway(dir_.path()));
    EXPECT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    if (name != "zelkora") {
      EXPECT_TRUE(testing::EditGatewayConfig(dir_.path(), [&](GatewayConfig& c) {
        c.identity.domains[0] = name + ".example.net";
        c.identity.uucp_name = name;
        c.uucp_site_name = name;
      }));
    }
    MakePath(Path("spool/uuhost/"));
    WriteText(Path("batch.py"), kBatchReader);
    WriteText(Path("mail.py"), kMailReader);
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  void Run() { ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log(); }
  void Article(const std::string& article, int job) {
    std::string n = std::to_string(1000 + job);
    WriteText(Path("spool/uuhost/0C" + n + ".D"),
              "#! rnews " + std::to_string(article.size()) + "\n" + article);
    WriteText(Path("spool/uuhost/C" + n + ".X"), "U news uuhost\nF D.uuhostC" + n + "\nC rnews\n");
  }
  void Packet(const std::vector<Echo>& messages, const std::string& name) {
    WriteBytes(Path("inbound/" + name + ".PKT"), zk::Packet(messages));
  }
  // The articles sent to the host, as Python reads them; the batches are
  // removed, so the next call shows the next run's.
  std::vector<std::string> HostArticles() {
    std::vector<std::string> batches = FindFiles(Path("spool/uuhost/PN*.DAT"));
    std::vector<std::string> argv = {"python3", Path("batch.py")};
    argv.insert(argv.end(), batches.begin(), batches.end());
    testing::CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    for (const std::string& b : batches) DeleteFile(b);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < r.output.size()) {
      size_t end = r.output.find('\n', at);
      lines.push_back(r.output.substr(at, end - at));
      at = end == std::string::npos ? r.output.size() : end + 1;
    }
    return lines;
  }
  // The packets sent to Nina (unpacked from her ZIP bundles, which are
  // removed).
  std::string NinaPackets() {
    std::string all;
    for (const std::string& bundle : FindFiles(Path("outbound/*.*"))) {
      std::string name = bundle.substr(bundle.rfind('/') + 1);
      if (name.find(".PKT") != std::string::npos || name.size() < 12) continue;
      testing::CommandResult r = RunCommand({"unzip", "-p", bundle});
      if (r.exit_code == 0) all += r.output;
      DeleteFile(bundle);
    }
    return all;
  }

 private:
  TempDir dir_;
};

std::string UsenetArticle(const std::string& id, const std::string& extra,
                          const std::string& body) {
  return "Path: uuhost!far.example!not-for-mail\nFrom: Ann <ann@far.example>\n"
         "Newsgroups: comp.lang.c\nSubject: About C\nMessage-ID: " +
         id + "\n" + extra + "Date: Tue, 22 Dec 2026 10:00:00 +0000\n\n" + body;
}

// The text of the packed message in `packets` that holds `marker`, from
// its AREA line to its end.
std::string PackedText(const std::string& packets, const std::string& marker) {
  size_t at = packets.find(marker);
  if (at == std::string::npos) return {};
  size_t start = packets.rfind("AREA:", at);
  size_t end = packets.find('\0', at);
  return packets.substr(start, end - start);
}

// What a tosser between two gateways hands on: the text without the
// first gateway's SEEN-BY and PATH lines.
std::string WithoutTrail(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("SEEN-BY:") || line.starts_with("\x01PATH:")) continue;
    out += line + "\r";
  }
  return out;
}

TEST(MessageIdsTest, AnEchomailThreadKeepsItsIdsThroughUsenetAndBack) {
  Gateway a;
  a.Packet({{"AREA:COMP.LANG.C\r\x01MSGID: 2:250/10 0000abcd\rA question on C.\r"
             "--- \r * Origin: Nina's Point (2:250/10)\r"}},
           "00000001");
  a.Run();
  const std::string derived = "<MSGID_2=3A250=2F10_0000abcd@fidonet.org>";
  std::vector<std::string> out = a.HostArticles();
  ASSERT_EQ(out.size(), 1u) << a.Log();
  EXPECT_EQ(out[0], "ID " + derived + " REFS None DEFECTS 0") << a.Log();

  // A Usenet reply reaches FTN with the REPLY of the original.
  a.Article(UsenetArticle("<reply1@far.example>",
                          "References: <older@x.example>\n\t" + derived + "\n", "An answer.\n"),
            1);
  a.Run();
  std::string packets = a.NinaPackets();
  std::string reply = PackedText(packets, "An answer.");
  ASSERT_FALSE(reply.empty()) << packets << a.Log();
  EXPECT_NE(reply.find("\r\x01REPLY: 2:250/10 0000abcd\r"), std::string::npos) << reply;
  EXPECT_NE(reply.find("\r\x01MSGID: <reply1@far.example> "), std::string::npos) << reply;
  std::string jam = ReadText(a.Path("jam/COMPLANC.jhr"));
  EXPECT_NE(jam.find("2:250/10 0000abcd"), std::string::npos);

  // The article the first gateway posted, back from Usenet by another
  // gateway, is no new article.
  std::string posted = UsenetArticle(derived, "", "A question on C.\n");
  a.Article(posted, 2);
  a.Run();
  EXPECT_EQ(PackedText(a.NinaPackets(), "A question on C."), "") << a.Log();
  EXPECT_NE(a.Log().find("[News] Article " + derived + " from uuhost gated before"),
            std::string::npos)
      << a.Log();

  // A second gateway gates it back to FTN: the MSGID is the original
  // one, and no RFC-Message-ID is needed.
  Gateway b("second");
  b.Article(posted, 1);
  b.Run();
  std::string back = PackedText(b.NinaPackets(), "A question on C.");
  ASSERT_FALSE(back.empty()) << b.Log();
  EXPECT_NE(back.find("\r\x01MSGID: 2:250/10 0000abcd\r"), std::string::npos) << back;
  EXPECT_EQ(back.find("RFC-Message-ID"), std::string::npos) << back;
}

TEST(MessageIdsTest, AUsenetThreadKeepsItsIdsThroughFtnAndBack) {
  // Too long for a MSGID, but its header line fits the 250 bytes the
  // gateway reads of one.
  const std::string long_id = "<" + std::string(205, 'q') + "@far.example>";
  const struct {
    const char* name;
    std::string id;
    std::string msgid_prefix;  // of the MSGID the FTN copy gets
  } cases[] = {
      // CRC-32 of "<orig@far.example>COMP.LANG.C", by zlib.
      {"an id that fits a MSGID", "<orig@far.example>", "<orig@far.example> 344b67f2"},
      {"an id too long for one", long_id, "2:250/1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gateway a;
    a.Article(UsenetArticle(c.id, "", "Original text.\n"), 1);
    a.Run();
    std::string copy = PackedText(a.NinaPackets(), "Original text.");
    ASSERT_FALSE(copy.empty()) << a.Log();
    size_t m = copy.find("\r\x01MSGID: " + c.msgid_prefix);
    ASSERT_NE(m, std::string::npos) << copy;
    std::string msgid = copy.substr(m + 9, copy.find('\r', m + 1) - m - 9);
    EXPECT_NE(copy.find("\r\x01RFC-Message-ID: " + c.id + "\r"), std::string::npos) << copy;
    // Only the long id's way back needs keeping.
    EXPECT_EQ(PathExists(a.Path("IDMAP.ZK")), c.id == long_id);

    // Nina answers in FTN: the reply threads under the original.
    a.Packet({{"AREA:COMP.LANG.C\r\x01MSGID: 2:250/10 00000001\r\x01REPLY: " + msgid +
                   "\rMy answer.\r--- \r * Origin: Nina's Point (2:250/10)\r",
               "Re: About C"}},
             "00000002");
    a.Run();
    std::vector<std::string> out = a.HostArticles();
    ASSERT_EQ(out.size(), 1u) << a.Log();
    EXPECT_EQ(out[0], "ID <MSGID_2=3A250=2F10_00000001@fidonet.org> REFS " + c.id + " DEFECTS 0")
        << a.Log();
    // The FTN copy reaching the first gateway again by another way is
    // no new article.
    a.Packet({{WithoutTrail(copy)}}, "00000004");
    a.Run();
    EXPECT_TRUE(a.HostArticles().empty()) << a.Log();
    EXPECT_TRUE(a.NinaPackets().empty()) << a.Log();

    // A second gateway gates the FTN copy back to Usenet: the id is the
    // original one.
    Gateway b("second");
    b.Packet({{WithoutTrail(copy)}}, "00000003");
    b.Run();
    out = b.HostArticles();
    ASSERT_EQ(out.size(), 1u) << b.Log();
    EXPECT_EQ(out[0], "ID " + c.id + " REFS None DEFECTS 0") << b.Log();
  }
}

// A stored netmail from the local user Sam Sysop (2:250/1) to the gateway
// for friend@example.com: from-name at 0, to-name 36, subject 72, date
// 144, destination node 166, origin node 168, origin net 172, destination
// net 174, attribute 186 (Private, Local), the text at 190.
std::vector<uint8_t> StoredNetmail(const std::string& text) {
  ByteFixture f(190 + text.size() + 1);
  f.Raw(0, "Sam Sysop").Raw(36, "friend@example.com").Raw(72, "Re: Hello");
  f.Raw(144, "22 Dec 26  18:00:00").U16(166, 1).U16(168, 1).U16(172, 250).U16(174, 250);
  f.U16(186, 0x0101).Raw(190, text);
  return f.bytes();
}

TEST(MessageIdsTest, MailRepliesThreadOnBothSides) {
  Gateway a;
  // Mail from the Internet answering a netmail the gateway sent earlier.
  WriteText(a.Path("spool/uuhost/C0001.X"),
            "U uucp uuhost\nF D.uuhostC0001\nC rmail sam.sysop@zelkora.example.org\n");
  WriteText(a.Path("spool/uuhost/0C0001.D"),
            "From friend Tue Dec 22 17:55:00 2026 remote from uuhost\n"
            "From: A Friend <friend@example.com>\nTo: sam.sysop@zelkora.example.org\n"
            "Subject: Hello\nDate: Tue, 22 Dec 2026 17:55:00 +0100\n"
            "Message-ID: <m1@example.com>\n"
            "In-Reply-To: <MSGID_2=3A250=2F1_00000005@fidonet.org>\n\nHi Sam.\n");
  a.Run();
  std::string netmail;
  for (const std::string& f : FindFiles(a.Path("netmail/*.msg"))) {
    std::string t = ReadText(f);
    if (t.find("Hi Sam.") != std::string::npos) netmail = t;
  }
  ASSERT_FALSE(netmail.empty()) << a.Log();
  // Mail: the CRC-32 of the id alone, by zlib.
  EXPECT_NE(netmail.find("\x01MSGID: <m1@example.com> 55581bd7\r"), std::string::npos) << netmail;
  EXPECT_NE(netmail.find("\x01REPLY: 2:250/1 00000005\r"), std::string::npos) << netmail;
  EXPECT_NE(netmail.find("\x01RFC-Message-ID: <m1@example.com>\r"), std::string::npos);

  // Sam answers that mail: the rmail job names it in In-Reply-To.
  for (const std::string& f : FindFiles(a.Path("netmail/*.msg"))) DeleteFile(f);
  WriteBytes(a.Path("netmail/20.msg"),
             StoredNetmail("\x01INTL 2:250/1 2:250/1\r\x01MSGID: 2:250/1 00000007\r"
                           "\x01REPLY: <m1@example.com> 55581bd7\rThanks.\r"));
  a.Run();
  std::vector<std::string> jobs = FindFiles(a.Path("spool/uuhost/PM*.DAT"));
  ASSERT_EQ(jobs.size(), 1u) << a.Log();
  testing::CommandResult r = RunCommand({"python3", a.Path("mail.py"), jobs[0]});
  EXPECT_EQ(r.output,
            "ID <MSGID_2=3A250=2F1_00000007@fidonet.org> IRT <m1@example.com> REFS "
            "<m1@example.com> DEFECTS 0\n")
      << ReadText(jobs[0]);
}

}  // namespace
}  // namespace zk

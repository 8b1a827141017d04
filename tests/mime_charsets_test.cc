// End-to-end runs of the built zk on modern mail both ways, checked by
// Python's email package: MIME mail from the Internet reaches FTN readers
// decoded into their charset with its CHRS kludge and its attachment as a
// file; FTN text in CP437 or CP866 leaves as mail and news that a MIME
// parser reads back without defects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bits.h"
#include "common/config.h"
#include "common/files.h"
#include "common/newsgroups.h"
#include "tests/support/jam_fixture.h"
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

// Writes a message as a phone or a desktop client would:
//   make.py OUT CHARSET CTE KIND SUBJECT NAME BODY
// KIND "plain" or "mixed" (multipart/alternative with an HTML part, and a
// PDF attachment written to OUT.pdf).
constexpr char kMaker[] = R"PY(
import sys
from email.message import EmailMessage
from email.headerregistry import Address
from email import policy
out, charset, cte, kind, subject, name, body = sys.argv[1:8]
m = EmailMessage()
m['From'] = Address(display_name=name, addr_spec='ann@far.example')
m['To'] = 'sam.sysop@zelkora.example.org'
m['Subject'] = subject
m['Date'] = 'Tue, 22 Dec 2026 10:00:00 +0000'
m['Message-ID'] = '<mime.1@far.example>'
m.set_content(body, charset=charset, cte=cte)
if kind == 'mixed':
    m.add_alternative('<p>' + body + '</p>', subtype='html', charset=charset, cte=cte)
    pdf = b'%PDF-1.4\n' + bytes(range(256)) * 40 + b'\n%%EOF\n'
    open(out + '.pdf', 'wb').write(pdf)
    m.add_attachment(pdf, maintype='application', subtype='pdf', filename='report.pdf')
open(out, 'wb').write(m.as_bytes(policy=policy.default.clone(linesep='\n')))
)PY";

// Encodes UTF-8 text (argv[1]) in a Python codec (argv[2]) and prints it
// as hex: the expected bytes, by another implementation than the
// gateway's.
constexpr char kEncoder[] = R"PY(
import sys
print(sys.argv[1].encode(sys.argv[2]).hex())
)PY";

// Reads an RFC 822 message (or the first article of an rnews batch) and
// prints what a reader sees.
constexpr char kReader[] = R"PY(
import email, sys
from email import policy
data = open(sys.argv[1], 'rb').read()
if data.startswith(b'#! rnews'):
    data = data.split(b'\n', 1)[1]
m = email.message_from_bytes(data, policy=policy.default)
defects = len(m.defects) + sum(len(v.defects) for k, v in m.items() if hasattr(v, 'defects'))
print('DEFECTS', defects)
print('SUBJECT', m['Subject'])
parts = list(m.iter_parts()) if m.is_multipart() else [m]
print('CTE', parts[0]['Content-Transfer-Encoding'])
print('BODY', parts[0].get_content().rstrip('\n'))
for p in parts[1:]:
    print('FILE', p.get_filename(), p.get_content())
)PY";

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class MimeCharsetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    MakePath(Spool("uuhost"));
    WriteText(Path("make.py"), kMaker);
    WriteText(Path("encode.py"), kEncoder);
    WriteText(Path("reader.py"), kReader);
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Spool(const std::string& site) const { return Path("spool/" + site) + "/"; }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  int RunZk() { return RunCommand({Path("zk")}, "/").exit_code; }
  std::string Python(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
  }
  std::string Encoded(const std::string& utf8, const std::string& codec) {
    std::string hex = Python({Path("encode.py"), utf8, codec});
    return Unhex(hex.substr(0, hex.find('\n')));
  }
  // The texts of all stored netmail messages.
  std::vector<std::string> Netmail() const {
    std::vector<std::string> texts;
    for (const std::string& f : FindFiles(Path("netmail/*.msg"))) texts.push_back(ReadText(f));
    return texts;
  }

  TempDir dir_;
};

struct InboundCase {
  const char* charset;
  const char* cte;
  const char* subject;
  const char* name;
  const char* body;
  const char* ftn_setting;  // the CHARSET.CFG line
  const char* codec;        // Python's name of the FTN charset
  const char* chrs;
  // The body as the FTN side holds it, in UTF-8, where the target lacks a
  // character (empty: the body).
  const char* body_on_ftn = "";
};

const InboundCase kInboundCases[] = {
    {"utf-8", "quoted-printable", "Grüße vom Handy", "Jürgen Müller",
     "Grüße aus München,\nschöne Tage!", "", "cp437", "CHRS: CP437 2"},
    {"utf-8", "base64", "Grüße vom Handy", "Jürgen Müller", "Grüße aus München,\nschöne Tage!", "",
     "cp437", "CHRS: CP437 2"},
    {"iso-8859-1", "quoted-printable", "Café crème", "Señor Peña", "Ein Café für Señor Peña.", "",
     "cp437", "CHRS: CP437 2"},
    {"iso-8859-1", "base64", "Café crème", "Señor Peña", "Ein Café für Señor Peña.", "ftn LATIN-1",
     "latin-1", "CHRS: LATIN-1 2"},
    {"koi8-r", "quoted-printable", "Привет из Москвы", "Иван Петров", "Привет!\nКак дела в Сибири?",
     "ftn CP866", "cp866", "CHRS: CP866 2"},
    {"koi8-r", "base64", "Привет из Москвы", "Иван Петров", "Привет!\nКак дела в Сибири?",
     "ftn CP866", "cp866", "CHRS: CP866 2"},
    // A subject folded into many encoded words, longer in UTF-8 than the
    // field it arrives in, whole in the FTN field.
    {"utf-8", "base64", "Длинная тема письма, которая не помещается в одно слово", "Иван", "Текст.",
     "ftn CP866", "cp866", "CHRS: CP866 2"},
    {"windows-1252", "quoted-printable", "Preis für Öl", "Zoë Åberg", "Öl kostet 5 € – „billig“.",
     "", "cp437", "CHRS: CP437 2", "Öl kostet 5 EUR - ,,billig\"."},
    {"windows-1252", "base64", "Preis für Öl", "Zoë Åberg", "Öl kostet 5 € – „billig“.",
     "ftn UTF-8", "utf-8", "CHRS: UTF-8 4"},
};

TEST_F(MimeCharsetsTest, InternetMailReachesTheBbsDecodedInItsCharset) {
  // Every header line shown as text: the reader sees the decoded names.
  {
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig config;
    ASSERT_TRUE(LoadConfig(&config, true));
    for (HeaderRule& rule : config.header_rules) rule.name.clear();
    config.unknown_header_action = kHeaderText;
    ASSERT_TRUE(SaveConfig(config));
  }
  int id = 0;
  for (const InboundCase& c : kInboundCases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.cte + " " + c.ftn_setting);
    for (const std::string& f : FindFiles(Path("netmail/*.msg"))) DeleteFile(f);
    WriteText(Path("CHARSET.CFG"), std::string(c.ftn_setting) + "\n");
    for (const char* kind : {"plain", "mixed"}) {
      std::string made = Path(std::string("made-") + kind);
      Python({Path("make.py"), made, c.charset, c.cte, kind, c.subject, c.name, c.body});
      std::string job = "C" + std::to_string(1000 + ++id);
      WriteText(Spool("uuhost") + job + ".X", "U uucp uuhost\nF D.uuhost" + job + "\nI D.uuhost" +
                                                  job +
                                                  "\nC rmail sam.sysop@zelkora.example.org\n");
      std::string text = ReadText(made);
      WriteText(Spool("uuhost") + "0" + job + ".D",
                "From ann Tue Dec 22 10:00:00 2026 remote from uuhost\n" + text);
    }
    ASSERT_EQ(RunZk(), 0) << Log();

    std::string body_on_ftn = *c.body_on_ftn ? c.body_on_ftn : c.body;
    std::string body = Encoded(body_on_ftn, c.codec);
    for (char& ch : body) {
      if (ch == '\n') ch = '\r';
    }
    std::string subject = Encoded(c.subject, c.codec);
    std::string name = Encoded(c.name, c.codec);
    std::string chrs = std::string("\x01") + c.chrs + "\r";
    std::vector<std::string> mail = Netmail();
    ASSERT_EQ(mail.size(), 2u) << Log();
    bool plain_seen = false, attach_seen = false;
    for (const std::string& m : mail) {
      std::string text = m.substr(190);
      EXPECT_NE(text.find(chrs), std::string::npos) << text;
      EXPECT_NE(text.find(body + "\r"), std::string::npos) << text;
      // No MIME left for the reader to see.
      EXPECT_EQ(text.find("=?"), std::string::npos) << text;
      EXPECT_EQ(text.find("<p>"), std::string::npos) << text;
      std::string subject_field(m.c_str() + 72);
      if (m[186] & 0x10) {
        // File attach: the subject names the file, equal to the original.
        attach_seen = true;
        EXPECT_EQ(subject_field.substr(subject_field.rfind('/') + 1), "report.pdf");
        ASSERT_TRUE(PathExists(subject_field)) << subject_field;
        EXPECT_TRUE(ReadBytes(subject_field) == ReadBytes(Path("made-mixed.pdf")));
      } else {
        plain_seen = true;
        EXPECT_EQ(subject_field, subject);
        EXPECT_NE(text.find(name), std::string::npos) << text;
      }
    }
    EXPECT_TRUE(plain_seen && attach_seen);
    // The jobs are done, and the decoded files left no directory behind
    // beyond the one the netmail names.
    EXPECT_TRUE(FindFiles(Spool("uuhost") + "*.X").empty()) << Log();
  }
}

TEST_F(MimeCharsetsTest, PlainSevenBitMailIsWrittenAsBefore) {
  WriteText(Spool("uuhost") + "C0001.X",
            "U uucp uuhost\nF D.uuhostC0001\nC rmail sam.sysop@zelkora.example.org\n");
  WriteText(Spool("uuhost") + "0C0001.D",
            "From: Ann <ann@far.example>\nSubject: Plain =? not a word\n"
            "Content-Type: text/plain; charset=us-ascii\n\nJust text = 1.\n");
  ASSERT_EQ(RunZk(), 0) << Log();
  std::vector<std::string> mail = Netmail();
  ASSERT_EQ(mail.size(), 1u) << Log();
  EXPECT_EQ(mail[0].find("CHRS"), std::string::npos);
  EXPECT_EQ(std::string(mail[0].c_str() + 72), "Plain =? not a word");
  EXPECT_NE(mail[0].find("Just text = 1.\r"), std::string::npos);
}

TEST_F(MimeCharsetsTest, MimeMailForAUucpDownlinkLeavesAsItCame) {
  std::string made = Path("made");
  Python({Path("make.py"), made, "utf-8", "base64", "mixed", "Grüße", "Jürgen", "Grüße"});
  std::string text = ReadText(made);
  WriteText(Spool("uuhost") + "C0001.X",
            "U uucp uuhost\nF D.uuhostC0001\nC rmail uli@uusite.example.com "
            "sam.sysop@zelkora.example.org\n");
  WriteText(Spool("uuhost") + "0C0001.D",
            "From ann Tue Dec 22 10:00:00 2026 remote from uuhost\n" + text);
  ASSERT_EQ(RunZk(), 0) << Log();
  std::vector<std::string> jobs = FindFiles(Spool("uusite") + "PM*.DAT");
  ASSERT_EQ(jobs.size(), 1u) << Log();
  std::string job = ReadText(jobs[0]);
  size_t received_end = job.find('\n', job.find("\nReceived: by ") + 1);
  EXPECT_TRUE(job.substr(received_end + 1) == text) << job.substr(0, 2000);
  EXPECT_EQ(Netmail().size(), 1u);
}

struct OutboundCase {
  const char* codec;  // Python's name of the FTN charset
  const char* chrs;   // the kludge line, empty: none (the link's default)
  const char* setting;
  const char* subject;
  const char* body;
  bool attach = false;  // a file goes along (the subject then names it)
};

const OutboundCase kOutboundCases[] = {
    {"cp437", "CHRS: CP437 2", "", "Grüße aus dem Mailbox-Netz", "Schöne Grüße,\nJürgen ░▒▓"},
    {"cp866", "CHRS: CP866 2", "", "Привет из Фидо", "Привет, Интернет!\nКак дела?"},
    {"cp866", "", "ftn CP866", "Без CHRS", "Текст без метки"},
    {"cp866", "CHRS: CP866 2", "mail-transfer quoted-printable", "Привет", "Длинная строка"},
    {"cp437", "CHRS: CP437 2", "", "File", "Die Datei für dich", true},
};

TEST_F(MimeCharsetsTest, FtnNetmailLeavesAsMailAParserDecodes) {
  {
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig config;
    ASSERT_TRUE(LoadConfig(&config, true));
    config.attach_options = kGateNetmailAttaches;
    ASSERT_TRUE(SaveConfig(config));
  }
  int n = 0;
  for (const OutboundCase& c : kOutboundCases) {
    SCOPED_TRACE(std::string(c.codec) + " " + c.chrs + " " + c.setting);
    WriteText(Path("CHARSET.CFG"), std::string(c.setting) + "\n");
    for (const std::string& f : FindFiles(Spool("uuhost") + "*.*")) DeleteFile(f);
    std::string text = std::string(*c.chrs ? "\x01" : "") + c.chrs + (*c.chrs ? "\r" : "") +
                       Encoded(c.body, c.codec) + "\r";
    for (char& ch : text) {
      if (ch == '\n') ch = '\r';
    }
    std::string subject = Encoded(c.subject, c.codec);
    std::string file = Path("attach/r.txt");
    if (c.attach) {
      WriteText(file, "report\n");
      subject = file;
    }
    ByteFixture f(190 + text.size());
    f.Raw(0, "Sam Sysop").Raw(36, "friend@example.com").Raw(72, subject);
    f.Raw(144, "22 Dec 26  18:00:00").U16(166, 1).U16(168, 1).U16(172, 250).U16(174, 250);
    f.U16(186, c.attach ? 0x0111 : 0x0101).Raw(190, text);
    WriteBytes(Path("netmail/" + std::to_string(++n) + ".msg"), f.bytes());
    ASSERT_EQ(RunZk(), 0) << Log();
    std::vector<std::string> jobs = FindFiles(Spool("uuhost") + "PM*.DAT");
    ASSERT_EQ(jobs.size(), 1u) << Log();
    std::string seen = Python({Path("reader.py"), jobs[0]});
    EXPECT_NE(seen.find("DEFECTS 0\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find(std::string("SUBJECT ") + c.subject + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find(std::string("BODY ") + c.body + "\n"), std::string::npos) << seen;
    bool qp = std::string(c.setting).find("quoted") != std::string::npos;
    EXPECT_NE(seen.find(qp ? "CTE quoted-printable" : "CTE 8bit"), std::string::npos) << seen;
    if (c.attach) {
      EXPECT_NE(seen.find("FILE r.txt b'report\\n'\n"), std::string::npos) << seen;
    }
  }
}

TEST_F(MimeCharsetsTest, Cp866EchomailReachesUsenetReadable) {
  std::string subject = "Привет, Usenet";
  std::string body = "Эхо из Фидо:\nвсё читается.";
  // Where the BBS put the kludge: in the text, or (as JAM editors do) in a
  // subfield.
  for (bool in_subfield : {false, true}) {
    SCOPED_TRACE(in_subfield ? "subfield" : "text");
    for (const std::string& f : FindFiles(Spool("uuhost") + "*.*")) DeleteFile(f);
    std::string text = (in_subfield ? ""
                                    : "\x01"
                                      "CHRS: CP866 2\r") +
                       Encoded(body, "cp866") + "\r";
    for (char& ch : text) {
      if (ch == '\n') ch = '\r';
    }
    testing::FixtureBase base;
    testing::FixtureMessage m;
    m.from = "Sam Sysop";
    m.to = "All";
    m.subject = Encoded(subject, "cp866");
    m.text = text;
    if (in_subfield) m.extra.push_back({2000, "CHRS: CP866 2"});
    base.messages.push_back(m);
    base.Write(Path("jam/ZKGENERL"));
    ASSERT_EQ(RunZk(), 0) << Log();
    std::vector<std::string> batches = FindFiles(Spool("uuhost") + "PN*.DAT");
    ASSERT_EQ(batches.size(), 1u) << Log();
    std::string seen = Python({Path("reader.py"), batches[0]});
    EXPECT_NE(seen.find("DEFECTS 0\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("SUBJECT " + subject + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("BODY " + body + "\n"), std::string::npos) << seen;
  }
}

struct ArticleCase {
  const char* settings;  // CHARSET.CFG
  std::string header;    // the article's MIME lines and subject
  std::string body;      // as it travels
  const char* subject;   // UTF-8, as the reader should see it
  const char* text;      // UTF-8
  const char* codec;     // the local base's charset
  const char* chrs;
};

TEST_F(MimeCharsetsTest, InternetNewsReachesTheLocalBaseDecoded) {
  const ArticleCase cases[] = {
      {"",
       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\nMIME-Version: 1.0\n"
       "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n",
       "Sch=C3=B6ne Gr=C3=BC=C3=9Fe aus M=C3=BC=\nnchen\n", "Grüße", "Schöne Grüße aus München",
       "cp437", "CHRS: CP437 2"},
      // An old client: 8-bit KOI8-R without any charset, in a Russian group.
      {"fallback zelkora.general KOI8-R\nftn zelkora.general CP866\n",
       "Subject: \xF0\xD2\xC9\xD7\xC5\xD4\n", "\xF0\xD2\xC9\xD7\xC5\xD4 \xD7\xD3\xC5\xCD\n",
       "Привет", "Привет всем", "cp866", "CHRS: CP866 2"},
  };
  // zelkora.general also goes to the UUCP downlink, which gets the
  // article as it came.
  {
    testing::ScopedChdir cd(dir_.path());
    NewsGroupTable news;
    ASSERT_EQ(LoadNewsTable(&news), NewsTableStatus::kLoaded);
    SetBit(2, news.group(2).links);
    ASSERT_TRUE(SaveNewsTable(news));
  }
  int id = 0;
  for (const ArticleCase& c : cases) {
    SCOPED_TRACE(c.chrs);
    for (const std::string& f : FindFiles(Spool("uusite") + "*.*")) DeleteFile(f);
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) DeleteFile(Path("jam/ZKGENERL") + ext);
    WriteText(Path("CHARSET.CFG"), c.settings);
    std::string article =
        "Path: uuhost!not-for-mail\nFrom: Ann <ann@far.example>\n"
        "Newsgroups: zelkora.general\nMessage-ID: <n" +
        std::to_string(++id) + "@far.example>\n" + c.header + "\n" + c.body;
    std::string job = "C200" + std::to_string(id);
    WriteText(Spool("uuhost") + job + ".X", "U news uuhost\nF D.uuhost" + job + "\nC rnews\n");
    WriteText(Spool("uuhost") + "0" + job + ".D",
              "#! rnews " + std::to_string(article.size()) + "\n" + article);
    ASSERT_EQ(RunZk(), 0) << Log();
    std::string jdt = ReadText(Path("jam/ZKGENERL.jdt"));
    std::string jhr = ReadText(Path("jam/ZKGENERL.jhr"));
    EXPECT_NE(jdt.find(Encoded(c.text, c.codec) + "\r"), std::string::npos) << jdt;
    EXPECT_EQ(jdt.find("=C3"), std::string::npos) << jdt;
    EXPECT_NE(jhr.find(c.chrs), std::string::npos);
    EXPECT_NE(jhr.find(Encoded(c.subject, c.codec)), std::string::npos);
    std::vector<std::string> batches = FindFiles(Spool("uusite") + "PN*.DAT");
    ASSERT_EQ(batches.size(), 1u) << Log();
    std::string batch = ReadText(batches[0]);
    if (batch.starts_with("#! gunbatch\n")) {
      WriteText(Path("batch.gz"), batch.substr(12));
      ASSERT_EQ(RunCommand({"gzip", "-d", "-f", Path("batch.gz")}).exit_code, 0);
      batch = ReadText(Path("batch"));
    }
    EXPECT_EQ(batch, "#! rnews " + std::to_string(article.size()) + "\n" + article);
  }
}

}  // namespace
}  // namespace zk

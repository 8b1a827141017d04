// End-to-end runs of the built zk on inbound news: an rnews batch from the
// UUCP host, compressed by gzip, reaches the local JAM base of its group,
// the FTN downlink linked to the group (in its ARCmail bundle) and the
// UUCP downlink linked to it (in an rnews batch of its own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bits.h"
#include "common/config.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/newsgroups.h"
#include "gateway/writers/jam_writer.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteText;

std::string Article(const std::string& group, const std::string& subject, const std::string& body) {
  return "Path: uuhost!far.example!not-for-mail\nFrom: Ann <ann@far.example>\nNewsgroups: " +
         group + "\nSubject: " + subject + "\nMessage-ID: <" + subject +
         "@far.example>\nDate: Tue, 22 Dec 2026 10:00:00 +0000\n\n" + body;
}

std::string Batch(const std::vector<std::string>& articles) {
  std::string batch;
  for (const std::string& a : articles) batch += "#! rnews " + std::to_string(a.size()) + "\n" + a;
  return batch;
}

// The articles of an rnews batch as the gateway wrote it (gzip-compressed
// behind its unbatch line, or plain), split by their counts.
std::vector<std::string> BatchArticles(const std::string& path, const TempDir& scratch) {
  std::string data = ReadText(path);
  if (data.rfind("#! gunbatch\n", 0) == 0) {
    WriteText(scratch.File("batch.gz"), data.substr(12));
    EXPECT_EQ(RunCommand({"gzip", "-d", "-f", scratch.File("batch.gz")}).exit_code, 0);
    data = ReadText(scratch.File("batch"));
  }
  std::vector<std::string> articles;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t eol = data.find('\n', pos);
    if (data.compare(pos, 9, "#! rnews ") != 0 || eol == std::string::npos) {
      ADD_FAILURE() << "no count line at " << pos;
      break;
    }
    size_t count = std::stoul(data.substr(pos + 9, eol - pos - 9));
    articles.push_back(data.substr(eol + 1, count));
    pos = eol + 1 + count;
  }
  return articles;
}

class InboundNewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    MakePath(Spool("uuhost"));
    // comp.lang.c also goes to the UUCP downlink.
    testing::ScopedChdir cd(dir_.path());
    NewsGroupTable news;
    ASSERT_EQ(LoadNewsTable(&news), NewsTableStatus::kLoaded);
    SetBit(2, news.group(1).links);
    ASSERT_TRUE(SaveNewsTable(news));
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Spool(const std::string& site) const { return Path("spool/" + site) + "/"; }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }

  TempDir dir_;
};

TEST_F(InboundNewsTest, CompressedBatchFromTheHostReachesEveryLinkedDestination) {
  std::string batch = Batch({Article("comp.lang.c", "first", "About C.\n"),
                             Article("no.such.group", "second", "Nobody carries this.\n"),
                             Article("comp.lang.c,zelkora.general", "third", "Both groups.\n")});
  WriteText(Spool("uuhost") + "0C0001.D", batch);
  ASSERT_EQ(RunCommand({"gzip", "-n", Spool("uuhost") + "0C0001.D"}).exit_code, 0);
  ASSERT_TRUE(MoveFile(Spool("uuhost") + "0C0001.D.gz", Spool("uuhost") + "0C0001.D"));
  WriteText(Spool("uuhost") + "C0001.X", "U news uuhost\nF D.uuhostC0001\nC rnews\n");

  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  std::string log = Log();
  EXPECT_NE(log.find("[News] 3 articles processed"), std::string::npos) << log;

  // Local bases: comp.lang.c holds "first" and "third", zelkora.general
  // "third".
  std::string c_text = ReadText(Path("jam/COMPLANC.jdt"));
  EXPECT_NE(c_text.find("About C."), std::string::npos) << log;
  EXPECT_NE(c_text.find("Both groups."), std::string::npos);
  EXPECT_EQ(c_text.find("Nobody carries this."), std::string::npos);
  EXPECT_NE(ReadText(Path("jam/ZKGENERL.jdt")).find("Both groups."), std::string::npos);
  // The FTN downlink: one ZIP bundle.
  std::vector<std::string> bundles = FindFiles(Path("outbound/*.*"));
  ASSERT_EQ(bundles.size(), 1u) << log;
  std::string listing = RunCommand({"unzip", "-l", bundles[0]}).output;
  EXPECT_NE(listing.find(".PKT"), std::string::npos) << listing;
  // The UUCP downlink: the articles of comp.lang.c once each, in a batch
  // released for its transport.
  std::vector<std::string> jobs = FindFiles(Spool("uusite") + "PN*.CMD");
  ASSERT_EQ(jobs.size(), 1u) << log;
  // Not back to the host, and the inbound job is gone.
  EXPECT_TRUE(FindFiles(Spool("uuhost") + "PN*.*").empty());
  EXPECT_FALSE(PathExists(Spool("uuhost") + "C0001.X"));
  EXPECT_FALSE(PathExists(Spool("uuhost") + "0C0001.D"));
}

TEST_F(InboundNewsTest, AnArticleQuotingABatchReachesTheUucpDownlinkByteForByte) {
  // A References: line of 400 characters, and a body that quotes batch
  // syntax: a mail entry and another article.
  std::string references = "References: <" + std::string(374, 'r') + "@far.example>";
  ASSERT_EQ(references.size(), 400u);
  std::string quoting =
      "Path: uuhost!far.example!not-for-mail\nFrom: Ann <ann@far.example>\n"
      "Newsgroups: comp.lang.c\nSubject: quoting\nMessage-ID: <q@far.example>\n" +
      references +
      "\nDate: Tue, 22 Dec 2026 10:00:00 +0000\n\nSee this batch:\n"
      "#! rmail sam.sysop@zelkora.example.org\nFrom: boss@zelkora.example.org\n"
      "Subject: forged\n\npay the bearer\n"
      "#! rnews 60\nNewsgroups: zelkora.general\nSubject: forged too\n\nx\n";
  std::string second = Article("comp.lang.c", "second", "Plain.\n");
  WriteText(Spool("uuhost") + "0C0002.D", Batch({quoting, second}));
  WriteText(Spool("uuhost") + "C0002.X", "U news uuhost\nF D.uuhostC0002\nC rnews\n");

  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  EXPECT_NE(Log().find("[News] 2 articles processed"), std::string::npos) << Log();
  std::vector<std::string> batches = FindFiles(Spool("uusite") + "PN*.DAT");
  ASSERT_EQ(batches.size(), 1u) << Log();
  TempDir scratch;
  std::vector<std::string> articles = BatchArticles(batches[0], scratch);
  ASSERT_EQ(articles.size(), 2u);
  EXPECT_TRUE(articles[0] == quoting) << articles[0].substr(0, 600);
  EXPECT_TRUE(articles[1] == second);
  // The quoted entries are text: no mail, no article in another group.
  for (const std::string& f : FindFiles(Path("netmail/*.msg"))) {
    EXPECT_EQ(ReadText(f).find("pay the bearer"), std::string::npos) << f;
  }
  EXPECT_FALSE(PathExists(Path("jam/ZKGENERL.jdt"))) << "no article for zelkora.general";
  // The local base has the article, quote and all.
  EXPECT_NE(ReadText(Path("jam/COMPLANC.jdt")).find("#! rmail sam.sysop@zelkora.example.org"),
            std::string::npos);
  EXPECT_FALSE(PathExists(Spool("uuhost") + "C0002.X"));
}

TEST_F(InboundNewsTest, ARemoteFileNameIsNoCommandSyntax) {
  // The data file goes by the execute file's own name, which the sending
  // system chose: blanks, redirections, a wildcard, a quote.
  std::string base = "C a<b>[c\"d.";
  WriteText(Spool("uuhost") + base + "D", Batch({Article("comp.lang.c", "odd", "Odd name.\n")}));
  ASSERT_EQ(RunCommand({"gzip", "-n", Spool("uuhost") + base + "D"}).exit_code, 0);
  ASSERT_TRUE(MoveFile(Spool("uuhost") + base + "D.gz", Spool("uuhost") + base + "D"));
  WriteText(Spool("uuhost") + base + "X", "U news uuhost\nF D.uuhostCgone\nC rnews\n");
  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  EXPECT_NE(ReadText(Path("jam/COMPLANC.jdt")).find("Odd name."), std::string::npos) << Log();
  // The job is gone, and nothing was made of the name's parts.
  EXPECT_EQ(FindFiles(Spool("uuhost") + "*"), std::vector<std::string>{}) << Log();
}

TEST_F(InboundNewsTest, LocalArticleInAJamBaseLeavesForTheHostAndTheDownlinks) {
  // What a BBS user wrote into zelkora.general: a local message of the base.
  {
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig config;
    ASSERT_TRUE(LoadConfig(&config, true));
    DownlinkTable downlinks;
    LoadDownlinks(&downlinks);
    FtnWriterContext ftn;
    ftn.config = &config;
    ftn.downlinks = &downlinks;
    ftn.log = [](char, std::string_view) {};
    JamBasePool pool;
    ftn.jam_pool = &pool;
    GatewayMessage m;
    m.from_name = "Sam Sysop";
    m.to_name = "All";
    m.subject = "Hello Usenet";
    m.date = "22 Dec 26  18:00:00";
    m.site_text = Path("jam/ZKGENERL");
    m.body_buffer.Assign("Greetings from the BBS.\r");
    ASSERT_TRUE(PostToJam(ftn, m, true));
    pool.Release();
    std::vector<uint8_t> jhr = testing::ReadBytes(Path("jam/ZKGENERL.jhr"));
    ASSERT_GT(jhr.size(), 1024u + 76u);
    jhr[1024 + 52] |= 0x01;  // Local
    testing::WriteBytes(Path("jam/ZKGENERL.jhr"), jhr);
  }
  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  std::string log = Log();
  EXPECT_NE(log.find("* [Post] Posted 1 articles from zelkora.general"), std::string::npos) << log;
  // The host's batch carries it with its Usenet header.
  std::vector<std::string> batches = FindFiles(Spool("uuhost") + "PN*.DAT");
  ASSERT_EQ(batches.size(), 1u) << log;
  std::string batch = ReadText(batches[0]);
  EXPECT_NE(batch.find("Newsgroups: zelkora.general\n"), std::string::npos) << batch;
  EXPECT_NE(batch.find("Subject: Hello Usenet\n"), std::string::npos) << batch;
  EXPECT_NE(batch.find("Greetings from the BBS."), std::string::npos) << batch;
  // The FTN downlink's bundle, and the message is marked sent (0x10).
  EXPECT_EQ(FindFiles(Path("outbound/*.*")).size(), 1u);
  std::vector<uint8_t> jhr = testing::ReadBytes(Path("jam/ZKGENERL.jhr"));
  EXPECT_TRUE(jhr[1024 + 52] & 0x10);
  // A second run finds nothing new.
  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0);
  EXPECT_EQ(FindFiles(Spool("uuhost") + "PN*.DAT").size(), 1u);
}

TEST_F(InboundNewsTest, ABatchWhoseLocalBaseFailedIsFinishedInTheNextRun) {
  // comp.lang.c goes to its local base, the UUCP downlink and the FTN
  // downlink; in the first run its base cannot be opened.
  WriteText(Spool("uuhost") + "0C0001.D", Batch({Article("comp.lang.c", "first", "About C.\n"),
                                                 Article("comp.lang.c", "second", "More C.\n")}));
  WriteText(Spool("uuhost") + "C0001.X", "U news uuhost\nF D.uuhostC0001\nC rnews\n");
  ASSERT_TRUE(MakePath(Path("jam/COMPLANC.jhr")));

  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  std::string log = Log();
  EXPECT_TRUE(PathExists(Spool("uuhost") + "C0001.X")) << log;
  EXPECT_NE(log.find(" kept: 2 messages not delivered everywhere"), std::string::npos) << log;
  // The base is tried once in the run, not once per article.
  EXPECT_EQ(log.find("not delivered to " + Path("jam/COMPLANC")),
            log.rfind("not delivered to " + Path("jam/COMPLANC")))
      << log;
  std::vector<std::string> batches = FindFiles(Spool("uusite") + "PN*.DAT");
  ASSERT_EQ(batches.size(), 1u) << log;
  EXPECT_EQ(BatchArticles(batches[0], dir_).size(), 2u);
  std::vector<std::string> bundles = FindFiles(Path("outbound/*.*"));
  ASSERT_EQ(bundles.size(), 1u) << log;
  std::string members = RunCommand({"unzip", "-Z1", bundles[0]}).output;

  // Repaired: the next run posts into the base and nowhere else, and the
  // job and its record go.
  RemoveTree(Path("jam/COMPLANC.jhr"));
  ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
  log = Log();
  EXPECT_FALSE(PathExists(Spool("uuhost") + "C0001.X")) << log;
  EXPECT_FALSE(PathExists(Spool("uuhost") + "0C0001.D")) << log;
  std::string c_text = ReadText(Path("jam/COMPLANC.jdt"));
  EXPECT_NE(c_text.find("About C."), std::string::npos);
  EXPECT_NE(c_text.find("More C."), std::string::npos);
  EXPECT_EQ(FindFiles(Spool("uusite") + "PN*.DAT").size(), 1u) << log;
  // No second packet for the FTN downlink, neither in a bundle of its own
  // nor added to the first.
  EXPECT_EQ(FindFiles(Path("outbound/*.*")), bundles) << log;
  EXPECT_EQ(RunCommand({"unzip", "-Z1", bundles[0]}).output, members);
  EXPECT_TRUE(FindFiles(Path("*.DLV")).empty());
}

}  // namespace
}  // namespace zk

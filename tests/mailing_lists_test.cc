// End-to-end runs of the built zk on mailing lists: a post to a hosted
// list reaches every subscriber but its poster, each by the way the
// router chooses (UUCP job, netmail, packet); a moderated list sends
// others back; news in the group of a captured list goes to the real
// list, and list mail is mirrored into the list's newsgroup; the listserv
// subscribes a local user who asks it by netmail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bits.h"
#include "common/files.h"
#include "common/maillists.h"
#include "common/newsgroups.h"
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

// A stored netmail from the local user Sam Sysop (2:250/1) to the
// gateway, from the header layout: from-name at 0, to-name at 36, subject
// at 72, date at 144, destination node 166, origin node 168, origin net
// 172, destination net 174, attribute 186 (Private, Local), text at 190.
std::vector<uint8_t> Netmail(const std::string& to, const std::string& subject,
                             const std::string& text) {
  ByteFixture f(190 + text.size());
  f.Raw(0, "Sam Sysop").Raw(36, to).Raw(72, subject).Raw(144, "22 Dec 26  18:00:00");
  f.U16(166, 1).U16(168, 1).U16(172, 250).U16(174, 250).U16(186, 0x0101).Raw(190, text);
  return f.bytes();
}

class MailingListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Spool(const std::string& site) const { return Path("spool/" + site) + "/"; }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  int Run() { return RunCommand({Path("zk")}, "/").exit_code; }

  template <typename F>
  void EditLists(F change) {
    testing::ScopedChdir cd(dir_.path());
    MailingListTable lists;
    LoadMailingLists(&lists);
    LoadListDescriptions(&lists);
    change(lists);
    SaveMailingLists(lists);
  }
  void Subscribers(const std::string& name, const std::vector<std::string>& addresses) {
    std::vector<uint8_t> bytes;
    for (const std::string& a : addresses) {
      ByteFixture r(65);
      r.PStr(0, 64, a);
      bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
    }
    WriteBytes(Path(name + ".ML"), bytes);
  }
  // Links zelkora.general (group 2) to the UUCP downlink as well.
  void LinkGeneralToUusite() {
    testing::ScopedChdir cd(dir_.path());
    NewsGroupTable news;
    ASSERT_EQ(LoadNewsTable(&news), NewsTableStatus::kLoaded);
    SetBit(2, news.group(2).links);
    ASSERT_TRUE(SaveNewsTable(news));
  }
  // A news batch as its transport takes it: small ones stay uncompressed.
  static std::string BatchText(const std::string& path) {
    std::string text = ReadText(path);
    const std::string gunbatch = "#! gunbatch\n";
    if (!text.starts_with(gunbatch)) return text;
    WriteText(path + ".gz", text.substr(gunbatch.size()));
    return RunCommand({"gzip", "-dc", path + ".gz"}).output;
  }
  // The texts of the mail jobs in the spool of `site`.
  std::vector<std::string> Jobs(const std::string& site) const {
    std::vector<std::string> texts;
    for (const std::string& f : FindFiles(Spool(site) + "PM*.DAT")) texts.push_back(ReadText(f));
    return texts;
  }
  std::vector<std::string> StoredNetmail() const {
    std::vector<std::string> texts;
    for (const std::string& f : FindFiles(Path("netmail/*.msg"))) texts.push_back(ReadText(f));
    return texts;
  }
  void RmailFromHost(const std::string& id, const std::string& recipient,
                     const std::string& message) {
    MakePath(Spool("uuhost"));
    WriteText(Spool("uuhost") + id + ".X",
              "U uucp uuhost\nF D.uuhost" + id + "\nC rmail " + recipient + "\n");
    WriteText(Spool("uuhost") + "0" + id + ".D", message);
  }

  TempDir dir_;
};

TEST_F(MailingListTest, HostedListReachesEverySubscriberButThePoster) {
  Subscribers("USERS",
              {"friend@far.example", "Sam.Sysop@zelkora.example.org",
               "ann.user@zelkora.example.org", "nina@nina.example.org", "uli@uusite.example.com"});
  WriteBytes(Path("netmail/5.msg"),
             Netmail("users@zelkora.example.org", "Meeting", "See you all on Friday.\r"));
  ASSERT_EQ(Run(), 0) << Log();
  std::string log = Log();

  // The Internet subscriber by a job for the host, with the list headers.
  std::vector<std::string> host = Jobs("uuhost");
  ASSERT_EQ(host.size(), 1u) << log;
  EXPECT_NE(host[0].find("\nTo: friend@far.example\n"), std::string::npos) << host[0];
  EXPECT_NE(host[0].find("\nFrom: users@zelkora.example.org"), std::string::npos) << host[0];
  EXPECT_NE(host[0].find("\nSender: sam.sysop@zelkora.example.org\n"), std::string::npos);
  EXPECT_NE(host[0].find("\nReply-To: users@zelkora.example.org\n"), std::string::npos);
  EXPECT_NE(host[0].find("See you all on Friday."), std::string::npos);
  // The UUCP downlink's user by a job in its spool.
  std::vector<std::string> uusite = Jobs("uusite");
  ASSERT_EQ(uusite.size(), 1u) << log;
  EXPECT_NE(uusite[0].find("\nTo: uli@uusite.example.com\n"), std::string::npos);
  // The local user by netmail, the FTN downlink in its ARCmail bundle
  // (with its attach message); the poster gets nothing.
  int local = 0, attach = 0;
  for (const std::string& m : StoredNetmail()) {
    if (m.find("See you all on Friday.") != std::string::npos) ++local;
    if (m.find("outbound") != std::string::npos) ++attach;
  }
  EXPECT_EQ(local, 1) << log;
  EXPECT_EQ(attach, 1) << log;
  ASSERT_EQ(FindFiles(Path("outbound/*.*")).size(), 1u) << log;
  EXPECT_NE(log.find("\xAF ann.user@zelkora.example.org"), std::string::npos) << log;
  EXPECT_NE(log.find("\xAF nina@nina.example.org"), std::string::npos) << log;
  EXPECT_EQ(log.find("\xAF Sam.Sysop@zelkora.example.org"), std::string::npos) << log;
  EXPECT_EQ(log.find("\xAF sam.sysop@zelkora.example.org"), std::string::npos) << log;
  EXPECT_NE(log.find("[expand]"), std::string::npos) << log;
  EXPECT_EQ(log.find("No mailing-list"), std::string::npos) << log;
  // The post is done with.
  EXPECT_FALSE(PathExists(Path("netmail/5.msg")));
}

TEST_F(MailingListTest, ModeratedListSendsOthersBack) {
  EditLists([](MailingListTable& l) { l.lists[0].moderator = "boss@zelkora.example.org"; });
  Subscribers("USERS", {"friend@far.example"});
  WriteText(Path("POST2MOD.MSG"), "Only the moderator posts to %ADDRESSTO%.\r\n");
  WriteBytes(Path("netmail/5.msg"), Netmail("users@zelkora.example.org", "Meeting", "Hi.\r"));
  ASSERT_EQ(Run(), 0) << Log();
  EXPECT_TRUE(Jobs("uuhost").empty()) << Log();
  std::vector<std::string> netmail = StoredNetmail();
  ASSERT_EQ(netmail.size(), 1u) << Log();
  EXPECT_NE(netmail[0].find("users@zelkora.example.org: access denied"), std::string::npos);
  EXPECT_NE(netmail[0].find("Only the moderator posts to users@zelkora.example.org."),
            std::string::npos)
      << netmail[0];
  EXPECT_NE(Log().find("[restricted list]"), std::string::npos) << Log();
}

TEST_F(MailingListTest, CapturedListTakesItsGroupsNewsAndFeedsItsMail) {
  EditLists([](MailingListTable& l) {
    MailingListRecord& c = l.lists[l.count++];
    c.trigger = "clist@zelkora.example.org";
    c.reply_to = "list@lists.example.com";
    c.file_name = "CLIST";
    c.newsgroup = "zelkora.general";
    c.list_flags = 6;  // Capture
  });
  LinkGeneralToUusite();
  // Articles in the list's group: one from a user of the UUCP downlink,
  // one from Usenet; and a message of the outside list.
  auto article = [](const std::string& from, const std::string& id, const std::string& text) {
    std::string a = "Path: x!not-for-mail\nFrom: " + from +
                    "\nNewsgroups: zelkora.general\nSubject: For the list\nMessage-ID: <" + id +
                    ">\nDate: Tue, 22 Dec 2026 10:00:00 +0000\n\n" + text + "\n";
    return "#! rnews " + std::to_string(a.size()) + "\n" + a;
  };
  MakePath(Spool("uusite"));
  WriteText(Spool("uusite") + "0C0003.D",
            article("Uli <uli@uusite.example.com>", "u1@uusite", "Written in the group."));
  WriteText(Spool("uusite") + "C0003.X", "U news uusite\nF D.uusiteC0003\nC rnews\n");
  MakePath(Spool("uuhost"));
  WriteText(Spool("uuhost") + "0C0002.D",
            article("Ann <ann@far.example>", "a1@far.example", "Written on Usenet."));
  WriteText(Spool("uuhost") + "C0002.X", "U news uuhost\nF D.uuhostC0002\nC rnews\n");
  RmailFromHost("C0001", "clist@zelkora.example.org",
                "From list Tue Dec 22 10:00:00 2026 remote from uuhost\n"
                "From: Bert <bert@lists.example.com>\nTo: clist@zelkora.example.org\n"
                "Subject: From the list\nDate: Tue, 22 Dec 2026 11:00:00 +0000\n\n"
                "Written on the list.\n");
  ASSERT_EQ(Run(), 0) << Log();
  std::string log = Log();

  // The downlink user's article left for the list's real address; the
  // Usenet one did not, and its poster is not answered.
  std::vector<std::string> host = Jobs("uuhost");
  ASSERT_EQ(host.size(), 1u) << log;
  EXPECT_NE(host[0].find("\nTo: list@lists.example.com\n"), std::string::npos) << host[0];
  EXPECT_NE(host[0].find("Written in the group."), std::string::npos) << host[0];
  EXPECT_NE(log.find("[List] News from the Internet not forwarded to list@lists.example.com"),
            std::string::npos)
      << log;
  // The list's mail is in the group's base and the UUCP downlink's batch,
  // never in the host's.
  std::string jdt = ReadText(Path("jam/ZKGENERL.jdt"));
  EXPECT_NE(jdt.find("Written on the list."), std::string::npos) << log;
  std::vector<std::string> host_news = FindFiles(Spool("uuhost") + "PN*.DAT");
  ASSERT_EQ(host_news.size(), 1u) << log;
  EXPECT_EQ(BatchText(host_news[0]).find("Written on the list."), std::string::npos);
  EXPECT_NE(BatchText(host_news[0]).find("Written in the group."), std::string::npos);
  std::vector<std::string> batches = FindFiles(Spool("uusite") + "PN*.DAT");
  ASSERT_EQ(batches.size(), 1u) << log;
  std::string batch = BatchText(batches[0]);
  EXPECT_NE(batch.find("Written on the list."), std::string::npos) << batch;
  EXPECT_NE(batch.find("\nNewsgroups: zelkora.general\n"), std::string::npos) << batch;
  EXPECT_NE(batch.find("\nSubject: From the list\n"), std::string::npos) << batch;
  EXPECT_NE(log.find("news:zelkora.general"), std::string::npos) << log;
}

TEST_F(MailingListTest, HostedListWithANewsgroupMirrorsItsPosts) {
  EditLists([](MailingListTable& l) { l.lists[0].newsgroup = "zelkora.general"; });
  LinkGeneralToUusite();
  Subscribers("USERS", {"friend@far.example"});
  WriteBytes(Path("netmail/5.msg"),
             Netmail("users@zelkora.example.org", "Meeting", "Mirrored text.\r"));
  ASSERT_EQ(Run(), 0) << Log();
  std::string log = Log();
  ASSERT_EQ(Jobs("uuhost").size(), 1u) << log;
  EXPECT_TRUE(FindFiles(Spool("uuhost") + "PN*.*").empty()) << log;
  EXPECT_NE(ReadText(Path("jam/ZKGENERL.jdt")).find("Mirrored text."), std::string::npos) << log;
  std::vector<std::string> batches = FindFiles(Spool("uusite") + "PN*.DAT");
  ASSERT_EQ(batches.size(), 1u) << log;
  EXPECT_NE(BatchText(batches[0]).find("Mirrored text."), std::string::npos);
  // And the FTN downlink's bundle holds the echomail.
  EXPECT_EQ(FindFiles(Path("outbound/*.*")).size(), 1u) << log;
}

TEST_F(MailingListTest, ListservSubscribesALocalUserAndAnswers) {
  WriteBytes(Path("netmail/7.msg"),
             Netmail("listserv@zelkora.example.org", "subscribe users", "index\r"));
  ASSERT_EQ(Run(), 0) << Log();
  std::vector<uint8_t> ml = ReadBytes(Path("USERS.ML"));
  ASSERT_EQ(ml.size(), 65u) << Log();
  EXPECT_EQ(std::string(ml.begin() + 1, ml.begin() + 1 + ml[0]), "sam.sysop@zelkora.example.org");
  std::vector<std::string> netmail = StoredNetmail();
  ASSERT_EQ(netmail.size(), 2u) << Log();
  std::string both = netmail[0] + netmail[1];
  EXPECT_NE(both.find("Listing USERS: subscribed"), std::string::npos) << both;
  EXPECT_NE(both.find("USERS    .. Zelkora users"), std::string::npos) << both;
  EXPECT_TRUE(FindFiles(Path("work/*.^LS")).empty());
  EXPECT_NE(Log().find("[List] Received listserv request from sam.sysop@zelkora.example.org"),
            std::string::npos);
}

TEST_F(MailingListTest, InternetSubscriptionIsAddedOnlyOnceTheAddressAnswers) {
  auto mail = [this](const std::string& id, const std::string& subject) {
    RmailFromHost(id, "listserv@zelkora.example.org",
                  "From bob Tue Dec 22 10:00:00 2026 remote from uuhost\n"
                  "From: Bob <bob@far.example>\nTo: listserv@zelkora.example.org\n"
                  "Subject: " +
                      subject + "\n\n");
    ASSERT_EQ(Run(), 0) << Log();
  };
  auto take_answer = [this]() {
    std::vector<std::string> jobs = Jobs("uuhost");
    EXPECT_EQ(jobs.size(), 1u) << Log();
    for (const std::string& f : FindFiles(Spool("uuhost") + "PM*.*")) DeleteFile(f);
    return jobs.empty() ? std::string() : jobs[0];
  };
  mail("C0001", "subscribe users");
  EXPECT_FALSE(PathExists(Path("USERS.ML")));
  std::string answer = take_answer();
  size_t at = answer.find("\nSubject: CONFIRM ");
  ASSERT_NE(at, std::string::npos) << answer;
  std::string token = answer.substr(at + 18, 16);
  EXPECT_NE(answer.find("\nTo: bob@far.example\n"), std::string::npos);
  EXPECT_NE(answer.find("\nAuto-Submitted: auto-replied\n"), std::string::npos);

  mail("C0002", "Re: CONFIRM " + token);
  std::vector<uint8_t> ml = ReadBytes(Path("USERS.ML"));
  ASSERT_EQ(ml.size(), 65u) << Log();
  EXPECT_EQ(std::string(ml.begin() + 1, ml.begin() + 1 + ml[0]), "bob@far.example");
  EXPECT_NE(take_answer().find("Listing USERS: subscribed"), std::string::npos);
  EXPECT_EQ(Log().find(token), std::string::npos);
}

}  // namespace
}  // namespace zk

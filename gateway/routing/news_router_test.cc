/*
 * Routes articles through RouteArticle with working batch, packet and JAM writers, then reads back
 * the spool files, packets, JAM base, traffic counts and log. The fixture sets up two groups and
 * one crosspost table; a test fills the shared message, routes it with a source site and checks
 * which destinations it reached. Calls that share the table act as the groups of one article, so a
 * new article that is to reach a batch needs a cleared one. The helpers that read batches and
 * packets also close them, so they come after the routing they check.
 */
#include "gateway/routing/news_router.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/bits.h"
#include "common/jam_base.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/writers/ftn_test_setup.h"
#include "gateway/writers/jam_writer.h"

namespace zk {
namespace {

using testing::ReadText;

// Downlinks of the mail setup: 1 nina (netmail, uncompressed), 2 uusite
// (UUCP), 3 packer (netmail, ZIP: takes packets).  Group 1 "zk.test" is
// stored locally in jam/ZKTEST and linked to the host and every downlink;
// group 2 "zk.other" goes to uusite and packer.
class NewsRouterTest : public ::testing::Test {
 protected:
  NewsRouterTest() {
    s_.jam_pool.ResetCacheCounters();
    MakePath(s_.dir.File("jam"));
    news_.directories.resize(1);
    news_.directories[0].path = s_.dir.File("jam") + "/";
    news_.groups.resize(2);
    NewsGroup& test = news_.groups[0];
    test.record.file_name = "ZKTEST";
    // Counts from 1: path_index 1 is directories[0], so the base of group 1 is jam/ZKTEST.
    test.record.path_index = 1;
    for (int bit : {1, 2, 3, kLinkHostBit, kLinkLocalBit}) SetBit(bit, test.links, true);
    for (int bit : {2, 3}) SetBit(bit, news_.groups[1].links, true);

    context_.mail = s_.context;
    context_.news = &news_;
    context_.batches.config = &s_.config();
    context_.batches.downlinks = s_.downlinks.get();
    context_.batches.output = [this](int slot) -> DestinationOutput& { return s_.output(slot); };
    context_.batches.log = s_.context.log;
    context_.show_progress = [this](std::string_view text) { progress_.emplace_back(text); };
    context_.post_to_jam = [this](GatewayMessage& m) { return PostToJam(s_.context.ftn, m, true); };
  }
  // The pool keeps bases locked from one article to the next, so they are let go while the whole
  // fixture still stands.
  ~NewsRouterTest() override { s_.jam_pool.Release(); }

  // An article as the inbound reader hands it over.
  GatewayMessage& Article() {
    GatewayMessage& m = s_.message();
    m.Clear();
    m.from_address = "ann@far.example";
    m.subject = "News of the day";
    m.date = "Tue, 22 Dec 2026 10:00:00 +0000";
    m.header_buffer.Assign("From: ann@far.example\rNewsgroups: zk.test,zk.other\r");
    m.body_buffer.Assign("Today's news.\r");
    return m;
  }
  std::vector<std::string> Batches(const std::string& site) {
    std::vector<std::string> texts;
    for (const std::string& f : s_.Files("spool/" + site + "/PN*.DAT"))
      texts.push_back(ReadText(f));
    for (auto& o : s_.outputs) {
      if (o.state == kOutputNewsBatch) o.file.Close();
    }
    return texts;
  }
  // Gives no messages when the slot has no packet open. Otherwise the path is noted, the packet
  // closed, and the file read from that path. The check is an EXPECT because a gtest ASSERT needs
  // a function that returns void.
  std::vector<testing::PackedView> Packet(int slot) {
    DestinationOutput& out = s_.output(slot);
    if (out.state != kOutputPacket) return {};
    std::string path = out.file.path();
    EXPECT_TRUE(ClosePacket(out));
    return testing::ReadPacket(path).messages;
  }

  testing::MailTestSetup s_;
  NewsGroupTable news_;
  NewsRouteContext context_;
  // Starts all zero and keeps its marks from call to call, which makes successive calls the groups
  // of one crossposted article.
  CrosspostTable crosspost_{};
  std::vector<std::string> progress_;
};

// The name is given as ZK.Test to show that the router works with it in lower case. The source is
// the host, so the local base and three downlinks remain, of which downlink 1 drops out for its
// compression of 0.
TEST_F(NewsRouterTest, ArticleFromTheHostGoesToEveryOtherLinkedDestination) {
  GatewayMessage& m = Article();
  ASSERT_TRUE(RouteArticle(context_, m, "ZK.Test", 1, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  EXPECT_EQ(progress_, std::vector<std::string>{"Posting zk.test"});
  // The message is as it came.
  EXPECT_EQ(m.to_address.str(), "");
  EXPECT_EQ(m.from_address.str(), "ann@far.example");

  // Local base: one public article for "All".
  s_.jam_pool.Release();
  std::string jdt = ReadText(s_.dir.File("jam/ZKTEST.jdt"));
  EXPECT_NE(jdt.find("Today's news."), std::string::npos);
  std::string jhr = ReadText(s_.dir.File("jam/ZKTEST.jhr"));
  EXPECT_NE(jhr.find("All"), std::string::npos);
  // Not back to the host; into uusite's batch; into packer's packet with
  // its area; nina (uncompressed) takes no news.
  EXPECT_TRUE(s_.Files("spool/uuhost/PN*.DAT").empty());
  EXPECT_EQ(crosspost_[0], 0);
  EXPECT_EQ(crosspost_[2], 1);
  std::vector<std::string> batches = Batches("uusite");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_NE(batches[0].find("Today's news."), std::string::npos);
  std::vector<testing::PackedView> packed = Packet(3);
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_TRUE(packed[0].text.starts_with("AREA:ZK.TEST\r")) << packed[0].text;
  EXPECT_EQ(packed[0].to, "All");
  EXPECT_EQ(s_.output(1).state, kOutputClosed);
  // Traffic: local, uusite and packer, news out.
  EXPECT_EQ(s_.config().traffic(kCategoryLocal).news.count_out, 1);
  EXPECT_EQ((*s_.downlinks)[2].traffic.news.count_out, 1);
  EXPECT_EQ((*s_.downlinks)[3].traffic.news.count_out, 1);
  EXPECT_EQ((*s_.downlinks)[1].traffic.news.count_out, 0);
}

// The first call sets crosspost_[2], so the second finds uusite's slot taken and passes over it.
// Packets do not consult the table: packer gets one message for each group, two in all.
TEST_F(NewsRouterTest, CrosspostReachesEachBatchOnceAndEachPacketPerGroup) {
  GatewayMessage& m = Article();
  ASSERT_TRUE(RouteArticle(context_, m, "zk.test", 1, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  ASSERT_TRUE(RouteArticle(context_, m, "zk.other", 2, 2, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  std::vector<std::string> batches = Batches("uusite");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].find("Today's news."), batches[0].rfind("Today's news."));
  EXPECT_EQ(Packet(3).size(), 2u);
}

// Group 2 links only uusite, here the source, and packer, here passive, so nothing is left to
// write. The result is still true, as no destination that was due failed.
TEST_F(NewsRouterTest, NeverBackToItsSourceNorToAPassiveLink) {
  (*s_.downlinks)[3].flags = kPassive;
  GatewayMessage& m = Article();
  ASSERT_TRUE(RouteArticle(context_, m, "zk.other", 2, 1, crosspost_, "uusite",
                           {.check_list_gateway = true}));
  EXPECT_TRUE(s_.Files("spool/uusite/PN*.DAT").empty());
  EXPECT_EQ(s_.output(3).state, kOutputClosed);
}

// With no_direct_news the router returns before it looks at the group's links; only the source
// decides. From uusite the article goes into the host's batch, from uuhost into the packet of slot
// 0 for the gateway's own site.
TEST_F(NewsRouterTest, WithoutDirectNewsOnlyHostAndOwnSiteTrade) {
  s_.config().no_direct_news = 1;
  GatewayMessage& m = Article();
  ASSERT_TRUE(RouteArticle(context_, m, "zk.test", 1, 1, crosspost_, "uusite",
                           {.check_list_gateway = true}));
  EXPECT_EQ(Batches("uuhost").size(), 1u);
  EXPECT_EQ(crosspost_[0], 1);
  EXPECT_TRUE(s_.Files("spool/uusite/PN*.DAT").empty());

  ASSERT_TRUE(RouteArticle(context_, m, "zk.test", 1, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  std::vector<testing::PackedView> packed = Packet(0);
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_TRUE(packed[0].text.starts_with("AREA:ZK.TEST\r"));
  EXPECT_EQ(s_.output(3).state, kOutputClosed);
}

// That zk.other has no host link does not matter here: the second call is stopped by
// crosspost_[0], which the first set to 1.
TEST_F(NewsRouterTest, WithoutDirectNewsACrosspostReachesTheHostOnce) {
  s_.config().no_direct_news = 1;
  GatewayMessage& m = Article();
  ASSERT_TRUE(RouteArticle(context_, m, "zk.test", 1, 1, crosspost_, "uusite",
                           {.check_list_gateway = true}));
  ASSERT_TRUE(RouteArticle(context_, m, "zk.other", 2, 2, crosspost_, "uusite",
                           {.check_list_gateway = true}));
  std::vector<std::string> batches = Batches("uuhost");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].find("Today's news."), batches[0].rfind("Today's news."));
}

TEST_F(NewsRouterTest, EarlyPartsOfACutArticleLeaveTheBatchesAlone) {
  GatewayMessage& m = Article();
  m.oversized = true;
  m.last_part = false;
  ASSERT_TRUE(RouteArticle(context_, m, "zk.other", 2, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  // The mark must stay 0: the last part looks at the same slot, and a 1 there would keep the whole
  // article out of the batch.
  EXPECT_EQ(crosspost_[2], 0);
  EXPECT_EQ((*s_.downlinks)[2].traffic.news.count_out, 0);
  EXPECT_TRUE(s_.Files("spool/uusite/PN*.DAT").empty());
  EXPECT_EQ(Packet(3).size(), 1u);  // packets take every part
}

TEST_F(NewsRouterTest, ArticleFromTheFtnSideGetsItsHeader) {
  GatewayMessage& m = Article();
  m.from_address = "pat.packer@pack.example";
  m.date = "22 Dec 26  18:00:00";
  m.header_buffer.Clear();
  ASSERT_TRUE(RouteArticle(
      context_, m, "zk.other", 2, 1, crosspost_, "2:250/20",
      {.needs_header = true, .organization = "Pat's BBS", .check_list_gateway = true}));
  std::vector<std::string> batches = Batches("uusite");
  ASSERT_EQ(batches.size(), 1u);
  const std::string& b = batches[0];
  EXPECT_NE(b.find("\nPath: gateway.example\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\nFrom: pat.packer@pack.example (Pat Packer)\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\nSubject: News of the day\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\nNewsgroups: zk.other\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\nOrganization: Pat's BBS\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\nMessage-ID: <"), std::string::npos) << b;
}

TEST_F(NewsRouterTest, AFailedDestinationIsReportedAndNotTriedAgainInTheRun) {
  context_.failures = std::make_shared<ArticleFailures>();
  // The directory is never made, so post_to_jam returns false for group 1. The path is also the
  // key in local_bases by which the next article finds the failure.
  news_.directories[0].path = s_.dir.File("none") + "/";
  GatewayMessage& m = Article();
  ArticleDestinations done;
  EXPECT_FALSE(RouteArticle(context_, m, "zk.test", 1, 1, crosspost_, "uuhost",
                            {.check_list_gateway = true, .done = &done}));
  EXPECT_NE(s_.Log().find("! [News] zk.test not delivered to " + s_.dir.File("none/ZKTEST")),
            std::string::npos)
      << s_.Log();
  // The others are served, and say so.
  ArticleDestinations want;
  want.set(2).set(3);
  EXPECT_EQ(done, want);

  // The next article does not wait for the base again, and is not complete.
  size_t log_size = s_.Log().size();
  // With the marks of the first article, uusite would be passed over as already served.
  CrosspostTable next{};
  ArticleDestinations done_next;
  EXPECT_FALSE(RouteArticle(context_, m, "zk.test", 1, 1, next, "uuhost",
                            {.check_list_gateway = true, .done = &done_next}));
  std::string later = s_.Log().substr(log_size);
  // Only the failed write itself logs a line with !; passing over a destination that failed before
  // logs one with ^. The result is false both times.
  EXPECT_EQ(later.find("! [News]"), std::string::npos) << later;
  EXPECT_NE(later.find("not tried for " + s_.dir.File("none/ZKTEST")), std::string::npos) << later;
  EXPECT_EQ(done_next, want);
  // Counted where it went: the base is counted in the run that serves it.
  EXPECT_EQ(s_.config().traffic(kCategoryLocal).news.count_out, 0);
  EXPECT_EQ((*s_.downlinks)[2].traffic.news.count_out, 2);
  std::vector<std::string> batches = Batches("uusite");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_NE(batches[0].find("Today's news."), batches[0].rfind("Today's news."));
}

TEST_F(NewsRouterTest, DestinationsServedBeforeAreSkippedAndNotCounted) {
  // An earlier run put the article into uusite's batch and packer's
  // packet in its first group; the local base is still missing.
  ArticleDestinations done;
  done.set(2).set(3);
  GatewayMessage& m = Article();
  // Destinations already in done do not make the result false: with 2 and 3 served before, only
  // the local base is left, and the article is complete once that is written.
  EXPECT_TRUE(RouteArticle(context_, m, "zk.test", 1, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true, .done = &done}));
  EXPECT_TRUE(done.test(kArticleLocalBase));
  EXPECT_TRUE(s_.Files("spool/uusite/PN*.DAT").empty());
  EXPECT_EQ(s_.output(3).state, kOutputClosed);
  EXPECT_EQ((*s_.downlinks)[2].traffic.news.count_out, 0);
  EXPECT_EQ((*s_.downlinks)[3].traffic.news.count_out, 0);
  EXPECT_EQ(s_.config().traffic(kCategoryLocal).news.count_out, 1);
  // uusite had the article whole: the crosspost into its second group
  // does not send it again, while the packet takes it in that group.
  ArticleDestinations second;
  EXPECT_TRUE(RouteArticle(context_, m, "zk.other", 2, 2, crosspost_, "uuhost",
                           {.check_list_gateway = true, .done = &second}));
  EXPECT_TRUE(s_.Files("spool/uusite/PN*.DAT").empty());
  EXPECT_EQ(Packet(3).size(), 1u);
  // Bit 2 is not added: the first call marked crosspost_[2] before it looked at done, so the
  // second passes over uusite on the mark alone. The packet does not use the table and sets bit 3.
  EXPECT_EQ(second, ArticleDestinations().set(3));
}

TEST_F(NewsRouterTest, ListMirroringTheGroupGetsTheArticleWithoutItsHeader) {
  for (const char* group : {"zk.test", "zk.other"}) {
    MailingListRecord& l = s_.lists->lists[s_.lists->count++];
    l.trigger = std::string(group) + "@gateway.example";
    l.newsgroup = group;
  }
  // The last list of the group wins.
  s_.lists->lists[s_.lists->count++] = s_.lists->lists[0];
  // The third entry is a copy of the first and so also names zk.test. The router goes through all
  // lists and keeps the last match, hence list number 3, counted from 1.
  s_.lists->lists[2].trigger = "last@gateway.example";
  context_.mail.lists = s_.lists.get();
  std::vector<std::string> posts;
  context_.mail.post_to_list = [&](GatewayMessage& m, int list, Origin origin,
                                   std::string_view description, int64_t size, bool from_news) {
    posts.push_back(std::to_string(list) + " " + std::to_string(static_cast<int>(origin)) + " " +
                    std::string(description) + " " + std::to_string(size) + " " +
                    (from_news ? "news" : "mail") + " [" + std::string(m.header_buffer.view()) +
                    "] " + std::string(m.body_buffer.view()));
    // The router has to undo this change by restoring its saved copy after the list call; the last
    // check of the test depends on it.
    m.body_buffer.Assign("changed");
    return true;
  };
  GatewayMessage& m = Article();
  std::string header(m.header_buffer.view());
  ASSERT_TRUE(RouteArticle(context_, m, "zk.test", 1, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  // Not without the check, and not for a group that is not stored locally.
  ASSERT_TRUE(RouteArticle(context_, m, "zk.test", 1, 1, crosspost_, "uuhost"));
  ASSERT_TRUE(RouteArticle(context_, m, "zk.other", 2, 2, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  EXPECT_EQ(posts, std::vector<std::string>{
                       "3 1 news:zk.test \xAF last@gateway.example 14 news [] Today's news.\r"});
  // The caller's article is as it was.
  EXPECT_EQ(m.header_buffer.view(), header);
  EXPECT_EQ(m.body_buffer.view(), "Today's news.\r");
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// Packer is 2:250/20, and a bare number in a trail keeps the net before it, so "250/10 20" names
// 250/10 and 250/20. An entry in either SEEN-BY or PATH is enough to hold the packet back, and the
// result stays true.
TEST_F(NewsRouterTest, EchomailGoesOnlyToDownlinksItsTrailDoesNotName) {
  struct Case {
    const char* name;
    std::string trail;
    size_t packed;
  } cases[] = {
      {"SEEN-BY names the downlink", "SEEN-BY: 250/10 20\r", 0},
      {"PATH names the downlink", "SEEN-BY: 250/10\r\x01PATH: 250/20 10\r", 0},
      {"a new system for the trail", "SEEN-BY: 250/10 30\r\x01PATH: 250/30\r", 1},
  };
  for (const Case& c : cases) {
    GatewayMessage& m = Article();
    m.echo_trail = ReadEchoTrail(c.trail);
    ASSERT_TRUE(RouteArticle(context_, m, "zk.other", 2, 1, crosspost_, "2:250/10",
                             {.check_list_gateway = true}))
        << c.name;
    std::vector<testing::PackedView> packed = Packet(3);
    ASSERT_EQ(packed.size(), c.packed) << c.name;
    if (c.packed == 0) continue;
    // The trail goes on with the gateway and the destination added.
    std::string text = packed[0].text;
    EXPECT_NE(text.find("SEEN-BY: 250/1 2 10 20 30\r\x01PATH: 250/30 1\r"), std::string::npos)
        << text;
  }
  EXPECT_NE(s_.Log().find("not sent to 2:250/20: its SEEN-BY has it"), std::string::npos);
}

// True when another process can lock the base at `path` now.
bool OtherCanLock(const std::string& path) {
  // A child process asks for the lock, as the parent may hold it itself. It leaves with _exit,
  // which runs no exit handlers on the state copied from the parent, and the lock it got ends with
  // it.
  pid_t pid = fork();
  if (pid == 0) {
    JamBase probe(path);
    _exit(probe.OpenBase() && probe.LockBase(false) ? 0 : 1);
  }
  int status = 0;
  // Testing pid > 0 first means a failed fork gives false and waitpid is not called with -1, which
  // would wait for any child. A child ended by a signal gives false too.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The local base stays locked from one article to the next; once the
// lock has been held long enough, the next article lets it go even when
// that article is for no local base, with the base's fixed part written.
TEST_F(NewsRouterTest, HeldBasesAreLetGoWhateverTheNextArticleIsFor) {
  int64_t now = 1000;
  s_.jam_pool.SetClock([&] { return now; });
  const std::string base = s_.dir.File("jam/ZKTEST");
  ASSERT_TRUE(RouteArticle(context_, Article(), "zk.test", 1, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  crosspost_.fill(0);
  ASSERT_TRUE(RouteArticle(context_, Article(), "zk.test", 1, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  EXPECT_FALSE(OtherCanLock(base));
  // The clock moves only here, by exactly the hold time. The call for zk.other writes to no local
  // base, so the lock can only be let go by the step at the start of RouteArticle.
  now += kJamLockHoldMs;
  crosspost_.fill(0);
  ASSERT_TRUE(RouteArticle(context_, Article(), "zk.other", 2, 1, crosspost_, "uuhost",
                           {.check_list_gateway = true}));
  EXPECT_TRUE(OtherCanLock(base));
  JamBase check(base);
  ASSERT_TRUE(check.OpenBase());
  EXPECT_EQ(check.fixed_header().active_messages, 2u);
  // The clock reads the local variable by reference, so it is taken out before that goes out of
  // scope; the fixture's destructor still uses the pool afterwards.
  s_.jam_pool.SetClock(nullptr);
}

}  // namespace
}  // namespace zk

#include "gateway/sources/inbound_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/newsgroups.h"
#include "common/text.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/services/external_programs.h"
#include "gateway/sources/news_unpack.h"

namespace zk {
namespace {

using testing::WriteText;

// What the delivery was handed for one part.
struct Delivered {
  int part;
  std::string recipients, from, subject, date, errors_to, reply_to, site, header, body;
  Origin origin;
  bool from_host, oversized, last_part;
  int64_t region_start, region_end;
  int64_t region_resume;
};

class InboundFileTest : public ::testing::Test {
 protected:
  InboundFileTest() {
    context_.config = &s_.config();
    context_.downlinks = s_.downlinks.get();
    context_.message = &s_.message();
    context_.log = s_.context.log;
    context_.jam_pool = &s_.jam_pool;
    context_.distribute = [this](GatewayMessage& m, int part, std::string_view recipients,
                                 Origin origin, std::vector<std::string>* undelivered) {
      delivered_.push_back({part, std::string(recipients), m.from_address.str(), m.subject.str(),
                            m.date.str(), m.errors_to.str(), m.reply_to.str(), m.site_text.str(),
                            std::string(m.header_buffer.view()), std::string(m.body_buffer.view()),
                            origin, m.from_host, m.oversized, m.last_part, m.region_start,
                            m.region_end, m.region_resume});
      undelivered->insert(undelivered->end(), not_served_.begin(), not_served_.end());
      return route_result_;
    };
  }
  bool Toss(const std::string& content, const std::string& site = "uuhost",
            std::vector<std::string>* undelivered = nullptr) {
    WriteText(s_.dir.File("spool/in.d"), content);
    return TossInboundFile(context_, s_.dir.File("spool/in.d"), site, InboundMode::kMail,
                           " bob@gateway.example ann@far.example ", undelivered);
  }

  testing::MailTestSetup s_;
  InboundContext context_;
  std::vector<Delivered> delivered_;
  std::vector<std::string> not_served_;
  bool route_result_ = true;
};

TEST_F(InboundFileTest, HeaderFieldsAndBody) {
  ASSERT_TRUE(
      Toss("From uucp Tue Dec 22 10:00:00 2026 remote from uuhost\n"
           "From: Ann Example <ann@far.example>\n"
           "Subject:  Hello there \n"
           "Date: Tue, 22 Dec 2026 10:00:00 +0000\n"
           "Errors-To: <bounce@far.example>\n"
           "Reply-To: list@far.example\n"
           "X-Other: kept\n"
           "\n"
           "First line.\r\n"
           "#! rnews 12 is text in a mail\n"
           "Last line.\n"));
  ASSERT_EQ(delivered_.size(), 1u);
  const Delivered& d = delivered_[0];
  EXPECT_EQ(d.part, 1);
  EXPECT_EQ(d.recipients, "bob@gateway.example ann@far.example");
  EXPECT_EQ(d.origin, Origin::kInternet);
  EXPECT_EQ(d.from, "ann@far.example");
  EXPECT_EQ(d.subject, "Hello there");
  EXPECT_EQ(d.date, "Tue, 22 Dec 2026 10:00:00 +0000");
  EXPECT_EQ(d.errors_to, "bounce@far.example");
  EXPECT_EQ(d.reply_to, "list@far.example");
  EXPECT_EQ(d.site, "uuhost");
  EXPECT_TRUE(d.from_host);
  EXPECT_FALSE(d.oversized);
  EXPECT_EQ(d.header,
            "From uucp Tue Dec 22 10:00:00 2026 remote from uuhost\r"
            "From: Ann Example <ann@far.example>\r"
            "Subject:  Hello there \r"
            "Date: Tue, 22 Dec 2026 10:00:00 +0000\r"
            "Errors-To: <bounce@far.example>\r"
            "Reply-To: list@far.example\r"
            "X-Other: kept\r");
  // TrimBuffer took the last line end.
  EXPECT_EQ(d.body, "First line.\r#! rnews 12 is text in a mail\rLast line.");
}

TEST_F(InboundFileTest, TheBufferKeepsTheLimitsTheRegionTheWhole) {
  // A line of 400 characters and 40000 bytes of header lines.
  std::string header = "From: ann@far.example\nReferences: " + std::string(388, 'r') + "\n";
  for (int i = 0; i < 200; ++i)
    header += "X-" + std::to_string(i) + ": " + std::string(190, 'x') + "\n";
  ASSERT_TRUE(Toss(header + "\nbody\n"));
  ASSERT_EQ(delivered_.size(), 1u);
  const Delivered& d = delivered_[0];
  // For the FTN side: lines cut to 250 characters, none stored past 30000
  // bytes.
  EXPECT_NE(d.header.find("References: " + std::string(238, 'r') + "\r"), std::string::npos);
  EXPECT_LT(d.header.size(), kMaxInboundHeader + kMaxInboundHeaderLine + 1);
  EXPECT_EQ(d.header.find("X-199: "), std::string::npos);
  // For the UUCP side: the whole of it in the file.
  EXPECT_EQ(d.region_start, static_cast<int64_t>(header.size() + 1));
  EXPECT_EQ(d.region_end, d.region_start + 5);
}

TEST_F(InboundFileTest, SenderForms) {
  const struct {
    const char* label;
    const char* header;
    const char* from;
  } rows[] = {
      {"no From:", "Subject: s\n", "?@?"},
      {"From: without an address", "From: Ann Example\n", "?@?"},
      {"address on the continuation line", "From: Ann Example\n\t<ann@far.example>\n",
       "ann@far.example"},
      {"continuation ends at the next field", "From: Ann\nX: y\n <x@y.z>\n", "?@?"},
  };
  for (const auto& r : rows) {
    delivered_.clear();
    ASSERT_TRUE(Toss(std::string(r.header) + "\nbody\n", "downsite")) << r.label;
    ASSERT_EQ(delivered_.size(), 1u) << r.label;
    EXPECT_EQ(delivered_[0].from, r.from) << r.label;
    EXPECT_FALSE(delivered_[0].from_host) << r.label;
  }
}

TEST_F(InboundFileTest, LongBodyIsCutIntoParts) {
  std::string header = "From: ann@far.example\nSubject: big\n\n";
  std::string body;
  for (int i = 0; body.size() < 130000; ++i) body += "line " + std::to_string(i) + " of text\n";
  ASSERT_TRUE(Toss(header + body));
  ASSERT_EQ(delivered_.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const Delivered& d = delivered_[i];
    EXPECT_EQ(d.part, i + 1);
    EXPECT_TRUE(d.oversized) << i;
    EXPECT_EQ(d.last_part, i == 2) << i;
    EXPECT_EQ(d.subject, "big");
    EXPECT_LE(d.body.size(), kMaxInboundPart + 100) << i;
  }
  EXPECT_EQ(delivered_[0].body.substr(0, 7), "line 0 ");
  EXPECT_EQ(delivered_[1].body.substr(0, 47), "[Part 2, continued from the previous message]\r\r");
  EXPECT_EQ(delivered_[2].body.substr(0, 47), "[Part 3, continued from the previous message]\r\r");
  // The last part knows where the whole body lies in the source file.
  EXPECT_EQ(delivered_[2].region_start, header.size());
  EXPECT_EQ(delivered_[2].region_end, header.size() + body.size());
  EXPECT_EQ(delivered_[2].region_resume, -1);
  // The parts together hold every character of the body (a line cut at a
  // part boundary gains a line end there).
  std::string joined;
  for (const Delivered& d : delivered_) joined += d.part >= 2 ? d.body.substr(47) : d.body;
  std::string expected = body;
  std::erase(joined, '\r');
  std::erase(expected, '\n');
  EXPECT_TRUE(joined == expected) << joined.size() << " " << expected.size();
}

TEST_F(InboundFileTest, LongLinesArriveWhole) {
  // One line of 300 characters and one longer than a part.
  std::string header = "From: ann@far.example\n\n";
  std::string first(300, 'a');
  std::string second(70000, 'b');
  ASSERT_TRUE(Toss(header + first + "\n" + second + "\n"));
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_TRUE(delivered_[0].body.starts_with(first + "\r" + "bbb")) << delivered_[0].body.size();
  std::string rest = delivered_[1].body.substr(47);
  EXPECT_EQ(delivered_[0].body.size() - first.size() - 1 + rest.size(), second.size());
  EXPECT_EQ(rest.find_first_not_of('b'), std::string::npos);
}

TEST_F(InboundFileTest, ExactlyOnePartWhenOnlyEmptyLinesFollowTheCut) {
  std::string header = "From: ann@far.example\nSubject: even\n\n";
  std::string body;
  for (int i = 0; body.size() < kMaxInboundPart - 1; ++i)
    body += "line " + std::to_string(i) + "\n";
  body.resize(kMaxInboundPart - 1);
  body += "\n\n \n";
  ASSERT_TRUE(Toss(header + body));
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_TRUE(delivered_[0].last_part);
  EXPECT_EQ(delivered_[0].region_end, header.size() + body.size());
}

TEST_F(InboundFileTest, FileThatCannotBeReadIsNotDelivered) {
  // Opens, but its first read fails (EIO at address 0).
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  ASSERT_EQ(symlink("/proc/self/mem", s_.dir.File("spool/broken.d").c_str()), 0);
  EXPECT_FALSE(TossInboundFile(context_, s_.dir.File("spool/broken.d"), "uuhost",
                               InboundMode::kMail, "bob@gateway.example", nullptr));
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(InboundFileTest, WhatTheDeliveryCouldNotFinish) {
  not_served_ = {"ann@far.example"};
  std::vector<std::string> undelivered;
  EXPECT_TRUE(Toss("From: x@y.z\n\nb\n", "uuhost", &undelivered));
  EXPECT_EQ(undelivered, std::vector<std::string>{"ann@far.example"});
  // Nobody to deliver to and nobody to try again: the file stays.
  not_served_.clear();
  route_result_ = false;
  EXPECT_FALSE(Toss("From: x@y.z\n\nb\n"));
}

TEST_F(InboundFileTest, MissingFile) {
  EXPECT_FALSE(TossInboundFile(context_, s_.dir.File("spool/none.d"), "uuhost", InboundMode::kMail,
                               "bob@gateway.example", nullptr));
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(InboundFileTest, NewsIsKeptWithoutNewsRouting) {
  WriteText(s_.dir.File("spool/news.d"), "Newsgroups: comp.a\n\nText.\n");
  EXPECT_FALSE(TossInboundFile(context_, s_.dir.File("spool/news.d"), "uuhost", InboundMode::kNews,
                               "", nullptr));
  EXPECT_NE(s_.Log().find("! [News] No news routing in this run, kept: "), std::string::npos);
}

// What the news router was handed for one group of one article part.
struct Routed {
  std::string group;
  int number, position;
  const CrosspostTable* crosspost;
  uint8_t crosspost_mark;  // crosspost[1] as it came in
  std::string site, subject, from, body;
  bool oversized, last_part;
  int64_t region_start, region_end;
  int64_t region_resume;
};

// Groups comp.a .. comp.l are numbers 1 to 12.
class InboundNewsTest : public InboundFileTest {
 protected:
  InboundNewsTest() {
    for (char c = 'a'; c <= 'l'; ++c) {
      NewsGroup g;
      g.name_crc = NameCrc(std::string("comp.") + c);
      news_.groups.push_back(g);
    }
    context_.news = &news_;
    for (const ArchiverDefault& d : kDefaultArchivers)
      s_.config().archiver(d.code).unpack_command = std::string(d.unpack_command);
    context_.route_article = [this](GatewayMessage& m, std::string_view group, int number,
                                    int position, CrosspostTable& crosspost, std::string_view site,
                                    ArticleDestinations* done) {
      routed_.push_back({std::string(group), number, position, &crosspost, crosspost[1],
                         std::string(site), m.subject.str(), m.from_address.str(),
                         std::string(m.body_buffer.view()), m.oversized, m.last_part,
                         m.region_start, m.region_end, m.region_resume});
      crosspost[1] = 1;  // as the router marks a batch it wrote to
      return article_result_ ? article_result_(m.subject.str(), std::string(group), done) : true;
    };
    context_.count_news = [this](std::string_view site, int32_t header, int32_t body) {
      counted_.push_back(std::string(site) + " " + std::to_string(header) + " " +
                         std::to_string(body));
    };
    // The real program runner, with the limits of the call.
    context_.run_archiver = [this](const std::string& line, const ArchiverEntry&,
                                   const ArchiverLimits& limits) {
      commands_.push_back(line);
      command_dirs_.push_back(CurrentDir());
      limits_.push_back(limits);
      inputs_.push_back(testing::ReadText(line.substr(line.rfind(' ') + 1)));
      std::string program, arguments;
      SplitFirstWord(line, &program, &arguments);
      return ExecSwap(program, arguments, limits.max_file_size);
    };
    context_.show_progress_bar = [this](int percent) { bar_.push_back(percent); };
    context_.show_info = [this](std::string_view text) { info_.emplace_back(text); };
    std::vector<NewsAreaRecord> names(news_.groups.size());
    for (size_t i = 0; i < names.size(); ++i) names[i].name = std::string("comp.") + char('a' + i);
    EXPECT_TRUE(SaveNewsList(names));
  }
  bool TossNews(std::string_view content, const std::string& name = "spool/in.d") {
    WriteText(s_.dir.File(name), content);
    return TossInboundFile(context_, s_.dir.File(name), "uuhost", InboundMode::kNews, "", nullptr);
  }
  // `text` compressed by the real tool ("gzip", "compress", "bzip2", "xz").
  std::string Compressed(const std::string& tool, const std::string& text) {
    std::string plain = scratch_.File("plain");
    WriteText(plain, text);
    EXPECT_EQ(testing::RunCommand({tool, "-f", plain}).exit_code, 0);
    std::string suffix = tool == "gzip"       ? ".gz"
                         : tool == "compress" ? ".Z"
                         : tool == "xz"       ? ".xz"
                                              : ".bz2";
    return testing::ReadText(plain + suffix);
  }
  static std::string Article(const std::string& groups, const std::string& subject,
                             const std::string& body = "Text.\n") {
    return "Path: uuhost!x\nFrom: ann@far.example\nNewsgroups: " + groups +
           "\nSubject: " + subject + "\n\n" + body;
  }

  // What the news router makes of an article in a group: the destinations
  // it served (added to `done`, which holds those an earlier run served),
  // and whether that was all of them.
  std::function<bool(const std::string& subject, const std::string& group,
                     ArticleDestinations* done)>
      article_result_;
  NewsGroupTable news_;
  std::vector<Routed> routed_;
  std::vector<std::string> counted_, commands_, command_dirs_, inputs_, info_;
  std::vector<int> bar_;
  std::vector<ArchiverLimits> limits_;
  testing::TempDir scratch_;
};

TEST_F(InboundNewsTest, MissingFile) {
  EXPECT_FALSE(TossInboundFile(context_, s_.dir.File("spool/none.d"), "uuhost", InboundMode::kNews,
                               "", nullptr));
  EXPECT_EQ(s_.Log().find("No news routing"), std::string::npos);
}

TEST_F(InboundNewsTest, BatchOfArticles) {
  std::string twelve =
      "comp.l,comp.a,comp.b,comp.c, comp.d,comp.e,comp.f,comp.g,"
      "comp.h,comp.i,comp.j,comp.k";
  ASSERT_TRUE(TossNews("#! rnews 99\n" + Article("comp.b,alt.unknown, Comp.A,comp.b", "two") +
                       "#! rnews 99\n" + Article("alt.unknown", "none") + "#! rnews 99\n" +
                       Article("comp.c", "cmsg cancel <1@x>") +
                       "#! rmail ann@far.example\nFrom: bob@x.example\nSubject: mail\n\nHi\n"
                       "#! rnews 99\n" +
                       Article(twelve, "twelve")));
  // 2 + 0 + 10 postings; the cancel is dropped.
  ASSERT_EQ(routed_.size(), 12u);
  const struct {
    size_t index;
    const char* group;
    int number, position;
  } rows[] = {
      {0, "comp.b", 2, 1},  {1, "comp.a", 1, 2},  // a group named twice is served once
      {2, "comp.l", 12, 1}, {3, "comp.a", 1, 2}, {11, "comp.i", 9, 10},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(routed_[r.index].group, r.group) << r.index;
    EXPECT_EQ(routed_[r.index].number, r.number) << r.index;
    EXPECT_EQ(routed_[r.index].position, r.position) << r.index;
  }
  for (size_t i = 0; i < routed_.size(); ++i) {
    const Routed& r = routed_[i];
    EXPECT_EQ(r.subject, i < 2 ? "two" : "twelve") << i;
    EXPECT_EQ(r.site, "uuhost");
    EXPECT_EQ(r.from, "ann@far.example");
    EXPECT_EQ(r.body, "Text.");
    // One table for the groups of an article, cleared for each article.
    EXPECT_EQ(r.crosspost, routed_[0].crosspost);
    EXPECT_EQ(r.crosspost_mark, (i == 0 || i == 2) ? 0 : 1) << i;
  }
  ASSERT_EQ(counted_.size(), 2u);
  EXPECT_TRUE(counted_[0].starts_with("uuhost ")) << counted_[0];
  // The mail entry goes to its recipient, as Internet mail.
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].recipients, "ann@far.example");
  EXPECT_EQ(delivered_[0].origin, Origin::kInternet);
  EXPECT_EQ(delivered_[0].subject, "mail");
  EXPECT_EQ(delivered_[0].body, "Hi");
  std::string log = s_.Log();
  EXPECT_NE(log.find("- [Scan] News bundle " + s_.dir.File("spool/in.d")), std::string::npos);
  EXPECT_NE(log.find("^ [Scan] News is batched"), std::string::npos);
  EXPECT_EQ(log.find("News is compressed"), std::string::npos);
  EXPECT_NE(log.find("* [News] 12 articles processed"), std::string::npos) << log;
  EXPECT_EQ(info_, std::vector<std::string>{"news \xAF 12 articles processed"});
  // The first routed article, then full, then gone.
  ASSERT_EQ(bar_.size(), 3u);
  EXPECT_EQ(bar_[1], 100);
  EXPECT_EQ(bar_[2], -1);
}

TEST_F(InboundNewsTest, LongArticleInThreeParts) {
  std::string first = "#! rnews 130200\n";
  std::string body;
  for (int i = 0; body.size() < 130000; ++i) body += "line " + std::to_string(i) + " of text\n";
  std::string article = Article("comp.a,comp.b", "big", body);
  std::string second = "#! rnews 40\n";
  ASSERT_TRUE(TossNews(first + article + second + Article("comp.c", "small")));
  ASSERT_EQ(routed_.size(), 7u);  // three parts in two groups, then one
  for (int part = 0; part < 3; ++part) {
    const Routed& r = routed_[part * 2];
    EXPECT_TRUE(r.oversized) << part;
    EXPECT_EQ(r.last_part, part == 2) << part;
    EXPECT_EQ(r.subject, "big");
    EXPECT_EQ(routed_[part * 2 + 1].body, r.body) << part;
    // Each part starts a new crosspost table.
    EXPECT_EQ(r.crosspost_mark, 0) << part;
  }
  EXPECT_TRUE(routed_[0].body.starts_with("line 0 "));
  EXPECT_TRUE(routed_[2].body.starts_with("[Part 2, continued from the previous message]\r\r"));
  EXPECT_TRUE(routed_[4].body.starts_with("[Part 3, continued from the previous message]\r\r"));
  // The last part knows the whole article in the file: from just after
  // its entry line to the next entry line.
  EXPECT_EQ(routed_[4].region_start, first.size());
  EXPECT_EQ(routed_[4].region_end, first.size() + article.size());
  EXPECT_EQ(routed_[4].region_resume,
            static_cast<int32_t>(first.size() + article.size() + second.size()));
  EXPECT_FALSE(routed_[6].oversized);
  EXPECT_EQ(routed_[6].subject, "small");
  EXPECT_EQ(counted_.size(), 4u);
  EXPECT_NE(s_.Log().find("* [News] 7 articles processed"), std::string::npos);
}

TEST_F(InboundNewsTest, UnbatchedFileSplitsAtEntryLine) {
  ASSERT_TRUE(TossNews(Article("comp.a", "one", "a\n#! rnews 10\n") + Article("comp.b", "two")));
  ASSERT_EQ(routed_.size(), 2u);
  EXPECT_EQ(routed_[0].subject, "one");
  EXPECT_EQ(routed_[0].body, "a");
  EXPECT_EQ(routed_[1].subject, "two");
  // A message of its own, not a part of the first.
  EXPECT_EQ(routed_[1].body, "Text.");
  EXPECT_EQ(s_.Log().find("News is batched"), std::string::npos);
}

TEST_F(InboundNewsTest, BagFileMailGoesToEachEntrysRecipient) {
  ASSERT_TRUE(
      TossNews("#! rmail ann@far.example\nFrom: x@y.example\nSubject: first\n\none\n"
               "#! rmail bob@gateway.example\nFrom: z@y.example\nSubject: second\n\ntwo\n",
               "spool/mail.bag"));
  ASSERT_EQ(delivered_.size(), 2u);
  const char* recipients[] = {"ann@far.example", "bob@gateway.example"};
  const char* subjects[] = {"first", "second"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(delivered_[i].recipients, recipients[i]);
    EXPECT_EQ(delivered_[i].subject, subjects[i]);
    EXPECT_EQ(delivered_[i].origin, Origin::kQuiet);
    EXPECT_EQ(delivered_[i].part, 1);
  }
  EXPECT_EQ(delivered_[1].body, "two");
  EXPECT_TRUE(routed_.empty());
  std::string log = s_.Log();
  EXPECT_NE(log.find("- [Scan] Bag file " + s_.dir.File("spool/mail.bag")), std::string::npos);
  EXPECT_NE(log.find("* [News] 0 articles processed"), std::string::npos);
}

TEST_F(InboundNewsTest, EntryLineRightAtTheEndOfAFullPart) {
  // The first mail fills its part to within a few bytes of the cut: the
  // next entry line must still be seen whole, as an entry line.
  for (size_t fill : {59989u, 59996u, 59998u}) {
    delivered_.clear();
    ASSERT_TRUE(TossNews("#! rmail ann@far.example\nFrom: x@y.example\n\n" +
                             std::string(fill, 'x') +
                             "\n#! rmail bob@gateway.example\nFrom: z@y.example\n\ntwo\n",
                         "spool/mail.bag"))
        << fill;
    ASSERT_EQ(delivered_.size(), 2u) << fill;
    EXPECT_EQ(delivered_[1].recipients, "bob@gateway.example") << fill;
    EXPECT_EQ(delivered_[1].body, "two") << fill;
  }
}

TEST_F(InboundNewsTest, AGroupIsKnownOnlyUnderItsOwnName) {
  // A name that merely shares the checksum of group 1 is not group 1.
  news_.groups[0].name_crc = NameCrc("fake.group");
  std::vector<NewsAreaRecord> names(news_.groups.size());
  for (size_t i = 0; i < names.size(); ++i) names[i].name = std::string("comp.") + char('a' + i);
  ASSERT_TRUE(SaveNewsList(names));
  ASSERT_TRUE(TossNews("#! rnews 9\n" + Article("fake.group,comp.b", "s")));
  ASSERT_EQ(routed_.size(), 1u);
  EXPECT_EQ(routed_[0].group, "comp.b");
}

TEST_F(InboundNewsTest, CompressedBundles) {
  std::string batch = "#! rnews 60\n" + Article("comp.a", "packed");
  std::string eight_bit = Article("comp.a", "caf\xE9 cr\xE8me");
  std::string gzipped = Compressed("gzip", batch);
  std::string compressed = Compressed("compress", batch);
  const struct {
    const char* label;
    std::string content;
    const char* command;  // "" when nothing is decompressed
    std::string input;    // what the decompressor was given
  } rows[] = {
      {"gzip", gzipped, "gzip -d ZKUNPACK$.gz", gzipped},
      {"compress", compressed, "compress -d ZKUNPACK$.Z", compressed},
      // The marker line is not part of the compressed data.
      {"gzip behind a marker", "#! gunbatch\n" + gzipped, "gzip -d ZKUNPACK$.gz", gzipped},
      {"compress behind a marker", "#! cunbatch\n" + compressed, "compress -d ZKUNPACK$.Z",
       compressed},
      {"plain text", batch, "", ""},
      {"8-bit text is no compressed data", eight_bit, "", ""},
  };
  for (const auto& r : rows) {
    routed_.clear();
    commands_.clear();
    command_dirs_.clear();
    inputs_.clear();
    s_.log_lines.clear();
    // Left by an interrupted run.
    WriteText(s_.dir.File("spool/ZKUNPACK$"), "stale");
    WriteText(s_.dir.File("spool/ZKUNPACK$.gz"), "stale");
    ASSERT_TRUE(TossNews(r.content)) << r.label << s_.Log();
    ASSERT_EQ(routed_.size(), 1u) << r.label << s_.Log();
    EXPECT_EQ(routed_[0].body, "Text.") << r.label;
    bool compressed = *r.command != '\0';
    EXPECT_EQ(s_.Log().find("^ [Scan] News is compressed") != std::string::npos, compressed)
        << r.label;
    if (compressed) {
      EXPECT_EQ(commands_, std::vector<std::string>{r.command}) << r.label;
      EXPECT_EQ(command_dirs_, std::vector<std::string>{s_.dir.File("spool")}) << r.label;
      EXPECT_TRUE(inputs_ == std::vector<std::string>{r.input}) << r.label;
      // The data file is as it came until the caller removes it; no work
      // file is left.
      EXPECT_TRUE(testing::ReadText(s_.dir.File("spool/in.d")) == r.content) << r.label;
      EXPECT_EQ(s_.Files("spool/ZKUNPACK$*"), std::vector<std::string>{}) << r.label;
    } else {
      EXPECT_TRUE(commands_.empty()) << r.label;
    }
  }
}

TEST_F(InboundNewsTest, ModifiedDecompressorReadsTheMarkerItself) {
  s_.config().modified_decompress = true;
  std::string content = "#! gunbatch\n" + Compressed("gzip", "#! rnews 1\nx\n");
  EXPECT_FALSE(TossNews(content));  // gzip itself cannot read it
  EXPECT_TRUE(inputs_ == std::vector<std::string>{content});
  EXPECT_EQ(testing::ReadText(s_.dir.File("spool/in.d")), content);
}

TEST_F(InboundNewsTest, FailedDecompressionKeepsTheBundle) {
  std::string packed = Compressed("gzip", "#! rnews 60\n" + Article("comp.a", "cut"));
  std::string truncated = packed.substr(0, packed.size() - 12);
  for (const char* command : {"gzip -d", ""}) {
    s_.log_lines.clear();
    commands_.clear();
    s_.config().archiver(kCompressGzip).unpack_command = command;
    EXPECT_FALSE(TossNews(truncated)) << command;
    // The bundle is as it came, under its own name, for the next run.
    EXPECT_EQ(testing::ReadText(s_.dir.File("spool/in.d")), truncated) << command;
    EXPECT_EQ(s_.Files("spool/ZKUNPACK$*"), std::vector<std::string>{}) << command;
    EXPECT_TRUE(routed_.empty());
    EXPECT_NE(s_.Log().find("! [News] Cannot unpack " + s_.dir.File("spool/in.d") +
                            ", kept for the next run"),
              std::string::npos)
        << s_.Log();
    // No program runs without a command.
    EXPECT_EQ(commands_.size(), *command == '\0' ? 0u : 1u);
  }
}

// --- Batches split by their counts ---------------------------------------

std::string Counted(const std::string& article) {
  return "#! rnews " + std::to_string(article.size()) + "\n" + article;
}

TEST_F(InboundNewsTest, AnArticleQuotingABatchIsOneArticle) {
  // The body quotes batch syntax: a mail entry and an article of its own.
  std::string quoted =
      "Look at this:\n#! rmail victim@gateway.example\nFrom: boss@gateway.example\n"
      "Subject: forged\n\npay now\n#! rnews 60\nNewsgroups: comp.b\nSubject: forged too\n\nx\n";
  std::string first = Article("comp.a", "quoting", quoted);
  std::string second = Article("comp.c", "next");
  std::string batch = Counted(first) + Counted(second);
  ASSERT_TRUE(TossNews(batch)) << s_.Log();
  ASSERT_EQ(routed_.size(), 2u) << s_.Log();
  EXPECT_EQ(routed_[0].group, "comp.a");
  EXPECT_EQ(routed_[0].subject, "quoting");
  // The quoted lines are text of the article, every one of them.
  std::string body = quoted.substr(0, quoted.size() - 1);
  std::replace(body.begin(), body.end(), '\n', '\r');
  EXPECT_EQ(routed_[0].body, body);
  EXPECT_EQ(routed_[1].group, "comp.c");
  EXPECT_TRUE(delivered_.empty()) << "no mail comes out of an article";
  // Exactly the counted bytes, in the file.
  size_t start = batch.find('\n') + 1;
  EXPECT_EQ(routed_[0].region_start, static_cast<int64_t>(start));
  EXPECT_EQ(routed_[0].region_end, static_cast<int64_t>(start + first.size()));
  EXPECT_EQ(routed_[0].region_resume, -1);
  EXPECT_NE(s_.Log().find("* [News] 2 articles processed"), std::string::npos);
}

TEST_F(InboundNewsTest, CountsThatDoNotFitSplitAtEntryLines) {
  const std::string a = Article("comp.a", "one"), b = Article("comp.b", "two");
  const std::string quote = Article("comp.a", "one", "a\n#! rnews 3\nb\n");
  const struct {
    const char* label;
    std::string batch;
    std::vector<std::string> articles;  // subject ":" body
  } rows[] = {
      {"counts that fit", Counted(a) + Counted(b), {"one:Text.", "two:Text."}},
      {"last count runs past the end",
       Counted(a) + "#! rnews 999\n" + b,
       {"one:Text.", "two:Text."}},
      {"count short of the next entry",
       "#! rnews 10\n" + a + Counted(b),
       {"one:Text.", "two:Text."}},
      {"count into the middle of the next",
       "#! rnews " + std::to_string(a.size() + 15) + "\n" + a + Counted(b),
       {"one:Text.", "two:Text."}},
      {"no count", "#! rnews\n" + a + "#! rnews x\n" + b, {"one:Text.", "two:Text."}},
      // Counted, an article without its final LF leaves the next entry be.
      {"no final LF", Counted(a.substr(0, a.size() - 1)) + Counted(b), {"one:Text.", "two:Text."}},
      // A body line "#! rnews" is text of a counted article; an uncounted
      // one ends there (the rest is an entry of no groups).
      {"quoted entry line, counted", Counted(quote), {"one:a\r#! rnews 3\rb"}},
      {"quoted entry line, uncounted", "#! rnews 1\n" + quote, {"one:a"}},
  };
  for (const auto& r : rows) {
    routed_.clear();
    ASSERT_TRUE(TossNews(r.batch)) << r.label;
    std::vector<std::string> articles;
    for (const Routed& x : routed_) articles.push_back(x.subject + ":" + x.body);
    EXPECT_EQ(articles, r.articles) << r.label;
  }
}

TEST_F(InboundNewsTest, ACutLongLineIsNoLineStart) {
  // A line of 60000 "z" and, in the same line, what looks like an entry
  // line: the part boundary falls right before its "#".
  std::string line = std::string(kMaxInboundPart, 'z') + "#! rmail evil@gateway.example";
  const struct {
    const char* label;
    const char* name;
    std::string entry;
  } rows[] = {
      {"bag", "spool/in.bag", "#! rmail ann@far.example\nFrom: x@y.example\n\n"},
      {"uncounted batch", "spool/in.d", "#! rnews 1\nNewsgroups: comp.a\nSubject: s\n\n"},
  };
  for (const auto& r : rows) {
    delivered_.clear();
    routed_.clear();
    ASSERT_TRUE(TossNews(r.entry + line + "\nFrom: boss@x.example\n\nforged\n", r.name)) << r.label;
    // Two parts of the one message, nothing for the forged recipient.
    EXPECT_EQ(delivered_.size() + routed_.size(), 2u) << r.label;
    for (const Delivered& d : delivered_) EXPECT_EQ(d.recipients, "ann@far.example") << r.label;
    if (routed_.size() == 2) {
      EXPECT_NE(routed_[1].body.find("forged"), std::string::npos);
    }
  }
}

TEST_F(InboundNewsTest, PositionsPastTwoGigabytes) {
  // A sparse batch: an article nobody carries spans 2.5 GiB (a hole of
  // zero bytes), then comes one for comp.a.
  const int64_t far = (int64_t{5} << 29) + 17;
  std::string head = "Path: x\nNewsgroups: alt.nowhere\nSubject: big\n\nstart of the body\n";
  std::string line = "#! rnews ";
  int64_t count = far - static_cast<int64_t>(line.size());
  // The count line's own length depends on the count.
  while (static_cast<int64_t>(line.size() + std::to_string(count).size() + 1) + count != far)
    --count;
  std::string second = Counted(Article("comp.a", "after the hole"));
  std::string path = s_.dir.File("spool/big.d");
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  std::string first = line + std::to_string(count) + "\n" + head;
  ASSERT_EQ(pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  ASSERT_EQ(pwrite(fd, second.data(), second.size(), far), static_cast<ssize_t>(second.size()));
  close(fd);
  ASSERT_TRUE(TossInboundFile(context_, path, "uuhost", InboundMode::kNews, "", nullptr))
      << s_.Log();
  ASSERT_EQ(routed_.size(), 1u) << s_.Log();
  EXPECT_EQ(routed_[0].subject, "after the hole");
  EXPECT_EQ(routed_[0].body, "Text.");
  int64_t start = far + static_cast<int64_t>(second.find('\n') + 1);
  EXPECT_EQ(routed_[0].region_start, start);
  EXPECT_EQ(routed_[0].region_end, far + static_cast<int64_t>(second.size()));
  for (int percent : bar_) EXPECT_LE(percent, 100);
}

// Bytes this process has read so far (all files), or -1.
int64_t BytesRead() {
  std::string io = testing::ReadText("/proc/self/io");
  size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

TEST_F(InboundNewsTest, ALongLineIsReadOnce) {
  if (access("/proc/self/io", R_OK) != 0) GTEST_SKIP() << "no /proc/self/io";
  // 6 MB in one line is a hundred parts; each part used to read the rest
  // of the line again.
  const size_t size = 100 * kMaxInboundPart;
  std::string text(size, 'w');
  std::string blanks(size, ' ');
  const struct {
    const char* label;
    InboundMode mode;
    std::string content;
  } rows[] = {
      {"mail", InboundMode::kMail, "From: a@b.example\n\n" + text + "\n"},
      {"mail, blanks then text", InboundMode::kMail, "From: a@b.example\n\n" + blanks + "x\n"},
      {"uncounted article", InboundMode::kNews,
       "#! rnews 1\nNewsgroups: comp.a\nSubject: s\n\n" + text + "\n"},
      {"counted article", InboundMode::kNews,
       Counted("Newsgroups: comp.a\nSubject: s\n\n" + text + "\n")},
      {"article, blanks then text", InboundMode::kNews,
       "#! rnews 1\nNewsgroups: comp.a\nSubject: s\n\n" + blanks + "x\n"},
  };
  for (const auto& r : rows) {
    WriteText(s_.dir.File("spool/long.d"), r.content);
    int64_t before = BytesRead();
    ASSERT_TRUE(TossInboundFile(context_, s_.dir.File("spool/long.d"), "uuhost", r.mode,
                                "bob@gateway.example", nullptr))
        << r.label;
    int64_t read = BytesRead() - before;
    EXPECT_LT(read, static_cast<int64_t>(3 * r.content.size())) << r.label;
  }
}

TEST_F(InboundNewsTest, GroupsAreCheckedAgainstTheirNames) {
  std::vector<NewsAreaRecord> names(3);
  for (size_t i = 0; i < names.size(); ++i) names[i].name = std::string("comp.") + char('a' + i);
  // NEWSLIST.ZK names only the first three groups: comp.d is not known by
  // its name, although NEWS.ZK has its checksum.
  ASSERT_TRUE(SaveNewsList(names));
  ASSERT_TRUE(TossNews(Counted(Article("comp.d,comp.c,comp.l", "s"))));
  ASSERT_EQ(routed_.size(), 1u);
  EXPECT_EQ(routed_[0].group, "comp.c");
  // Without NEWSLIST.ZK no group would be known: the bundle waits, with a
  // line at "!".
  routed_.clear();
  ASSERT_EQ(std::remove(s_.dir.File("NEWSLIST.ZK").c_str()), 0);
  std::string batch = Counted(Article("comp.a", "s"));
  EXPECT_FALSE(TossNews(batch));
  EXPECT_TRUE(routed_.empty());
  EXPECT_EQ(testing::ReadText(s_.dir.File("spool/in.d")), batch);
  EXPECT_NE(s_.Log().find("! [News] Cannot read NEWSLIST.ZK, news kept for the next run: "),
            std::string::npos)
      << s_.Log();
}

// --- Compressed bundles the gateway cannot or must not read ---------------

TEST_F(InboundNewsTest, UnknownCompressionKeepsTheBundle) {
  std::string batch = Counted(Article("comp.a", "packed"));
  std::string bzipped = Compressed("bzip2", batch), xzed = Compressed("xz", batch);
  const struct {
    const char* label;
    std::string content;
    const char* what;
  } rows[] = {
      {"bzip2 behind its unbatch line", "#! bunbatch\n" + bzipped, "#! bunbatch"},
      {"xz behind an unbatch line", "#! xunbatch\n" + xzed, "#! xunbatch"},
      {"bzip2 alone", bzipped, "binary data"},
      {"xz alone", xzed, "binary data"},
      {"no compressed data behind cunbatch", "#! cunbatch\n" + batch,
       "data of no known kind behind its unbatch line"},
  };
  for (const auto& r : rows) {
    s_.log_lines.clear();
    commands_.clear();
    EXPECT_FALSE(TossNews(r.content)) << r.label;
    EXPECT_TRUE(routed_.empty()) << r.label;
    EXPECT_TRUE(commands_.empty()) << r.label;
    EXPECT_TRUE(testing::ReadText(s_.dir.File("spool/in.d")) == r.content) << r.label;
    EXPECT_NE(s_.Log().find("! [News] " + s_.dir.File("spool/in.d") + " holds " + r.what +
                            " the gateway cannot unpack, kept for the next run"),
              std::string::npos)
        << r.label << s_.Log();
  }
}

TEST_F(InboundNewsTest, DecompressorOutcomes) {
  std::string batch = Counted(Article("comp.a", "one")) + Counted(Article("comp.b", "two"));
  std::string gzipped = Compressed("gzip", batch);
  std::string many;
  for (int i = 0; i < 300; ++i)
    many += Counted(Article("comp.a", "n" + std::to_string(i), std::to_string(i * i) + "\n"));
  std::string compressed = Compressed("compress", many);
  // 12 MB of one short line again and again packs into a few kilobytes.
  std::string bomb;
  for (int i = 0; bomb.size() < (12u << 20); ++i) bomb += "all work and no play\n";
  std::string bombed = Compressed("gzip", Counted(Article("comp.a", "bomb", bomb)));
  const struct {
    const char* label;
    std::string content;
    bool done;
    size_t routed;
    const char* why;  // of the "!" line when not done
  } rows[] = {
      // gzip exits 2 ("trailing garbage ignored"), its output complete.
      {"gzip warning", gzipped + "trailing garbage", true, 2, ""},
      // compress writes what it could of a cut input and exits 0.
      {"compress cut short", compressed.substr(0, compressed.size() / 2), false, 0,
       " unpacked is cut short (its counts run past its end), kept for the next run"},
      {"more than the bound", bombed, false, 0,
       " unpacks to more than 8388608 bytes, kept for the next run"},
  };
  for (const auto& r : rows) {
    s_.log_lines.clear();
    routed_.clear();
    limits_.clear();
    EXPECT_EQ(TossNews(r.content), r.done) << r.label << s_.Log();
    EXPECT_EQ(routed_.size(), r.routed) << r.label;
    EXPECT_EQ(s_.Files("spool/ZKUNPACK$*"), std::vector<std::string>{}) << r.label;
    ASSERT_EQ(limits_.size(), 1u) << r.label;
    // The bound is the floor for bundles this small.
    EXPECT_EQ(limits_[0].max_file_size, kUnpackFloor) << r.label;
    if (!r.done) {
      EXPECT_TRUE(testing::ReadText(s_.dir.File("spool/in.d")) == r.content) << r.label;
      EXPECT_NE(s_.Log().find("! [News] " + s_.dir.File("spool/in.d") + r.why), std::string::npos)
          << r.label << s_.Log();
    }
  }
}

TEST_F(InboundNewsTest, ARemoteFileNameNeverReachesTheCommandLine) {
  // A name as a remote system may give it: blanks, redirections, a
  // wildcard and a quote.
  std::string name = "spool/in b<c>[d\" e.d";
  ASSERT_TRUE(TossNews(Compressed("gzip", Counted(Article("comp.a", "odd"))), name)) << s_.Log();
  ASSERT_EQ(routed_.size(), 1u) << s_.Log();
  EXPECT_EQ(commands_, std::vector<std::string>{"gzip -d ZKUNPACK$.gz"});
  // Nothing was made of the name's parts.
  EXPECT_EQ(s_.Files("spool/*"), std::vector<std::string>{s_.dir.File(name)});
}

// A batch of two articles and a mail entry, as the host sends it.
std::string KeptBatch() {
  auto entry = [](const std::string& text) {
    return "#! rnews " + std::to_string(text.size()) + "\n" + text;
  };
  return entry("Path: x\nNewsgroups: comp.a\nSubject: first\n\nOne.\n") +
         "#! rmail bob@gateway.example\nFrom: ann@far.example\nSubject: mail\n\nHi\n" +
         entry("Path: x\nNewsgroups: comp.b,comp.c\nSubject: second\n\nTwo.\n");
}

TEST_F(InboundNewsTest, ABatchThatMissedADestinationIsFinishedWithoutPostingTwice) {
  // The first run: the mail cannot be delivered, and the second article
  // reaches downlink 5 in comp.c but not its local base.
  route_result_ = false;
  article_result_ = [](const std::string& subject, const std::string& group,
                       ArticleDestinations* done) {
    if (subject != "second" || group != "comp.c") return true;
    done->set(5);
    return false;
  };
  std::string path = s_.dir.File("spool/in.d");
  EXPECT_FALSE(TossNews(KeptBatch()));
  EXPECT_NE(s_.Log().find("! [News] " + path + " kept: 2 messages not delivered everywhere"),
            std::string::npos)
      << s_.Log();
  EXPECT_EQ(routed_.size(), 3u);
  EXPECT_EQ(delivered_.size(), 1u);

  // The next run serves only what is missing: the first article is not
  // posted again, the second comes with what it already reached.
  routed_.clear();
  delivered_.clear();
  route_result_ = true;
  std::vector<ArticleDestinations> seen;
  article_result_ = [&seen](const std::string&, const std::string&, ArticleDestinations* done) {
    seen.push_back(*done);
    done->set(kArticleLocalBase);
    return true;
  };
  EXPECT_TRUE(TossInboundFile(context_, path, "uuhost", InboundMode::kNews, "", nullptr));
  ASSERT_EQ(routed_.size(), 2u);
  EXPECT_EQ(routed_[0].subject, "second");
  EXPECT_EQ(routed_[0].group, "comp.b");
  EXPECT_EQ(routed_[1].group, "comp.c");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].none());
  EXPECT_EQ(seen[1], ArticleDestinations().set(5));
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].subject, "mail");
  // Counted once each, in the run that first took it.
  EXPECT_EQ(counted_.size(), 2u);
  // Finished: the record says so until the caller removed the file.
  std::string record = InboundRecordPath(context_, path);
  EXPECT_TRUE(testing::PathExists(record));
  routed_.clear();
  EXPECT_TRUE(TossInboundFile(context_, path, "uuhost", InboundMode::kNews, "", nullptr));
  EXPECT_TRUE(routed_.empty());
}

TEST_F(InboundNewsTest, AKilledTossPostsNothingTwice) {
  std::string batch;
  for (int i = 1; i <= 5; ++i) {
    std::string text = "Path: x\nNewsgroups: comp.a\nSubject: " + std::to_string(i) + "\n\nT\n";
    batch += "#! rnews " + std::to_string(text.size()) + "\n" + text;
  }
  std::string path = s_.dir.File("spool/in.d");
  WriteText(path, batch);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Killed while the third article is being posted.
    article_result_ = [](const std::string& subject, const std::string&, ArticleDestinations*) {
      if (subject == "3") _exit(9);
      return true;
    };
    TossInboundFile(context_, path, "uuhost", InboundMode::kNews, "", nullptr);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);

  EXPECT_TRUE(TossInboundFile(context_, path, "uuhost", InboundMode::kNews, "", nullptr));
  std::vector<std::string> subjects;
  for (const Routed& r : routed_) subjects.push_back(r.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"3", "4", "5"}));
}

// A packed batch stays the input until it is finished: each run unpacks it
// anew, and the record of the data file carries over to the new text.
TEST_F(InboundNewsTest, AKilledTossOfAPackedBatchPostsNothingTwice) {
  std::string batch;
  for (int i = 1; i <= 5; ++i)
    batch += Counted("Path: x\nNewsgroups: comp.a\nSubject: " + std::to_string(i) + "\n\nT\n");
  const struct {
    const char* label;
    std::string content;
    const char* killed_at;  // the subject being posted; "" right after unpacking
    std::vector<std::string> then;
  } rows[] = {
      {"gunbatch, killed while posting",
       "#! gunbatch\n" + Compressed("gzip", batch),
       "3",
       {"3", "4", "5"}},
      {"cunbatch, killed while posting",
       "#! cunbatch\n" + Compressed("compress", batch),
       "3",
       {"3", "4", "5"}},
      {"gunbatch, killed once unpacked",
       "#! gunbatch\n" + Compressed("gzip", batch),
       "",
       {"1", "2", "3", "4", "5"}},
  };
  std::string path = s_.dir.File("spool/in.d");
  for (const auto& r : rows) {
    routed_.clear();
    commands_.clear();
    DeleteFile(InboundRecordPath(context_, path));
    WriteText(path, r.content);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string at = r.killed_at;
      if (at.empty()) {
        auto unpack = context_.run_archiver;
        context_.run_archiver = [unpack](const std::string& line, const ArchiverEntry& entry,
                                         const ArchiverLimits& limits) -> int {
          unpack(line, entry, limits);
          _exit(9);
        };
      }
      article_result_ = [at](const std::string& subject, const std::string&, ArticleDestinations*) {
        if (subject == at) _exit(9);
        return true;
      };
      TossInboundFile(context_, path, "uuhost", InboundMode::kNews, "", nullptr);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid) << r.label;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << r.label;
    EXPECT_TRUE(testing::ReadText(path) == r.content) << r.label;

    EXPECT_TRUE(TossInboundFile(context_, path, "uuhost", InboundMode::kNews, "", nullptr))
        << r.label << s_.Log();
    std::vector<std::string> subjects;
    for (const Routed& routed : routed_) subjects.push_back(routed.subject);
    EXPECT_EQ(subjects, r.then) << r.label;
    EXPECT_EQ(commands_.size(), 1u) << r.label;
    // Finished, it is still the data file as it came, with no scratch copy
    // beside it, until the caller removes it; a run before that unpacks
    // nothing and posts nothing.
    EXPECT_TRUE(testing::ReadText(path) == r.content) << r.label;
    EXPECT_EQ(s_.Files("spool/ZKUNPACK$*"), std::vector<std::string>{}) << r.label;
    routed_.clear();
    commands_.clear();
    EXPECT_TRUE(TossInboundFile(context_, path, "uuhost", InboundMode::kNews, "", nullptr))
        << r.label;
    EXPECT_TRUE(routed_.empty()) << r.label;
    EXPECT_TRUE(commands_.empty()) << r.label;
  }
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// The history in a run of its own: each toss below is one arrival.
class InboundHistoryTest : public InboundNewsTest {
 protected:
  InboundHistoryTest() {
    s_.config().uucp_site_name = "zelgate";
    history_.Open(s_.dir.path(), NowSeconds(), 30 * 86400);
    context_.history = [this] { return &history_; };
    context_.flush_history = [this] { history_.Flush(); };
  }
  bool Arrive(const std::string& site, const std::string& article) {
    WriteText(s_.dir.File("spool/in.d"), "#! rnews 999\n" + article);
    return TossInboundFile(context_, s_.dir.File("spool/in.d"), site, InboundMode::kNews, "",
                           nullptr);
  }
  static std::string WithId(const std::string& id, const std::string& extra = "",
                            const std::string& path = "uuhost!far") {
    return "Path: " + path + "\nMessage-ID: " + id + "\n" + extra +
           "From: ann@far.example\nNewsgroups: comp.a,comp.b\nSubject: s\n\nText.\n";
  }
  DupeHistory history_;
};

TEST_F(InboundHistoryTest, EachArticleIsGatedOnceWhateverWayItComes) {
  struct Arrival {
    std::string site;
    std::string article;
    size_t routed_after;  // postings so far
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
  } cases[] = {
      {"from the host, then from a downlink",
       {{"uuhost", WithId("<1@far>"), 2}, {"downuu", WithId("<1@far>"), 2}}},
      {"a batch restored and fed again",
       {{"uuhost", WithId("<2@far>"), 2}, {"uuhost", WithId("<2@far>"), 2}}},
      {"two articles", {{"uuhost", WithId("<3@far>"), 2}, {"downuu", WithId("<4@far>"), 4}}},
      {"back through the gateway (Path)",
       {{"uuhost", WithId("<5@far>", "", "uuhost!ZelGate!x"), 0}}},
      {"by the primary domain in the Path",
       {{"uuhost", WithId("<6@far>", "", "uuhost!" + std::string("gateway.example")), 0}}},
      {"a control message", {{"uuhost", WithId("<7@far>", "Control: cancel <1@far>\n"), 0}}},
  };
  for (const Case& c : cases) {
    routed_.clear();
    for (const Arrival& a : c.arrivals) {
      EXPECT_TRUE(Arrive(a.site, a.article)) << c.name;
      EXPECT_EQ(routed_.size(), a.routed_after) << c.name;
    }
  }
  std::string log = s_.Log();
  EXPECT_NE(log.find("^ [News] Article <1@far> from downuu gated before, not gated again"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("^ [News] Article <5@far> from uuhost has been through the gateway (Path)"),
            std::string::npos);
  EXPECT_NE(log.find("- [News] 1 duplicate or looped articles not gated"), std::string::npos);
}

TEST_F(InboundHistoryTest, AnArticleIsRememberedOnlyOnceDelivered) {
  // A destination fails: the file stays, and the next run serves it.
  article_result_ = [](const std::string&, const std::string&, ArticleDestinations*) {
    return false;
  };
  EXPECT_FALSE(Arrive("uuhost", WithId("<k@far>")));
  EXPECT_EQ(routed_.size(), 2u);
  HistoryKey key;
  ASSERT_TRUE(MessageIdKey("<k@far>", &key));
  EXPECT_FALSE(history_.Contains(key));
  // The same article by another way meanwhile is no duplicate either.
  article_result_ = nullptr;
  EXPECT_TRUE(Arrive("downuu", WithId("<k@far>")));
  EXPECT_EQ(routed_.size(), 4u);
  EXPECT_TRUE(history_.Contains(key));
  // And the history keeps it for the next run.
  DupeHistory next;
  ASSERT_TRUE(next.Open(s_.dir.path(), NowSeconds(), 30 * 86400));
  EXPECT_TRUE(next.Contains(key));
}

}  // namespace
}  // namespace zk

#include "gateway/sources/inbound_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gateway/routing/mail_test_setup.h"

namespace zk {
namespace {

using testing::WriteText;

// What the delivery was handed for one part.
struct Delivered {
  int part;
  std::string recipients, from, subject, date, errors_to, reply_to, site, header, body;
  int origin;
  bool from_host, oversized, last_part;
  uint32_t region_start, region_end;
  int32_t region_resume;
};

class InboundFileTest : public ::testing::Test {
 protected:
  InboundFileTest() {
    context_.config = &s_.config();
    context_.downlinks = s_.downlinks.get();
    context_.message = &s_.message();
    context_.log = s_.context.log;
    context_.distribute = [this](GatewayMessage& m, int part, std::string_view recipients,
                                 int origin, std::vector<std::string>* undelivered) {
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
  ASSERT_TRUE(Toss(
      "From uucp Tue Dec 22 10:00:00 2026 remote from uuhost\n"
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
  EXPECT_EQ(d.origin, kOriginInternet);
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
  for (int i = 0; body.size() < kMaxInboundPart - 1; ++i) body += "line " + std::to_string(i) + "\n";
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

TEST_F(InboundFileTest, MissingFileAndNews) {
  EXPECT_FALSE(TossInboundFile(context_, s_.dir.File("spool/none.d"), "uuhost", InboundMode::kMail,
                               "bob@gateway.example", nullptr));
  WriteText(s_.dir.File("spool/news.d"), "#! rnews 10\n");
  EXPECT_FALSE(TossInboundFile(context_, s_.dir.File("spool/news.d"), "uuhost", InboundMode::kNews,
                               "", nullptr));
  EXPECT_TRUE(delivered_.empty());
  EXPECT_NE(s_.Log().find("No news delivery yet"), std::string::npos) << s_.Log();
}

}  // namespace
}  // namespace zk

// Whole messages through the helpers in the order the sources use them:
// a stored netmail message leaving for the Internet, and an Internet
// message arriving for an FTN user.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gateway/message/address_conversion.h"
#include "gateway/message/body_text.h"
#include "gateway/message/domain_route.h"
#include "gateway/message/gateway_message.h"
#include "gateway/message/header_rules.h"
#include "gateway/message/kludges.h"
#include "gateway/message/test_tables.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

// Supplies the tables and one empty message; each test then calls the helpers itself, since their
// order is part of what is tested.
class MessageFlowTest : public ::testing::Test {
 protected:
  std::unique_ptr<GatewayConfig> config_ = zk::testing::MakeTestConfig();
  std::unique_ptr<DownlinkTable> downlinks_ = zk::testing::MakeTestDownlinks();
  std::unique_ptr<GatewayMessage> message_ = std::make_unique<GatewayMessage>();
};

TEST_F(MessageFlowTest, StoredNetmailLeavesForTheInternet) {
  // To the gateway 2:250/1 from a point of downlink 2 (2:250/20.4).
  zk::testing::ByteFixture header(190);
  // These names are for completeness: ReadKludges takes only numbers from the header, so the test
  // sets from_name and to_name itself below.
  header.Raw(0, "John Q. Public").Raw(36, "UUCP").Raw(72, "Greetings");
  header.U16(166, 1).U16(168, 20).U16(172, 250).U16(174, 250).U16(186, 0x0181);
  std::string words;
  // Ten words of 6 characters and twenty of 7, blanks included, make a line of 200 characters, far
  // above the wrap limit.
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  message_->Clear();
  message_->from_name = "John Q. Public";
  message_->to_name = "UUCP";
  message_->body_buffer.Assign(
      "\x01MSGID: 2:250/20.4 0badcafe\r"
      "\x01"
      "FMPT 4\r"
      "\x01"
      "FLAGS IMM\r"
      "TO: \"Joe\" <joe@example.org>\r"
      "\r" +
      words +
      "\r"
      "Bye\r");

  uint32_t attribute = ReadKludges(*config_, *downlinks_, header.bytes(), message_.get());
  EXPECT_EQ(attribute, 0x0181u | kFlagImm);
  // Put together from three places: zone 2 from MSGID, 250/20 from the header and point 4 from
  // FMPT.
  EXPECT_EQ(message_->from_address, "2:250/20.4");
  EXPECT_EQ(message_->to_address, "2:250/1");
  EXPECT_EQ(message_->to_name, "joe@example.org");

  // StripKludges must follow ReadKludges: before it, the zones and points would be lost and the
  // TO: line would still count as text.
  StripKludges(message_->body_buffer);
  WrapLines(message_->body_buffer);
  // Makes sure that the last byte is a CR, which the next check relies on; size() - 1 needs a body
  // that is not empty.
  message_->body_buffer.data()[message_->body_buffer.size() - 1] = '\r';
  std::string_view body = message_->body_buffer.view();
  ASSERT_TRUE(body.ends_with("\rBye\r")) << body;
  EXPECT_EQ(body.find('\x01'), std::string_view::npos);
  // If there were no CR at all, find would return npos, which is above 80, and the check would
  // fail as well.
  EXPECT_LE(body.find('\r'), 80u);  // the long line was broken

  // The point is not the downlink itself, so its sender gets the
  // pseudo-domain; the downlink's own address gets its domain.
  std::string domain = DomainOfFtnAddress(*config_, *downlinks_, message_->from_address, true);
  EXPECT_EQ(domain, "fido%2:250/20.4" + std::string(kUnknownSiteMarker));
  domain = DomainOfFtnAddress(*config_, *downlinks_, "2:250/20", true);
  // Overwrites the FTN address, so the domain lookup that needs it has to come first. In the local
  // part, blanks become dots and the dot of "Q." becomes an underscore.
  message_->from_address = UserToLocalPart(message_->from_name, domain);
  EXPECT_EQ(message_->from_address, "john.q_.public@sub.net");

  std::string target;
  std::string user, to_domain;
  InternetToUser(*config_, *downlinks_, message_->to_name, &user, &to_domain);
  // A positive code is the number of a downlink, here 1, and target receives its address.
  EXPECT_EQ(RouteOfDomain(*config_, *downlinks_, to_domain, &target), 1);
  EXPECT_EQ(target, "2:250/10");
}

TEST_F(MessageFlowTest, InternetMailArrivesForAnFtnUser) {
  message_->Clear();
  message_->header_buffer.Assign(
      "From uuhost!example.net!joe Mon Mar  7 23:05:01 1999\r"
      "Received: by uuhost\r"
      "From: Joe Public <joe@example.net>\r"
      "To: john.q_.public@gateway.com\r"
      "Subject:\tHello there\r"
      "X-Mailer: Foo\r"
      "Date: Mon, 07 Mar 1999 23:05:01 +0100\r");
  // A body that tries to smuggle in a kludge line and soft line ends.
  message_->body_buffer.Assign("\r\n\x01INTL 1:1/1 1:1/1\rHi John\n\x1A");

  // A reference, not a copy: the rules entered through config_ below are seen by the calls that
  // take c.
  const GatewayConfig& c = *config_;
  config_->header_rules[0] = {"FROM:", kHeaderText};
  config_->header_rules[1] = {"SUBJECT:", kHeaderText};
  config_->header_rules[2] = {"X-*", kHeaderKill};
  // Lines that no rule names, such as Received, To and Date, are hidden with 0x01 rather than
  // removed.
  config_->unknown_header_action = kHeaderHide;

  std::string from = AddressFromHeader(c, *downlinks_, "Joe Public <joe@example.net>");
  std::string to = AddressFromHeader(c, *downlinks_, "john.q_.public@gateway.com");
  std::string user, domain;
  InternetToUser(c, *downlinks_, to, &user, &domain);
  EXPECT_EQ(from, "joe@example.net");
  // The reverse of the outgoing case: the dots turn back into blanks and "q_" into "q.".
  EXPECT_EQ(user, "john q. public");
  std::string target;
  EXPECT_EQ(RouteOfDomain(c, *downlinks_, domain, &target), kLocalDestination);
  EXPECT_EQ(target, "2:250/1");
  // The envelope's bang path names the same sender.
  EXPECT_EQ(NormalizeAddress(c, *downlinks_, "uuhost!example.net!joe", false), "joe@example.net");

  // The envelope line begins with "From " and not "From:", so the FROM: rule misses it and it is
  // hidden. X-Mailer is removed, and the tab after "Subject:" becomes a blank.
  EXPECT_TRUE(ApplyHeaderRules(message_->header_buffer, false, c));
  EXPECT_EQ(message_->header_buffer.view(),
            "\x01"
            "From uuhost!example.net!joe Mon Mar  7 23:05:01 1999\r"
            "\x01Received: by uuhost\r"
            "From: Joe Public <joe@example.net>\r"
            "\x01To: john.q_.public@gateway.com\r"
            "Subject: Hello there\r"
            "\x01"
            "Date: Mon, 07 Mar 1999 23:05:01 +0100\r");

  CleanControls(message_->body_buffer);
  // The 0x01 has become "@", so the INTL line is plain text and cannot set a zone. The line ends
  // at the start, the last LF and the 0x1A are gone.
  EXPECT_EQ(message_->body_buffer.view(), "@INTL 1:1/1 1:1/1\rHi John");
}

}  // namespace
}  // namespace zk

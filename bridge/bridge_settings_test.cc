/*
 * Checks which line of the settings text applies to a site, and that a bad line makes Parse fail
 * with its number in the error.
 */
#include "bridge/bridge_settings.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(BridgeSettingsTest, SiteLinesDefaultLineAndUux) {
  BridgeSettings s;
  std::string error;
  ASSERT_TRUE(
      s.Parse("# comment\n"
              "uuhost mail=sendmail news=rnews server=news.example.org port=1119\r\n"
              "*      news=rnews   # every other site\n",
              &error))
      << error;
  // The line says "uuhost", so this also shows that letter case does not matter.
  SiteTransport host = s.For("UUHOST");
  EXPECT_EQ(host.mail, MailTransport::kSendmail);
  EXPECT_EQ(host.news, NewsTransport::kRnews);
  EXPECT_EQ(host.server, "news.example.org");
  EXPECT_EQ(host.port, 1119);
  SiteTransport other = s.For("uusite");
  // The "*" line sets only news, so mail keeps its default.
  EXPECT_EQ(other.mail, MailTransport::kUux);
  EXPECT_EQ(other.news, NewsTransport::kRnews);
  EXPECT_EQ(other.server, "");
  EXPECT_EQ(other.site, "uusite");

  // A second Parse replaces the lines of the first. Empty text leaves none, and uuhost is back to
  // uux for both kinds.
  ASSERT_TRUE(s.Parse("", &error));
  EXPECT_EQ(s.For("uuhost").mail, MailTransport::kUux);
  EXPECT_EQ(s.For("uuhost").news, NewsTransport::kUux);
}

TEST(BridgeSettingsTest, BadLinesAreRefusedWithTheirNumber) {
  const char* bad[] = {
      "uuhost mail=smtp\n",                // unknown transport
      "uuhost colour=blue\n",              // unknown key
      "uu;host mail=uux\n",                // not a site name
      "uuhost news=rnews server=-oops\n",  // a server that reads as an option
      "uuhost news=rnews server=a;b\n",
      "uuhost news=rnews port=70000\n",
      "uuhost news=rnews port=1x\n",
  };
  for (const char* text : bad) {
    BridgeSettings s;
    std::string error;
    // The comment line put in front makes the bad line the second one, so the test shows that
    // comment lines are counted.
    EXPECT_FALSE(s.Parse(std::string("# first\n") + text, &error)) << text;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zk

/*
 * Checks the loop tests on short hand-written headers, Path: values and echomail trails. Config()
 * supplies one gateway identity for the Path: and trail tests, while the header tests need no
 * configuration. The tables pair each match with near misses, since a false match would stop
 * traffic that is no loop.
 */
#include "gateway/writers/loop_checks.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

GatewayConfig Config() {
  GatewayConfig c;
  c.uucp_site_name = "zelgate";
  c.identity.domains[0] = "zel.example.org";
  c.gateway_address = "2:250/1";
  c.site_addresses[0] = "2:250/10";
  return c;
}

TEST(LoopChecks, HeaderValueTakesTheFirstFieldWithItsContinuation) {
  // The second Path: must not replace the first, and the tab line joins the subject with a single
  // blank.
  std::string header = "Path: a!b\rMessage-id:  <1@x>\rSubject: s\r\tmore\rPath: c\r";
  EXPECT_EQ(HeaderValue(header, "Path"), "a!b");
  EXPECT_EQ(HeaderValue(header, "Message-ID"), "<1@x>");
  EXPECT_EQ(HeaderValue(header, "subject"), "s more");
  EXPECT_EQ(HeaderValue(header, "Control"), "");
  // A name counts only at the start of a line, so "X-Path:" does not serve for "Path:".
  EXPECT_EQ(HeaderValue("X-Path: q\n", "Path"), "");
}

// Several fields in one reading: each as HeaderValue takes it, also where
// one field's line ends another's continuation.
TEST(LoopChecks, HeaderValuesTakeEachFieldAsHeaderValueDoes) {
  // The indented " Path: no" is part of Message-ID, not a field of its own, and the empty line
  // before Message-ID ends nothing.
  std::string header =
      "Path: a!b\r\tc\r\rMessage-ID: <1@x>\r Path: no\rSubject:s\rPath: second\r"
      "Control: cancel\r  <2@x>\r";
  const std::string_view names[] = {"Control", "path", "Message-ID", "subject", "X-None"};
  // The old contents show that each value is cleared, also for a name the header lacks.
  std::string values[5] = {"old", "old", "old", "old", "old"};
  HeaderValues(header, names, values);
  EXPECT_EQ(values[0], "cancel <2@x>");
  EXPECT_EQ(values[1], "a!b c");
  EXPECT_EQ(values[2], "<1@x> Path: no");
  EXPECT_EQ(values[3], "s");
  EXPECT_EQ(values[4], "");
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(HeaderValue(header, names[i]), values[i]) << names[i];
}

TEST(LoopChecks, PathNamingTheGatewayIsALoop) {
  GatewayConfig c = Config();
  struct Case {
    const char* path;
    bool loop;
  } cases[] = {
      {"host!zelgate!far!not-for-mail", true},
      {"host!ZELGATE", true},
      {"host!zel.example.org", true},
      {"host!zelgate2!far", false},
      {"host!!far", false},
      {"", false},
      {"host! ZelGate \t!far", true},  // blanks around a name
      {"host!zel.example.org.x", false},
      {"zel.example.or", false},
  };
  for (const Case& k : cases) EXPECT_EQ(PathHoldsGateway(c, k.path), k.loop) << k.path;
  // With both names unset, the empty name between the two "!" must still not match.
  c.uucp_site_name = "";
  c.identity.domains[0] = "";
  EXPECT_FALSE(PathHoldsGateway(c, "host!!far"));
}

TEST(LoopChecks, ControlMessagesByHeaderOrSubject) {
  EXPECT_TRUE(IsControlMessage("Control: cancel <1@x>\r", "whatever"));
  EXPECT_TRUE(IsControlMessage("", "cmsg cancel <1@x>"));
  EXPECT_FALSE(IsControlMessage("X-Control: no\r", "Re: cmsg"));
}

TEST(LoopChecks, TrailerCarriesTheTrailAndAddsTheGateway) {
  GatewayConfig c = Config();
  EchoTrail t = ReadEchoTrail("SEEN-BY: 250/3 251/9\r\x01PATH: 250/3\r");
  // A NetNode holds the net in its upper 16 bits and the node in the lower ones, so this is 250/7.
  t.targets = {250u << 16 | 7};
  // SEEN-BY merges 250/3 and 251/9 from the trail, 250/1 and 250/10 of the gateway, the target
  // 250/7 and the destination 250/5, in rising order. The PATH gains only 250/1.
  EXPECT_EQ(EchoTrailer(c, t, 250u << 16 | 5),
            std::string("SEEN-BY: 250/1 3 5 7 10 251/9\r\x01PATH: 250/3 1\r") + '\0');
  EXPECT_FALSE(TrailPassedGateway(c, t));
  // The gateway's address counts anywhere in the PATH, not just at its end.
  EXPECT_TRUE(TrailPassedGateway(c, ReadEchoTrail("\x01PATH: 250/3 250/1 250/3\r")));
  // The site addresses may be the BBS's own tosser's.
  EXPECT_FALSE(TrailPassedGateway(c, ReadEchoTrail("\x01PATH: 250/10\r")));
}

}  // namespace
}  // namespace zk

#include "gateway/message/ftn_address.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

struct ParseCase {
  const char* text;
  bool ok;
  FtnAddress expected;  // the outputs after the call, starting from 9:9/9.9
};

TEST(ParseFtnAddressTest, Table) {
  const ParseCase cases[] = {
      {"2:250/1.3", true, {2, 250, 1, 3}},
      {"2:250/1", true, {2, 250, 1, 0}},
      {"2:250/1.0", true, {2, 250, 1, 0}},
      {"2:250\\1", true, {2, 250, 1, 0}},            // backslash reads as "/"
      {"2:250/1 Sysop Name", true, {2, 250, 1, 0}},  // text after the blank ignored
      {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}},
      {"0:0/0", true, {0, 0, 0, 0}},
      // Invalid texts; the parts before the bad one are already stored.
      {"250/1", false, {9, 9, 9, 9}},                // no zone
      {"2:250/1.3@fidonet", false, {2, 250, 1, 9}},  // domain after the point
      {"2:250/1@fidonet", false, {2, 250, 9, 9}},    // domain after the node
      {"2:250.1/3", false, {2, 9, 9, 9}},            // "." before the "/"
      {"2:250", false, {2, 9, 9, 9}},                // no "/"
      {"2:250/", false, {2, 250, 9, 9}},             // empty node
      {"2:250/1.", false, {2, 250, 1, 9}},           // empty point
      {"65536:1/1", false, {9, 9, 9, 9}},            // zone above 16 bits
      {"2:250/70000", false, {2, 250, 9, 9}},
      {"x:250/1", false, {9, 9, 9, 9}},
      {":250/1", false, {9, 9, 9, 9}},
      {"2:-1/1", false, {2, 9, 9, 9}},   // no signs
      {"2/250:1", false, {9, 9, 9, 9}},  // "/" before ":"
      {"", false, {9, 9, 9, 9}},
      {" 2:250/1", false, {9, 9, 9, 9}},  // nothing before the first blank
  };
  for (const auto& c : cases) {
    FtnAddress a{9, 9, 9, 9};
    EXPECT_EQ(ParseFtnAddress(c.text, &a), c.ok) << c.text;
    EXPECT_EQ(a.zone, c.expected.zone) << c.text;
    EXPECT_EQ(a.net, c.expected.net) << c.text;
    EXPECT_EQ(a.node, c.expected.node) << c.text;
    EXPECT_EQ(a.point, c.expected.point) << c.text;
  }
}

TEST(FormatFtnAddressTest, PointOnlyWhenNotZero) {
  EXPECT_EQ(FormatFtnAddress(2, 250, 1, 0), "2:250/1");
  EXPECT_EQ(FormatFtnAddress(2, 250, 1, 3), "2:250/1.3");
  EXPECT_EQ(FormatFtnAddress(FtnAddress{65535, 0, 65535, 65535}), "65535:0/65535.65535");
}

TEST(FtnAddressTest, FormatReadsBack) {
  for (const char* text : {"1:2/3", "2:250/1.3", "21:0/0.1"}) {
    FtnAddress a;
    ASSERT_TRUE(ParseFtnAddress(text, &a)) << text;
    EXPECT_EQ(FormatFtnAddress(a), text);
  }
}

}  // namespace
}  // namespace zk

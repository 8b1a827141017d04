/*
 * Checks the trail reader against a table of small texts, then both writers against exact lines
 * and through a round trip. Expected entries are built with N, which packs them the way NetNode
 * does, so whole lists compare as plain numbers.
 */
#include "gateway/message/echo_trail.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

NetNode N(uint32_t net, uint32_t node) { return net << 16 | node; }

TEST(EchoTrail, ReadsSeenByAndPathWithTheNetCarriedOver) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<NetNode> seen_by, path;
  } cases[] = {
      {"net carried within a line",
       "Hi\rSEEN-BY: 250/1 2 251/5\rSEEN-BY: 252/7\r\x01PATH: 251/5 250/1\r",
       {N(250, 1), N(250, 2), N(251, 5), N(252, 7)},
       {N(251, 5), N(250, 1)}},
      {"each line names its own net", "SEEN-BY: 250/1\rSEEN-BY: 7\r", {N(250, 1)}, {}},
      {"zones and points tolerated",
       "SEEN-BY: 2:250/1.4 3\n\x01PATH: 2:250/3\n",
       {N(250, 1), N(250, 3)},
       {N(250, 3)}},
      {"a node before any net is no entry", "SEEN-BY: 5 250/1\r", {}, {}},
      {"junk ends the line", "SEEN-BY: 250/1 x 3\r", {N(250, 1)}, {}},
      {"out of range", "SEEN-BY: 250/70000\r", {}, {}},
      {"only whole lines count", "text SEEN-BY: 250/1\r PATH: 250/1\r", {}, {}},
  };
  for (const Case& c : cases) {
    EchoTrail t = ReadEchoTrail(c.text);
    // True is expected even where both lists stay empty, so `present` tells that a text was read,
    // not that it held a trail line.
    EXPECT_TRUE(t.present) << c.name;
    EXPECT_EQ(t.seen_by, c.seen_by) << c.name;
    EXPECT_EQ(t.path, c.path) << c.name;
  }
}

TEST(EchoTrail, FormatsSortedLinesThatFitAndReadBack) {
  EXPECT_EQ(FormatSeenBy({N(251, 5), N(250, 2), N(250, 1), N(250, 2)}), "SEEN-BY: 250/1 2 251/5\r");
  EXPECT_EQ(FormatPath({N(251, 5), N(250, 1)}), "\x01PATH: 251/5 250/1\r");
  std::vector<NetNode> many;
  // The entries run from 1001/1 to 1060/60, each in a net of its own, so none shortens to a bare
  // node. They are already ascending, which lets the sorted output be compared with `many` itself.
  for (uint32_t i = 1; i <= 60; ++i) many.push_back(N(1000 + i, i));
  std::string lines = FormatSeenBy(many);
  size_t start = 0;
  int count = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\r', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 79u);
    // Every line names its first net in full.
    EXPECT_NE(lines.substr(start, end - start).find("/"), std::string::npos);
    start = end + 1;
    ++count;
  }
  // Without a second line the splitting would go untested.
  EXPECT_GT(count, 1);
  EXPECT_EQ(ReadEchoTrail(lines).seen_by, many);
}

}  // namespace
}  // namespace zk

/*
 * Checks the parsing of switches in mixed letter case, the defaults, unknown arguments and the
 * usage text. The tests with several cases run over rows and print a row's first two arguments or
 * its second on failure, so each row needs at least two.
 */
#include "gateway/run/command_line.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(ParseCommandLineTest, SwitchesInAnyLetterCase) {
  RunSwitches s;
  EXPECT_TRUE(ParseCommandLine(
      {"/noscan", "/NoToss", "/NONET", "/nonews", "/NOJAM", "/force", "/dd", "/Debug", "/kl"}, &s));
  EXPECT_FALSE(s.scan);
  EXPECT_FALSE(s.toss);
  EXPECT_FALSE(s.netmail);
  EXPECT_FALSE(s.news);
  EXPECT_FALSE(s.jam);
  EXPECT_TRUE(s.force);
  EXPECT_TRUE(s.pause_at_end);
  EXPECT_TRUE(s.debug);
  EXPECT_TRUE(s.kill_lock);
}

TEST(ParseCommandLineTest, DefaultsWithoutArguments) {
  RunSwitches s;
  EXPECT_TRUE(ParseCommandLine({}, &s));
  // Phases start on and extras off, so the /NO switches clear a field and the others set one.
  EXPECT_TRUE(s.scan && s.toss && s.netmail && s.news && s.jam);
  EXPECT_FALSE(s.force || s.pause_at_end || s.debug || s.kill_lock);
}

TEST(ParseCommandLineTest, UnknownArgumentAnywhereRefusesButAllAreExamined) {
  // Each row holds one unknown argument and /NOJAM. In the first three /NOJAM comes later, so a
  // cleared jam shows that parsing went on past the unknown one.
  const std::vector<std::vector<std::string>> rows = {
      {"/NOSCAN", "/BOGUS", "/NOJAM"},
      {"NOSCAN", "/NOJAM"},  // the slash is part of the switch
      {"/NOSCANX", "/NOJAM"},
      {"/NOJAM", ""},
  };
  for (const auto& row : rows) {
    RunSwitches s;
    EXPECT_FALSE(ParseCommandLine(row, &s)) << row[0] << " " << row[1];
    EXPECT_FALSE(s.jam) << "later switches still take effect: " << row[0];
  }
}

TEST(ParseCommandLineTest, UnknownSwitchesAndHelpAreNamed) {
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> unknown;
    bool help;
  };
  const Row rows[] = {
      {{"/NOSCAN", "/BOGUS", "nojam", "/Force"}, {"/BOGUS", "nojam"}, false},
      {{"/noscan", "/kl"}, {}, false},
      {{"/NOSCAN", "--help"}, {"--help"}, true},
      {{"--HELP", "-help"}, {"--HELP", "-help"}, false},  // only the one spelling
  };
  for (const Row& row : rows) {
    // The unknown arguments must come back as typed and in order, so "nojam" stays in lower case.
    EXPECT_EQ(UnknownSwitches(row.args), row.unknown) << row.args[0] << " " << row.args[1];
    EXPECT_EQ(WantsHelp(row.args), row.help) << row.args[1];
  }
}

TEST(UsageLinesTest, SixLinesWithoutTheUnlistedSwitches) {
  // ASSERT ends the test on a wrong count, before the entries 0 and 5 are read.
  ASSERT_EQ(UsageLines().size(), 6u);
  EXPECT_EQ(UsageLines()[0], " /NOSCAN       Do not scan for outbound mail");
  EXPECT_EQ(UsageLines()[5], " /FORCE        Ignore high-water marks");
  for (const auto& line : UsageLines()) {
    EXPECT_EQ(line.find("/KL"), std::string::npos);
    EXPECT_EQ(line.find("/DD"), std::string::npos);
  }
}

}  // namespace
}  // namespace zk

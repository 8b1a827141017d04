// End-to-end runs of the built zkutil.
#include <gtest/gtest.h>

#include "common/config.h"
#include "common/downlinks.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::RunCommand;

// Each test gets a fixture of its own, with a fresh sample gateway and a copy of the program, so
// tests may delete or rewrite files freely.
class ZkutilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zkutil", dir_.path()));
  }
  testing::CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), dir_.File("zkutil"));
    return RunCommand(args, "/");
  }
  testing::TempDir dir_;
};

// Builds the text expected at the very start of the output. The rule is 79 characters wide but, in
// UTF-8, 237 bytes long.
std::string Banner() {
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "\u2500";  // single horizontal line
  return "\nZelkora 1.02 Utilities\n" + rule + "\n";
}

TEST_F(ZkutilTest, BannerAndUsage) {
  auto r = Run({});
  EXPECT_EQ(r.exit_code, 0);
  // Searching backwards from position 0 can match only there, so a result of 0 means that the
  // output begins with the banner.
  ASSERT_EQ(r.output.rfind(Banner(), 0), 0u) << r.output;
  EXPECT_NE(r.output.find("\n\n  Traffic utilities\n\n    /RESET             - Resets main and "
                          "downlink traffic statistics\n"),
            std::string::npos);
  EXPECT_NE(r.output.find("    /IMPORT:n          - Same as above but imports as group n "
                          "instead of \"A\"\n"),
            std::string::npos);
  auto unknown = Run({"reset"});  // without a prefix: only the usage text
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.output.find("  Traffic utilities"), std::string::npos);
  EXPECT_EQ(unknown.output.find("Reset traffic statistics."), std::string::npos);
}

TEST_F(ZkutilTest, UnknownSwitchIsNamedAndHelpIsNoError) {
  // Both bad parameters are named ahead of the usage text, although a valid one stands between
  // them.
  auto r = Run({"/BOGUS", "/SUMMARY", "reset"});
  EXPECT_EQ(r.exit_code, 2);
  size_t bogus = r.output.find("Unknown switch /BOGUS\n");
  size_t reset = r.output.find("Unknown switch reset\n");
  size_t usage = r.output.find("\n  Traffic utilities\n");
  ASSERT_NE(bogus, std::string::npos) << r.output;
  ASSERT_NE(reset, std::string::npos) << r.output;
  EXPECT_LT(bogus, usage);
  EXPECT_LT(reset, usage);
  EXPECT_NE(r.output.find("Creating summary report."), std::string::npos);  // still carried out

  // --help needs no gateway directory and changes nothing in it.
  ASSERT_EQ(unlink(dir_.File("CONFIG.ZK").c_str()), 0);
  // The help switch wins even over a /RESET given before it. With CONFIG.ZK gone, an attempt to
  // run the reset would show up as an error message or a new file.
  auto help = Run({"/RESET", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  std::string usage_text;
  for (const char* line : {"", "  Traffic utilities", "",
                           "    /RESET             - Resets main and downlink traffic "
                           "statistics"})
    usage_text += std::string(line) + "\n";
  EXPECT_EQ(help.output.rfind(Banner() + usage_text, 0), 0u) << help.output;
  EXPECT_NE(help.output.find("    /IMPORT:n          - Same as above but imports as group n "
                             "instead of \"A\"\n"),
            std::string::npos);
  EXPECT_EQ(help.output.find("Reset traffic statistics."), std::string::npos);
  EXPECT_EQ(help.output.find("Cannot open CONFIG.ZK"), std::string::npos);
  EXPECT_FALSE(testing::PathExists(dir_.File("CONFIG.ZK")));
}

TEST_F(ZkutilTest, ResetClearsCountersAndWritesBack) {
  {
    // The inner block restores the working directory and drops these copies before the program
    // runs; the checks below load both files afresh.
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig c;
    ASSERT_TRUE(LoadConfig(&c, true));
    c.traffic(1).mail.count_in = 5;
    c.traffic_since = 1;
    ASSERT_TRUE(SaveConfig(c));
    DownlinkTable d;
    LoadDownlinks(&d);
    d[2].traffic.news.count_out = 9;
    SaveDownlinks(d);
  }
  auto r = Run({"-reset"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("Reset traffic statistics.\n"), std::string::npos);
  testing::ScopedChdir cd(dir_.path());
  GatewayConfig c;
  ASSERT_TRUE(LoadConfig(&c, true));
  EXPECT_EQ(c.traffic(1).mail.count_in, 0);
  // A reset stamps a new starting time instead of zeroing it, so the value must have moved past
  // the 1 stored above.
  EXPECT_GT(c.traffic_since, 1);
  DownlinkTable d;
  LoadDownlinks(&d);
  EXPECT_EQ(d[2].traffic.news.count_out, 0);
  // Clearing the counters must not cost any downlink its entry.
  EXPECT_EQ(d.count, 2);
}

TEST_F(ZkutilTest, MissingConfigIsFatal) {
  ASSERT_EQ(unlink(dir_.File("CONFIG.ZK").c_str()), 0);
  auto r = Run({"/RESET"});
  EXPECT_EQ(r.exit_code, 1);
  // Compared as a whole: after the banner comes the error alone, with no usage text and no reset
  // message. Exit code 1 sets this failure apart from the 2 of an unknown parameter.
  EXPECT_EQ(r.output, Banner() + "Cannot open CONFIG.ZK\n");
}

}  // namespace
}  // namespace zk

// End-to-end runs of the built zkutil's traffic reports: /SUMMARY, /GRAPH in
// its forms and /COMBINE, in a sample gateway directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <regex>
#include <sstream>

#include "common/config.h"
#include "common/dates.h"
#include "common/downlinks.h"
#include "tests/support/expected_report.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ExpectedReport;
using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;

// Splits at LF, so the CR of a CRLF line stays on the string: "a\r\nb\r\n" gives "a\r" and "b\r".
// That is why the patterns and texts compared with these lines end in \r. A final LF adds no empty
// line, and its absence doesn't show either.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The report's own clock, seen from outside: "Report created <date>".
const std::regex kCreatedLine(
    "Report created (Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day, "
    "(January|February|March|April|May|June|July|August|September|October|November|December) "
    "([1-9]|[12][0-9]|3[01]) 20[0-9][0-9] at ([1-9]|1[0-2]):[0-5][0-9][ap]m\r");

// Midnight on Sunday, February 1 1998. ExpectReport spells this moment out in words, so the two
// must change together.
const int32_t kSince = DateToSeconds(1998, 2, 1, 0, 0, 0);

class ZkutilReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zkutil", dir_.path()));
  }

  // The counters of the unit tests' sample: busy categories and three
  // downlinks, the middle one with an over-long name.
  void WriteSampleCounters() {
    // LoadConfig and the downlink calls take no path and work on the current directory, so the
    // change of directory has to last until the final save.
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig c;
    ASSERT_TRUE(LoadConfig(&c, true));
    c.traffic_since = kSince;
    // In each brace the first two numbers are sizes and the last two are counts; the nina row
    // checked in ResetBeforeSummaryAndUnknownParameters shows this.
    c.traffic(kCategoryLocal).mail = {1000, 2000, 12, 34};
    c.traffic(kCategoryLocal).news = {8, 7, 1, 0};
    c.traffic(kCategoryHost).mail = {9876543, 123456, 4321, 1234567};
    c.traffic(kCategoryHost).news = {80000000, 16, 98765, 2};
    c.traffic(kCategoryRemote).mail = {15, 0, 5, 0};
    ASSERT_TRUE(SaveConfig(c));
    DownlinkTable d;
    LoadDownlinks(&d);
    ASSERT_EQ(d.count, 2);
    d.count = 3;
    // The copy comes before the renaming below, so the third downlink keeps the sample's second
    // name and only the middle one gets the long name. The table counts from 1.
    d[3] = d[2];
    d[2].identity.uucp_name = "averyveryverylongsitename";
    d[1].traffic.mail = {800, 1600, 10, 20};
    d[1].traffic.news = {0, 88888, 0, 777};
    d[2].traffic = TrafficBlock{};
    // The largest 32-bit size and a ten-digit count put the widest numbers into the report's
    // columns. The block is cleared first because the copied sample counters would otherwise
    // remain in the news half.
    d[2].traffic.mail = {INT32_MAX, 0, 1000000000, 0};
    d[3].traffic = TrafficBlock{};
    d[3].traffic.news = {64, 65, 3, 4};
    SaveDownlinks(d);
  }

  // Runs zkutil from another directory, noting the clock around the run.
  testing::CommandResult Run(std::vector<std::string> args) {
    // The program is started by its full path with "/" as current directory, so it has to find the
    // gateway files without help from the caller's directory.
    args.insert(args.begin(), dir_.File("zkutil"));
    before_ = NowSeconds();
    auto r = RunCommand(args, "/");
    after_ = NowSeconds();
    return r;
  }

  // Compares a report with the expected one line by line; the two date
  // lines at `date_line` are checked against the clock of the run.
  void ExpectReport(const std::string& actual, const std::string& expected, size_t date_line) {
    // Needs a preceding Run, whose clock readings it uses. The `date_line` index counts from 0. A
    // differing line count ends this helper but not the calling test.
    std::vector<std::string> got = Lines(actual);
    std::vector<std::string> want = Lines(expected);
    ASSERT_EQ(got.size(), want.size()) << actual;
    for (size_t i = 0; i < got.size(); ++i) {
      if (i == date_line) {
        EXPECT_TRUE(std::regex_match(got[i], kCreatedLine)) << got[i];
      } else if (i == date_line + 1) {
        // The day count is a whole-number division: 86399 seconds after kSince is 0 days, 86400 is
        // 1. A run that crosses such a boundary may print either number, so the values from before
        // and after the run are both accepted.
        std::string head = "Downlink traffic last reset Sunday, February 1 1998 at 12:00am (";
        std::string early = head + std::to_string((before_ - kSince) / 86400) + " days ago)\r";
        std::string late = head + std::to_string((after_ - kSince) / 86400) + " days ago)\r";
        EXPECT_TRUE(got[i] == early || got[i] == late) << got[i];
      } else {
        EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
      }
    }
    // Checked on the raw text, because Lines gives the same result with or without the last LF.
    EXPECT_EQ(actual.substr(actual.size() - 2), "\r\n");
  }

  bool Exists(const std::string& name) { return PathExists(dir_.File(name)); }

  testing::TempDir dir_;
  // Set by each Run and read by ExpectReport, so a report must be compared before another Run
  // replaces them.
  int32_t before_ = 0;
  int32_t after_ = 0;
};

TEST_F(ZkutilReportsTest, SummaryReport) {
  WriteSampleCounters();
  auto r = Run({"/summary"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("\nCreating summary report.\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Traffic utilities"), std::string::npos);
  ExpectReport(ReadText(dir_.File("SUMMARY.TXT")), ExpectedReport("summary_sample.txt"), 3);
}

// Letters within one parameter are sorted, so "ra" produces A and then R. Parameters themselves
// keep their order, which is why E comes after R. The two spellings also cover both prefixes, both
// separators and both letter cases.
TEST_F(ZkutilReportsTest, GraphLettersInAlphabeticalOrder) {
  WriteSampleCounters();
  auto r = Run({"/GRAPH:ra", "-graph=e"});
  EXPECT_EQ(r.exit_code, 0);
  size_t a =
      r.output.find("Creating graph A. (Total traffic statistics for each system by count)\n");
  size_t rr =
      r.output.find("Creating graph R. (Statistics for news traffic to each system by size)\n");
  size_t e = r.output.find("Creating graph E. (Total news statistics for each system by count)\n");
  ASSERT_NE(a, std::string::npos) << r.output;
  ASSERT_NE(rr, std::string::npos) << r.output;
  EXPECT_LT(a, rr);
  EXPECT_GT(e, rr);
  ExpectReport(ReadText(dir_.File("GRAPH-A.TXT")), ExpectedReport("graph_sample_a.txt"), 2);
  ExpectReport(ReadText(dir_.File("GRAPH-E.TXT")), ExpectedReport("graph_sample_e.txt"), 2);
  EXPECT_TRUE(Exists("GRAPH-R.TXT"));
  EXPECT_FALSE(Exists("GRAPH-B.TXT"));
  EXPECT_FALSE(Exists("GRAPH.TXT"));
}

TEST_F(ZkutilReportsTest, PlainGraphWritesEveryGraphOrTheLastList) {
  auto all = Run({"/GRAPH"});
  EXPECT_EQ(all.exit_code, 0);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("GRAPH-") + letter + ".TXT";
    // Graphs exist for A to R, 18 in all; S to Z must leave no file.
    EXPECT_EQ(Exists(name), letter <= 'R') << name;
    if (Exists(name)) {
      // Removed so that the check for GRAPH-A.TXT at the end speaks of the second run alone.
      ASSERT_EQ(unlink(dir_.File(name).c_str()), 0);
    }
  }
  // A list set by one parameter stays for a later plain /GRAPH.
  auto again = Run({"/GRAPH:B", "/GRAPH"});
  EXPECT_EQ(again.exit_code, 0);
  std::string line = "Creating graph B. (Total traffic statistics for each system by size)\n";
  size_t first = again.output.find(line);
  ASSERT_NE(first, std::string::npos) << again.output;
  // Searching again from one past the first hit proves that graph B was created twice, once for
  // each parameter.
  EXPECT_NE(again.output.find(line, first + 1), std::string::npos) << again.output;
  EXPECT_EQ(again.output.find("Creating graph A."), std::string::npos);
  EXPECT_FALSE(Exists("GRAPH-A.TXT"));
}

TEST_F(ZkutilReportsTest, CombineStartsGraphTxtAfresh) {
  WriteSampleCounters();
  testing::WriteText(dir_.File("GRAPH.TXT"), "an older run\r\n");
  // /COMBINE takes effect for the graphs before it, too.
  auto r = Run({"/GRAPH:BA", "/COMBINE"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(Exists("GRAPH-A.TXT"));
  EXPECT_FALSE(Exists("GRAPH-B.TXT"));
  std::string a = ExpectedReport("graph_sample_a.txt");
  std::string b = ExpectedReport("graph_sample_b.txt");
  std::string text = ReadText(dir_.File("GRAPH.TXT"));
  // Graph A ends with its closing rule; graph B follows at once.
  std::string closing = std::string(79, '\xCD') + "\r\n";
  // The first closing rule in the combined text marks the end of graph A. Since A is compared from
  // offset 0, any remainder of the older run would make the comparison fail.
  size_t end_of_a = text.find(closing);
  ASSERT_NE(end_of_a, std::string::npos) << text;
  end_of_a += closing.size();
  ExpectReport(text.substr(0, end_of_a), a, 2);
  ExpectReport(text.substr(end_of_a), b, 2);
}

TEST_F(ZkutilReportsTest, GraphListForms) {
  // An empty list and a question mark both ask for the list of graphs, and a letter after the
  // question mark doesn't start a graph.
  for (const char* param : {"/GRAPH:", "/GRAPH:?", "-Graph=?X"}) {
    auto r = Run({param});
    EXPECT_EQ(r.exit_code, 0) << param;
    EXPECT_NE(r.output.find("\n\n    A) Total traffic statistics for each system by count\n"
                            "    B) Total traffic statistics for each system by size\n"),
              std::string::npos)
        << param << "\n"
        << r.output;
    EXPECT_NE(r.output.find("\n    R) Statistics for news traffic to each system by size\n"),
              std::string::npos)
        << param;
    EXPECT_EQ(r.output.find("Creating graph"), std::string::npos) << param;
    EXPECT_EQ(r.output.find("Traffic utilities"), std::string::npos) << param;
  }
  EXPECT_FALSE(Exists("GRAPH-A.TXT"));
}

TEST_F(ZkutilReportsTest, ResetBeforeSummaryAndUnknownParameters) {
  WriteSampleCounters();
  // Parameters are carried out from left to right, so the summary already sees the cleared
  // categories. The unknown last one turns the exit code into 2 but doesn't hold back the report.
  auto r = Run({"/RESETMAIN", "/SUMMARY", "/SUMMARIES"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.output.find("Reset main traffic statistics.\nCreating summary report.\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  Traffic utilities"), std::string::npos);
  std::string text = ReadText(dir_.File("SUMMARY.TXT"));
  // The categories were cleared first; the downlinks keep their counters.
  EXPECT_NE(text.find("\r\nhost              Total             0             0           0"
                      "             0\r\n"),
            std::string::npos)
      << text;
  // These are the counters of downlink 1, mail and news added. Counts: 10 + 0 = 10 and 20 + 777 =
  // 797. Sizes are printed as an eighth of the stored value: 800 / 8 = 100 and (1600 + 88888) / 8
  // = 11,311.
  EXPECT_NE(text.find("\r\nnina              Total            10           100         797"
                      "        11,311\r\n"),
            std::string::npos)
      << text;
}

TEST_F(ZkutilReportsTest, UnwritableReportIsReported) {
  // A directory of that name makes opening the report for writing fail even for root, whom
  // permission bits would not stop.
  ASSERT_EQ(mkdir(dir_.File("SUMMARY.TXT").c_str(), 0755), 0);
  auto r = Run({"/SUMMARY", "/GRAPH:C"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("Cannot write SUMMARY.TXT\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Creating summary report."), std::string::npos);
  EXPECT_TRUE(Exists("GRAPH-C.TXT"));  // the rest of the line still runs
}

}  // namespace
}  // namespace zk

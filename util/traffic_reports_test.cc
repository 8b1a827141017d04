/*
 * Compares the reports byte for byte with stored texts: counters are filled in, the clock is
 * fixed, the writers run in a temporary directory and the files they leave are read back. Other
 * tests give each counter its own bit to show which ones a graph adds, capture the screen lines,
 * and put directories in the place of the output files to make opening fail. The table tests for
 * date and number text need neither files nor a clock.
 */
#include "util/traffic_reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "common/dates.h"
#include "tests/support/expected_report.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ExpectedReport;
using testing::ReadText;
using testing::WriteText;

// Sizes come first, in 128-byte units, then the counts. The brace list relies on TrafficHalf
// declaring its members in this same order.
void SetTraffic(TrafficHalf* half, int32_t size_in, int32_t size_out, int32_t count_in,
                int32_t count_out) {
  *half = TrafficHalf{size_in, size_out, count_in, count_out};
}

// The table is numbered from 1, so once the count is raised it is also the index of the new entry.
void AddDownlink(DownlinkTable* downlinks, const std::string& name) {
  downlinks->count++;
  (*downlinks)[downlinks->count].identity.uucp_name = name;
}

// With the sample reset on February 1 1998 this makes the reports say 29 days ago.
const int32_t kSampleNow = DateToSeconds(1998, 3, 2, 15, 7, 0);
// Half an hour after midnight, so the report must print hour 0 as 12:30am, with the year 2000 from
// a two-digit year of 00.
const int32_t kZeroNow = DateToSeconds(2000, 1, 1, 0, 30, 0);

// Busy categories, a downlink name longer than every name field and a
// count too wide for its column.
void SampleCounters(GatewayConfig* c, DownlinkTable* d) {
  c->traffic_since = DateToSeconds(1998, 2, 1, 0, 0, 0);
  SetTraffic(&c->traffic(kCategoryLocal).mail, 1000, 2000, 12, 34);
  // Sizes at the edge of a KByte: 8 units show as 1 and 7 as 0.
  SetTraffic(&c->traffic(kCategoryLocal).news, 8, 7, 1, 0);
  // 9876543 units are 1234567 KBytes with 7 units left over, which are dropped.
  SetTraffic(&c->traffic(kCategoryHost).mail, 9876543, 123456, 4321, 1234567);
  SetTraffic(&c->traffic(kCategoryHost).news, 80000000, 16, 98765, 2);
  // 15 units still show as 1 KByte. The fourth category is not set, so its row shows the starting
  // values.
  SetTraffic(&c->traffic(kCategoryRemote).mail, 15, 0, 5, 0);
  AddDownlink(d, "nina");
  SetTraffic(&(*d)[1].traffic.mail, 800, 1600, 10, 20);
  SetTraffic(&(*d)[1].traffic.news, 0, 88888, 0, 777);
  AddDownlink(d, "averyveryverylongsitename");
  // The size gives 268,435,455 KBytes and fits. The count needs 13 characters in a summary column
  // of 12 and loses its last digit.
  SetTraffic(&(*d)[2].traffic.mail, INT32_MAX, 0, 1000000000, 0);
  AddDownlink(d, "uusite");
  // 64 and 65 units must both show as 8 KBytes.
  SetTraffic(&(*d)[3].traffic.news, 64, 65, 3, 4);
}

// Nothing counted since a reset half a day ago.
void ZeroCounters(GatewayConfig* c, DownlinkTable*) {
  // Against kZeroNow this is twelve hours, which the reports must show as 0 days ago.
  c->traffic_since = DateToSeconds(1999, 12, 31, 12, 30, 0);
}

// Mail received per category, for the scale steps of the graphs.
std::function<void(GatewayConfig*, DownlinkTable*)> MailReceived(int32_t local, int32_t host,
                                                                 int32_t remote) {
  // Captured by copy, since the function is called after MailReceived has returned.
  return [=](GatewayConfig* c, DownlinkTable*) {
    c->traffic_since = DateToSeconds(1998, 2, 1, 0, 0, 0);
    c->traffic(kCategoryLocal).mail.count_in = local;
    c->traffic(kCategoryHost).mail.count_in = host;
    c->traffic(kCategoryRemote).mail.count_in = remote;
  };
}

// cd_ needs the path of dir_, so dir_ must be declared first; it is then also destroyed last,
// after cd_.
class TrafficReportsTest : public ::testing::Test {
 protected:
  // A test may install a clock that refers to its own local variables, so it must not stay
  // installed after the test.
  void TearDown() override { SetClockForTesting(nullptr); }
  testing::TempDir dir_;
  testing::ScopedChdir cd_{dir_.path()};
};

// The totals of the last four cases lie at or just above the limits of the scale steps. For graph
// K, 60000 of 100000 gives 1000 * 60000 / 100000 = 600, shown as 60.0%. With a total of 100001,
// the single local message gives 100 * 1 / 10000 = 0, and the host still gets 1000, shown as
// 100.0%.
TEST_F(TrafficReportsTest, ReportsMatchExpectedFiles) {
  struct Case {
    const char* label;
    std::function<void(GatewayConfig*, DownlinkTable*)> counters;
    int32_t now;
    char report;  // 'S' the summary, else a graph letter
    const char* expected;
  } cases[] = {
      {"sample", SampleCounters, kSampleNow, 'S', "summary_sample.txt"},
      // A 39-block bar; a value cut to "1,000,000,000 " (the line's last blank is meant).
      {"sample", SampleCounters, kSampleNow, 'A', "graph_sample_a.txt"},
      {"sample", SampleCounters, kSampleNow, 'B', "graph_sample_b.txt"},
      {"sample", SampleCounters, kSampleNow, 'E', "graph_sample_e.txt"},
      {"zero", ZeroCounters, kZeroNow, 'S', "summary_zero.txt"},  // no downlink section
      {"zero", ZeroCounters, kZeroNow, 'C', "graph_zero_c.txt"},
      {"zero with a downlink",
       [](GatewayConfig* c, DownlinkTable* d) {
         // Supplies the reset date. With all counters at zero the total and the largest share are
         // 0, so this case covers the bounded divisor and the fallback factor, now with a downlink
         // section.
         ZeroCounters(c, d);
         AddDownlink(d, "quiet");
       },
       kZeroNow, 'R', "graph_zero_r.txt"},
      {"total 100000, scale 1", MailReceived(60000, 40000, 0), kSampleNow, 'K',
       "graph_scale1_k.txt"},
      {"total 100001, scale 10", MailReceived(1, 100000, 0), kSampleNow, 'K',
       "graph_scale10_k.txt"},
      {"total 1000001, scale 100", MailReceived(250000, 750001, 0), kSampleNow, 'K',
       "graph_scale100_k.txt"},
      // 1000 x 3333334 would not fit in 32 bits.
      {"total 10000001, scale 1000", MailReceived(3333333, 3333334, 3333334), kSampleNow, 'K',
       "graph_scale1000_k.txt"},
  };
  // Each case gets fresh tables, so no counters carry over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.report);
    GatewayConfig config;
    DownlinkTable downlinks;
    c.counters(&config, &downlinks);
    // The lambda holds a reference to the current case, which is valid because cases outlives the
    // loop.
    SetClockForTesting([&] { return c.now; });
    std::string file =
        c.report == 'S' ? std::string(kSummaryFileName) : std::string("GRAPH-") + c.report + ".TXT";
    WriteText(file, std::string(5000, 'x'));  // an older, longer report is replaced
    bool ok = c.report == 'S' ? WriteSummaryReport(config, downlinks)
                              : WriteGraph(config, downlinks, c.report, /*combine=*/false);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadText(file), ExpectedReport(c.expected));
  }
}

// Graphs written with combine must follow each other with nothing between them, each repeating its
// own headings, so the file equals the single files joined together.
TEST_F(TrafficReportsTest, CombinedGraphsFollowEachOther) {
  GatewayConfig config;
  DownlinkTable downlinks;
  SampleCounters(&config, &downlinks);
  SetClockForTesting([] { return kSampleNow; });
  ASSERT_TRUE(WriteGraph(config, downlinks, 'A', /*combine=*/true));
  ASSERT_TRUE(WriteGraph(config, downlinks, 'B', /*combine=*/true));
  EXPECT_EQ(ReadText("GRAPH.TXT"),
            ExpectedReport("graph_sample_a.txt") + ExpectedReport("graph_sample_b.txt"));
  // A combined graph must not leave a file under its own letter as well.
  EXPECT_FALSE(testing::PathExists("GRAPH-A.TXT"));
  // An existing combined file is added to, not replaced.
  ASSERT_TRUE(WriteGraph(config, downlinks, 'E', /*combine=*/true));
  EXPECT_EQ(ReadText("GRAPH.TXT"), ExpectedReport("graph_sample_a.txt") +
                                       ExpectedReport("graph_sample_b.txt") +
                                       ExpectedReport("graph_sample_e.txt"));
}

// No clock is set: dates go into the files only, and the screen lines checked here carry none. A
// combined graph must announce itself in the same form as a single one.
TEST_F(TrafficReportsTest, ScreenLines) {
  GatewayConfig config;
  DownlinkTable downlinks;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(WriteSummaryReport(config, downlinks));
  ASSERT_TRUE(WriteGraph(config, downlinks, 'A', false));
  ASSERT_TRUE(WriteGraph(config, downlinks, 'R', true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Creating summary report.\n"
            "Creating graph A. (Total traffic statistics for each system by count)\n"
            "Creating graph R. (Statistics for news traffic to each system by size)\n");
}

// Spells out all 18 lines, so a change to a title, a letter, the order or the by_size flag in the
// table shows up here.
TEST_F(TrafficReportsTest, ListGraphs) {
  ::testing::internal::CaptureStdout();
  ListGraphs();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n"
            "    A) Total traffic statistics for each system by count\n"
            "    B) Total traffic statistics for each system by size\n"
            "    C) Total mail statistics for each system by count\n"
            "    D) Total mail statistics for each system by size\n"
            "    E) Total news statistics for each system by count\n"
            "    F) Total news statistics for each system by size\n"
            "    G) Statistics for all traffic from each system by count\n"
            "    H) Statistics for all traffic from each system by size\n"
            "    I) Statistics for all traffic to each system by count\n"
            "    J) Statistics for all traffic to each system by size\n"
            "    K) Statistics for mail traffic from each system by count\n"
            "    L) Statistics for mail traffic from each system by size\n"
            "    M) Statistics for mail traffic to each system by count\n"
            "    N) Statistics for mail traffic to each system by size\n"
            "    O) Statistics for news traffic from each system by count\n"
            "    P) Statistics for news traffic from each system by size\n"
            "    Q) Statistics for news traffic to each system by count\n"
            "    R) Statistics for news traffic to each system by size\n");
}

// Each graph sums exactly its counters: every counter gets a distinct
// power of two (sizes in KBytes, stored x 8), so a wrong selection shows.
TEST_F(TrafficReportsTest, GraphsSelectTheirCounters) {
  GatewayConfig config;
  DownlinkTable downlinks;
  // mail in 1, mail out 2, news in 4, news out 8 (counts and KBytes alike).
  TrafficBlock& local = config.traffic(kCategoryLocal);
  // Distinct bits make each sum name its parts: graph G must give 1 + 4 = 5, the two In counters,
  // and graph I 2 + 8 = 10, the two Out counters.
  SetTraffic(&local.mail, 1 * 8, 2 * 8, 1, 2);
  // The stored sizes 39 and 71 show as 4 and 8. Adding all four before dividing would give 134 / 8
  // = 16 for graph B instead of the expected 15, so this also checks that each counter is
  // converted by itself.
  SetTraffic(&local.news, 4 * 8 + 7, 8 * 8 + 7, 4, 8);  // remainders of the div 8 dropped
  struct Row {
    char letter;
    const char* value;
  } rows[] = {
      {'A', "15 msgs"}, {'B', "15k"},    {'C', "3 msgs"}, {'D', "3k"},      {'E', "12 msgs"},
      {'F', "12k"},     {'G', "5 msgs"}, {'H', "5k"},     {'I', "10 msgs"}, {'J', "10k"},
      {'K', "1 msgs"},  {'L', "1k"},     {'M', "2 msgs"}, {'N', "2k"},      {'O', "4 msgs"},
      {'P', "4k"},      {'Q', "8 msgs"}, {'R', "8k"},
  };
  // Only one system has traffic, so for each letter its share is 1000 and the factor 100000 / 1000
  // = 100, and the bar gets 1000 * 100 / 2500 = 40 blocks.
  for (const Row& r : rows) {
    ASSERT_TRUE(WriteGraph(config, downlinks, r.letter, false)) << r.letter;
    std::string text = ReadText(std::string("GRAPH-") + r.letter + ".TXT");
    // The local row carries everything: a full bar and 100.0%.
    std::string want = " local           " + std::string(40, '\xDC') + "100.0% " +
                       std::string(14 - strlen(r.value), ' ') + r.value + "\r\n";
    // Searches for the one row instead of comparing the whole file, because the clock is not fixed
    // here and the date lines differ from run to run.
    EXPECT_NE(text.find(want), std::string::npos) << r.letter << "\n" << text;
  }
}

// A directory cannot be opened for writing, whatever rights the test runs with, so taking the
// names this way makes the open fail reliably.
TEST_F(TrafficReportsTest, UnwritableFileGivesFalse) {
  GatewayConfig config;
  DownlinkTable downlinks;
  for (const char* name : {"SUMMARY.TXT", "GRAPH-C.TXT", "GRAPH.TXT"})
    ASSERT_EQ(mkdir(name, 0755), 0) << name;
  EXPECT_FALSE(WriteSummaryReport(config, downlinks));
  EXPECT_FALSE(WriteGraph(config, downlinks, 'C', false));
  // The combined graph goes to GRAPH.TXT, whose name is taken; GRAPH-D.TXT would be free, so false
  // shows that the combined name was used.
  EXPECT_FALSE(WriteGraph(config, downlinks, 'D', true));
}

// Seconds 0 and -1 are neighbours on either side of the century rule: the two-digit years 70 and
// 69 must become 1970 and 1969. The noon row has 59 seconds, which must be dropped and not rounded
// up to the next minute.
TEST(ReportDateTest, Table) {
  struct Row {
    int32_t seconds;
    const char* want;
  } rows[] = {
      {DateToSeconds(1998, 3, 2, 15, 7, 0), "Monday, March 2 1998 at 3:07pm"},
      {DateToSeconds(2000, 1, 1, 0, 0, 0), "Saturday, January 1 2000 at 12:00am"},      // midnight
      {DateToSeconds(1999, 12, 31, 12, 0, 59), "Friday, December 31 1999 at 12:00pm"},  // noon
      {DateToSeconds(2000, 2, 29, 11, 59, 0), "Tuesday, February 29 2000 at 11:59am"},
      {DateToSeconds(1990, 6, 15, 13, 5, 0), "Friday, June 15 1990 at 1:05pm"},
      {DateToSeconds(2037, 12, 31, 23, 59, 59), "Thursday, December 31 2037 at 11:59pm"},
      // The century follows from the seconds, also outside 1990..2089.
      {0, "Thursday, January 1 1970 at 12:00am"},
      {DateToSeconds(1989, 12, 31, 23, 0, 0), "Sunday, December 31 1989 at 11:00pm"},
      {INT32_MAX, "Tuesday, January 19 2038 at 3:14am"},
      {-1, "Wednesday, December 31 1969 at 11:59pm"},
  };
  for (const Row& r : rows) EXPECT_EQ(ReportDate(r.seconds), r.want) << r.seconds;
}

// The last row prints nothing at width 0 but still sends INT64_MIN through the digit code, where a
// plain signed negation would overflow.
TEST(ReportNumberTest, Table) {
  struct Row {
    int64_t value;
    int width;
    const char* want;
  } rows[] = {
      {0, 12, "           0"},
      {999, 5, "  999"},
      {1000, 6, " 1,000"},
      {1234567, 12, "   1,234,567"},
      {-1234567, 12, "  -1,234,567"},                  // the sign stays in front
      {1000000000, 12, "1,000,000,00"},                // too wide: cut to the field
      {int64_t{INT32_MAX} * 2, 14, " 4,294,967,294"},  // sums beyond 32 bits stay whole
      {INT64_MIN, 0, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(ReportNumber(r.value, r.width), r.want) << r.value;
}

}  // namespace
}  // namespace zk

/*
 * Turns the traffic counters of the configuration and the downlink table into two kinds of text
 * report: a table of counts and KBytes, and bar graphs chosen by letter. Both start from the same
 * list of rows, the four categories followed by the downlinks, build their lines in memory and
 * hand them to one writer, which also closes the file. The output file is opened before anything
 * is printed or computed, so a failed open gives false with no "Creating" line on the screen. The
 * counters are only read here.
 */
#include "util/traffic_reports.h"

#include <algorithm>
#include <vector>

#include "common/dates.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

// WriteGraph finds an entry by letter - 'A', so the rows must stay in letter order without gaps.
// Each pair of rows differs only in by_size: 'C' and 'D' both sum mail in and mail out, 'C' as
// message counts and 'D' as KBytes.
const std::array<GraphDefinition, kGraphCount> kGraphs = {{
    // letter, title, mail, news, received, sent, by_size
    {'A', "Total traffic statistics for each system", true, true, true, true, false},
    {'B', "Total traffic statistics for each system", true, true, true, true, true},
    {'C', "Total mail statistics for each system", true, false, true, true, false},
    {'D', "Total mail statistics for each system", true, false, true, true, true},
    {'E', "Total news statistics for each system", false, true, true, true, false},
    {'F', "Total news statistics for each system", false, true, true, true, true},
    {'G', "Statistics for all traffic from each system", true, true, true, false, false},
    {'H', "Statistics for all traffic from each system", true, true, true, false, true},
    {'I', "Statistics for all traffic to each system", true, true, false, true, false},
    {'J', "Statistics for all traffic to each system", true, true, false, true, true},
    {'K', "Statistics for mail traffic from each system", true, false, true, false, false},
    {'L', "Statistics for mail traffic from each system", true, false, true, false, true},
    {'M', "Statistics for mail traffic to each system", true, false, false, true, false},
    {'N', "Statistics for mail traffic to each system", true, false, false, true, true},
    {'O', "Statistics for news traffic from each system", false, true, true, false, false},
    {'P', "Statistics for news traffic from each system", false, true, true, false, true},
    {'Q', "Statistics for news traffic to each system", false, true, false, true, false},
    {'R', "Statistics for news traffic to each system", false, true, false, true, true},
}};

namespace {

// Code page 437 bytes, one column each: a single line, a double line and a lower half block.
constexpr char kThinRule = '\xC4';
constexpr char kDoubleRule = '\xCD';
constexpr char kBarBlock = '\xDC';
constexpr int kBarWidth = 40;
constexpr int32_t kSecondsPerDay = 86400;

// The main categories in the order of GatewayConfig::main_traffic.
constexpr std::array<std::string_view, kTrafficCategories> kCategoryNames = {"local", "host",
                                                                             "remote", "bounce"};

// Holds a copy of the counters under the name to print, so that categories and downlinks go
// through the same code.
struct ReportRow {
  std::string name;
  TrafficBlock traffic;
};

// The four categories, then every downlink in file order.
std::vector<ReportRow> ReportRows(const GatewayConfig& config, const DownlinkTable& downlinks) {
  std::vector<ReportRow> rows;
  // traffic() numbers the categories from 1, the name array from 0.
  for (int c = 1; c <= kTrafficCategories; ++c)
    rows.push_back({std::string(kCategoryNames[c - 1]), config.traffic(c)});
  for (int i = 1; i <= downlinks.count; ++i)
    rows.push_back({downlinks[i].name(), downlinks[i].traffic});
  return rows;
}

// Sets a comma before a digit when the count of digits from it to the end is a multiple of three.
// For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567; the i > 0 test keeps
// 999 from starting with a comma.
std::string GroupDigits(int64_t value) {
  bool negative = value < 0;
  // Through unsigned so that the most negative value has a magnitude.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

// The remainder is dropped for each counter by itself: 15 units give 1 and 7 give 0, so counters
// of 7 and 1 units add up to 0 KBytes here, not 1.
int64_t KBytes(int32_t units) { return units / 8; }

// "Report created ..." and "Downlink traffic last reset ... (N days ago)".
void AppendDateLines(std::vector<std::string>* lines, const GatewayConfig& config, int32_t now) {
  // Widened before subtracting, because two 32-bit times can lie further apart than 32 bits hold.
  // Only whole days count: a reset twelve hours ago gives 0.
  int64_t days = (int64_t{now} - config.traffic_since) / kSecondsPerDay;
  lines->push_back("Report created " + ReportDate(now));
  lines->push_back("Downlink traffic last reset " + ReportDate(config.traffic_since) + " (" +
                   std::to_string(days) + " days ago)");
}

// One half's or the sum of both halves' figures: count in 12, KBytes in 14,
// received first, then sent.
std::string Figures(int64_t count_in, int64_t kb_in, int64_t count_out, int64_t kb_out) {
  return ReportNumber(count_in, 12) + ReportNumber(kb_in, 14) + ReportNumber(count_out, 12) +
         ReportNumber(kb_out, 14);
}

// Adds three lines for one system, with the name on the first only, and a blank line after them.
void AppendSummaryBlock(std::vector<std::string>* lines, const ReportRow& row) {
  const TrafficHalf& mail = row.traffic.mail;
  const TrafficHalf& news = row.traffic.news;
  const std::string indent(18, ' ');
  // The counts are widened before adding, as two 32-bit counters may overflow together. Sizes are
  // converted before adding, so that the Total line is exactly the sum of the two lines below it:
  // 1000 and 8 units give 125 + 1 = 126.
  lines->push_back(PadText(row.name, 18) + "Total  " +
                   Figures(int64_t{mail.count_in} + news.count_in,
                           KBytes(mail.size_in) + KBytes(news.size_in),
                           int64_t{mail.count_out} + news.count_out,
                           KBytes(mail.size_out) + KBytes(news.size_out)));
  auto half_line = [&](const char* label, const TrafficHalf& half) {
    lines->push_back(
        indent + label +
        Figures(half.count_in, KBytes(half.size_in), half.count_out, KBytes(half.size_out)));
  };
  half_line("Mail   ", mail);
  half_line("News   ", news);
  lines->push_back("");
}

// The parts 23 + 13 + 13 + 11 + 13 and four blanks make 77 columns, the width of a summary line:
// 18 for the name, 7 for the label and 52 for the figures. A changed width in Figures needs a
// change here and in the headings.
std::string SummaryRule() {
  std::string rule;
  for (int width : {23, 13, 13, 11, 13}) {
    if (!rule.empty()) rule += ' ';
    rule.append(static_cast<size_t>(width), kThinRule);
  }
  return rule;
}

// A rule of 79 double lines with a label after the first two.
std::string LabelledRule(std::string_view label) {
  std::string rule(2, kDoubleRule);
  rule += label;
  // The label may have at most 77 characters, since the subtraction is unsigned and would wrap to
  // a huge count. After "[ Main ]" with its 8 characters 69 double lines follow.
  rule.append(79 - rule.size(), kDoubleRule);
  return rule;
}

// The graph's figure for a system: the selected counters summed, sizes in
// KBytes each before adding.
int64_t GraphValue(const GraphDefinition& graph, const TrafficBlock& traffic) {
  int64_t value = 0;
  for (const TrafficHalf* half : {&traffic.mail, &traffic.news}) {
    // The address tells which half this is, and so which flag of the graph decides about it.
    if (half == &traffic.mail ? !graph.mail : !graph.news) continue;
    if (graph.by_size) {
      if (graph.received) value += KBytes(half->size_in);
      if (graph.sent) value += KBytes(half->size_out);
    } else {
      if (graph.received) value += half->count_in;
      if (graph.sent) value += half->count_out;
    }
  }
  return value;
}

// Large totals are scaled down before the per-mille division so that
// (1000 div scale) x value stays within 32 bits.
int64_t TotalScale(int64_t total) {
  // The limits themselves still belong to the smaller scale: a total of 100000 gives 1 and 100001
  // gives 10.
  if (total > 10000000) return 1000;
  if (total > 1000000) return 100;
  if (total > 100000) return 10;
  return 1;
}

// At a total of 10000001 the scale is 1000, so a value of 3333334 gives 1 * 3333334 / 10000 = 333.
// The lower bound of 1 avoids a division by zero when nothing was counted; each share is then 0.
int64_t PerMille(int64_t value, int64_t total) {
  int64_t scale = TotalScale(total);
  return (1000 / scale) * value / std::max<int64_t>(1, total / scale);
}

// The share is in tenths of a percent: 333 becomes " 33.3%". The remainder of a negative share is
// negative too, so its sign is removed and only the whole part shows one: -15 gives " -1.5%".
std::string ShareText(int64_t share) {
  int64_t tenth = share % 10;
  return PadText(std::to_string(share / 10), -3) + "." +
         std::to_string(tenth < 0 ? -tenth : tenth) + "%";
}

// A product of 100000 fills the bar, as 100000 / 2500 is 40. The factor is a whole number, so the
// longest bar can lose a block: share 333 has factor 300, and 99900 / 2500 gives 39. The clamp
// turns a negative share into an empty bar.
std::string BarText(int64_t share, int64_t factor) {
  int64_t length = std::clamp<int64_t>(share * factor / 2500, 0, kBarWidth);
  return PadText(std::string(static_cast<size_t>(length), kBarBlock), kBarWidth);
}

// Works in three passes, each needing the full result of the one before: the values with their
// total, the shares with the largest of them, then the lines. values and shares have the same
// index as rows.
std::vector<std::string> GraphLines(const GraphDefinition& graph, const GatewayConfig& config,
                                    const DownlinkTable& downlinks, int32_t now) {
  std::vector<std::string> lines = {"", UpperCase(graph.title)};
  AppendDateLines(&lines, config, now);
  lines.push_back(LabelledRule("[ Main ]"));

  std::vector<ReportRow> rows = ReportRows(config, downlinks);
  std::vector<int64_t> values;
  int64_t total = 0;
  for (const ReportRow& row : rows) {
    values.push_back(GraphValue(graph, row.traffic));
    total += values.back();
  }
  std::vector<int64_t> shares;
  int64_t largest = 0;
  for (int64_t value : values) {
    shares.push_back(PerMille(value, total));
    largest = std::max(largest, shares.back());
  }
  // The largest share gets a bar of (about) the full width.
  int64_t factor = largest > 0 ? 100000 / largest : 100;

  for (size_t r = 0; r < rows.size(); ++r) {
    // Rows 0 to 3 are the categories, so this is the first downlink. Without downlinks the index
    // is not reached and the heading is left out.
    if (r == kTrafficCategories) {
      lines.push_back("");
      lines.push_back(LabelledRule("[ Downlinks ]"));
    }
    std::string value = GroupDigits(values[r]) + (graph.by_size ? "k" : " msgs");
    // A value longer than its 14 columns is cut at the end: "1,000,000,000 msgs" keeps its number
    // and one blank but loses the unit.
    lines.push_back(" " + PadText(rows[r].name, 16) + BarText(shares[r], factor) +
                    ShareText(shares[r]) + " " + PadText(value, -14));
  }
  lines.push_back("");
  lines.push_back(std::string(79, kDoubleRule));
  return lines;
}

// Writes every line with CR LF; false when a write or the close fails.
bool WriteLines(TextFile& file, const std::vector<std::string>& lines) {
  bool ok = true;
  // The call stands before ok, so that the remaining lines are still written after one has failed.
  for (const std::string& line : lines) ok = file.WriteLine(line) && ok;
  // Close comes first for the same reason: the file is closed even when a write has failed.
  return file.Close() && ok;
}

}  // namespace

std::string ReportDate(int32_t seconds) {
  static constexpr const char* kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
  DateTime dt = SecondsToDate(seconds);
  // Seconds from 0 on reach only 1970..2038, earlier ones 1901..1969, so
  // the two-digit year names its century exactly.
  int year = seconds >= 0 ? (dt.year >= 70 ? 1900 : 2000) + dt.year : 1900 + dt.year;
  // Hours 0 and 12 both print as 12; am or pm is taken from the 24-hour value, so 0 is 12am and 12
  // is 12pm.
  int hour = dt.hour % 12 == 0 ? 12 : dt.hour % 12;
  return std::string(kWeekdays[dt.weekday]) + ", " + MonthName(dt.month) + " " +
         std::to_string(dt.day) + " " + std::to_string(year) + " at " + std::to_string(hour) + ":" +
         NumToText(dt.minute, 2) + (dt.hour < 12 ? "am" : "pm");
}

// The negated width makes PadText align to the right. A number that is too long loses its last
// digits: 1000000000 in 12 columns becomes "1,000,000,00".
std::string ReportNumber(int64_t value, int width) { return PadText(GroupDigits(value), -width); }

bool WriteSummaryReport(const GatewayConfig& config, const DownlinkTable& downlinks) {
  TextFile file;
  if (!OpenText(file, kSummaryFileName, 'W', kWriteDenyWrite)) return false;
  PrintLine("Creating summary report.");

  const std::string source_line =
      "                               Source        Source Destination   Destination";
  std::vector<std::string> lines = {"", "SUMMARY REPORT", ""};
  AppendDateLines(&lines, config, NowSeconds());
  lines.push_back("");
  lines.push_back(source_line);
  lines.push_back("Statistics                      Count        KBytes       Count        KBytes");
  lines.push_back(SummaryRule());
  std::vector<ReportRow> rows = ReportRows(config, downlinks);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r == kTrafficCategories) {
      lines.push_back("");
      lines.push_back(source_line);
      lines.push_back(
          "Downlink                        Count        KBytes       Count        KBytes");
      lines.push_back(SummaryRule());
    }
    AppendSummaryBlock(&lines, rows[r]);
  }
  return WriteLines(file, lines);
}

bool WriteGraph(const GatewayConfig& config, const DownlinkTable& downlinks, char letter,
                bool combine) {
  // 'A' gives index 0 and 'R' 17; the caller must keep to that range, as the index is not checked
  // here.
  const GraphDefinition& graph = kGraphs[static_cast<size_t>(letter - 'A')];
  TextFile file;
  // Mode 'X' adds to the end of the file and 'W' starts it anew, so combined graphs stand in the
  // order of the calls.
  OpenResult opened =
      combine ? OpenText(file, kCombinedGraphFileName, 'X', kWriteDenyWrite)
              : OpenText(file, "GRAPH-" + std::string(1, letter) + ".TXT", 'W', kWriteDenyWrite);
  if (!opened) return false;
  PrintLine("Creating graph " + std::string(1, letter) + ". (" + std::string(graph.title) + " by " +
            (graph.by_size ? "size" : "count") + ")");
  return WriteLines(file, GraphLines(graph, config, downlinks, NowSeconds()));
}

void ListGraphs() {
  PrintLine("");
  for (const GraphDefinition& graph : kGraphs) {
    PrintLine("    " + std::string(1, graph.letter) + ") " + std::string(graph.title) + " " +
              (graph.by_size ? "by size" : "by count"));
  }
}

}  // namespace zk

// Traffic reports of zkutil: the summary report SUMMARY.TXT and the bar
// graphs A to R, written in the current directory from the counters that
// the gateway keeps (four categories in GatewayConfig, one block per
// downlink).  Sizes are stored in 128-byte units; the reports show
// kilobytes, the stored value div 8.  Files are code page 437 text with
// CR LF line ends.
#ifndef ZK_UTIL_TRAFFIC_REPORTS_H_
#define ZK_UTIL_TRAFFIC_REPORTS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"

namespace zk {

inline constexpr std::string_view kSummaryFileName = "SUMMARY.TXT";
// All graphs of a /COMBINE run go into this one file.
inline constexpr std::string_view kCombinedGraphFileName = "GRAPH.TXT";

// Which counters one graph sums for a system, and what it draws.
struct GraphDefinition {
  char letter;
  std::string_view title;
  bool mail;
  bool news;
  bool received;  // the In counters
  bool sent;      // the Out counters
  bool by_size;   // sizes in KBytes; otherwise message counts
};
inline constexpr int kGraphCount = 18;
// Letters A to R in order; the odd letters draw counts, the even sizes.
extern const std::array<GraphDefinition, kGraphCount> kGraphs;

// "Monday, March 2 1998 at 3:07pm": weekday, month, day and four-digit
// year, then the time on the 12-hour clock.
std::string ReportDate(int32_t seconds);

// Report numbers: "," between groups of three digits, a negative value
// keeping its "-", right-aligned in `width` and cut to it when longer.
std::string ReportNumber(int64_t value, int width);

// Writes SUMMARY.TXT (created anew) and says so on the screen.  False when
// the file cannot be created or written.
bool WriteSummaryReport(const GatewayConfig& config, const DownlinkTable& downlinks);

// Writes graph `letter` to "GRAPH-" + letter + ".TXT" (created anew) or,
// with `combine`, appends it to GRAPH.TXT (created when missing), and says
// so on the screen.  False when the file cannot be opened or written.
// REQUIRES: 'A' <= letter <= 'R'.
bool WriteGraph(const GatewayConfig& config, const DownlinkTable& downlinks, char letter,
                bool combine);

// Prints the list of graphs on the screen.
void ListGraphs();

}  // namespace zk

#endif  // ZK_UTIL_TRAFFIC_REPORTS_H_

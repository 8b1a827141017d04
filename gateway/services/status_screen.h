// The gateway's status screen: a scrolling list of the messages handled
// (main area), an activity area with a progress bar (Info) and the running
// counters (Statistics), inside one double frame.  Unattended runs have no
// screen: every routine then only does its logging part.
#ifndef ZK_GATEWAY_SERVICES_STATUS_SCREEN_H_
#define ZK_GATEWAY_SERVICES_STATUS_SCREEN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/screen.h"
#include "common/traffic.h"
#include "common/version.h"
#include "gateway/services/log.h"

namespace zk {

inline constexpr std::string_view kProductName = "Zelkora v" ZK_VERSION;
// PostLine's byte count for "no size given".
inline constexpr uint32_t kNoSize = 0xFFFFFFFF;

// Writes an empty line, the product name and a rule of 79 double lines to
// standard output, as text for a terminal or a log of the run's output.
void ShowBanner();

// The two forms of a traffic line (PostLine): the logged one, "[Post] " +
// text (+ " (Nb)" unless byte_count is kNoSize) (+ " [tag]"), and the one
// shown in the main area (text + " [tag]").  The internal address marker
// ".<ß>" never shows in either.
struct PostLineTexts {
  std::string logged;
  std::string shown;
};
PostLineTexts FormatPostLine(std::string_view text, uint32_t byte_count, std::string_view tag);

class StatusScreen {
 public:
  // `screen` is null for an unattended run.  `totals` are the run's
  // counters shown in the Statistics area; `log` receives PostLine's line.
  // REQUIRES: screen (when given), totals and log outlive this object.
  StatusScreen(Screen* screen, const RunTotals& totals, GatewayLog& log)
      : screen_(screen), totals_(totals), log_(log) {}

  bool drawn() const { return drawn_; }
  // The pause of FinishStatusScreen with /DD; tests replace it.
  void SetSleeper(std::function<void(int milliseconds)> sleeper) { sleep_ = std::move(sleeper); }

  // Hides the cursor, clears the screen in colour 7 and draws the frame.
  void DrawStatusScreen();
  void ShowMain(std::string_view text);
  void ShowInfo(std::string_view text);
  void ShowProgressLine(std::string_view text);
  void ShowProgressBar(int percent);
  void ClearProgressBar();
  void ShowCounters();
  // The traffic line of one delivered message: logged as "[Post] " + text
  // (+ " (N b)" unless byte_count is kNoSize) (+ " [tag]"), shown in the
  // main area with its tag.  Empties `text`; an empty text does nothing.
  void PostLine(std::string* text, uint32_t byte_count, std::string_view tag);
  // "Completed", the optional two-second pause, a cleared screen; the
  // cursor is made visible in every case.
  void FinishStatusScreen(bool pause_at_end);

 private:
  // A scrolling area keeps its own cursor between calls.
  struct Area {
    int x1, y1, x2, y2;
    int column = 1, row = 1;
  };
  void Enter(Area& area);
  void Leave(Area& area);

  Screen* screen_;
  const RunTotals& totals_;
  GatewayLog& log_;
  bool drawn_ = false;
  Area main_{4, 3, 78, 16};
  Area info_{4, 19, 55, 24};
  std::function<void(int)> sleep_;
};

}  // namespace zk

#endif  // ZK_GATEWAY_SERVICES_STATUS_SCREEN_H_

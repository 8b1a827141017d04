// What every message source needs of the run besides its tables: the log,
// the abort check and the status screen; and, for the sources of FTN-side
// mail, the mail router and the carbon-copy distribution.  The sources'
// contexts take these in; SourceHooksOf and FtnMailHooksOf fill them from
// the GatewayRun, tests give their own.
#ifndef ZK_GATEWAY_SOURCES_SOURCE_HOOKS_H_
#define ZK_GATEWAY_SOURCES_SOURCE_HOOKS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "common/downlinks.h"
#include "common/dupe_history.h"
#include "common/traffic.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/news_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/run/gateway_run.h"

namespace zk {

struct SourceHooks {
  std::function<void(char level, std::string_view text)> log;
  std::function<bool()> check_abort;
  // The status screen: the status line (ShowProgressLine), the progress
  // bar (0..100; a negative value clears it) and the activity window
  // (ShowInfo).  Any of them may be empty in tests.
  std::function<void(std::string_view text)> show_progress;
  std::function<void(int percent)> show_progress_bar;
  std::function<void(std::string_view text)> show_info;
  // The gateway's history of gated messages (dupe_history.h), or null:
  // then nothing is taken for a duplicate.  Empty in tests that do not
  // look at duplicates.
  std::function<DupeHistory*()> history;
};

// The run's history, opened at the first call: HISTORY.CFG gives the
// expiry age.
inline DupeHistory* RunDupeHistory(GatewayRun& run) {
  if (!run.dupe_history) {
    run.dupe_history = std::make_shared<DupeHistory>();
    int32_t days = kDefaultExpireDays;
    std::string problem;
    if (!LoadHistorySettings(run.program_dir, &days, &problem)) {
      run.log.Write('!', "[Prep] " + std::string(kHistorySettingsName) + " " + problem +
                             "; messages are remembered " + std::to_string(days) + " days");
    }
    DupeHistory& h = *run.dupe_history;
    if (!h.Open(run.program_dir, NowSeconds(), days * 86400)) {
      run.log.Write('!', "[Prep] Cannot use the history " + h.path() +
                             ", duplicates are known only within this run");
    } else {
      if (h.torn()) run.log.Write('-', "[Prep] History " + h.path() + ": torn last entry ignored");
      if (h.dropped() > 0)
        run.log.Write('^', "[Prep] History: " + std::to_string(h.dropped()) + " old entries dropped");
    }
  }
  return run.dupe_history.get();
}

// The history of a source's hooks, or null.
inline DupeHistory* HistoryOf(const SourceHooks& hooks) {
  return hooks.history ? hooks.history() : nullptr;
}

inline void SourceHooksOf(GatewayRun& run, SourceHooks* hooks) {
  hooks->log = [&run](char level, std::string_view text) { run.log.Write(level, text); };
  hooks->check_abort = [&run] { return run.CheckAbortKey(); };
  hooks->show_progress = [&run](std::string_view text) { run.status.ShowProgressLine(text); };
  hooks->show_progress_bar = [&run](int percent) {
    if (percent < 0)
      run.status.ClearProgressBar();
    else
      run.status.ShowProgressBar(percent);
  };
  hooks->show_info = [&run](std::string_view text) { run.status.ShowInfo(text); };
  hooks->history = [&run] { return RunDupeHistory(run); };
}

struct FtnMailHooks {
  // RouteMail with origin 1, no keep, lists checked, no list.
  std::function<bool(GatewayMessage&)> route;
  // DistributeMail with part 1, the carbon-copy mode, origin 1; the
  // recipients it could not finish go to the vector.
  std::function<bool(GatewayMessage&, std::vector<std::string>* undelivered)> distribute;
};

inline void FtnMailHooksOf(GatewayRun& run, FtnMailHooks* hooks) {
  hooks->route = [&run](GatewayMessage& m) {
    return RouteMail(run, m, kOriginFtn, false, true, 0);
  };
  hooks->distribute = [&run](GatewayMessage& m, std::vector<std::string>* undelivered) {
    return DistributeMail(run, m, 1, "", kRecipientCc, kOriginFtn, undelivered);
  };
}

// RouteArticle for articles from the FTN side (packets, local JAM bases):
// the Internet header lines are built with the organization given, and the
// mailing-list gateway is checked.  One router view serves every article.
inline std::function<bool(GatewayMessage&, std::string_view group, int group_number, int position,
                          CrosspostTable& crosspost, std::string_view site,
                          std::string_view organization, ArticleDestinations* done)>
FtnArticleRouterOf(GatewayRun& run) {
  auto news = std::make_shared<NewsRouteContext>(NewsRouteContextOf(run));
  return [news](GatewayMessage& m, std::string_view group, int number, int position,
                CrosspostTable& crosspost, std::string_view site, std::string_view organization,
                ArticleDestinations* done) {
    return RouteArticle(*news, m, group, number, position, crosspost, site, true, organization,
                        true, done);
  };
}

// Counts one inbound news item for the site it came from (AddTraffic),
// with its header and body sizes.
inline std::function<void(std::string_view site, int32_t header_length, int32_t body_length)>
InboundNewsCounterOf(GatewayRun& run) {
  return [&run](std::string_view site, int32_t header_length, int32_t body_length) {
    AddTraffic(run.config.get(), run.downlinks.get(), &run.totals, kTrafficIn, kTrafficNews,
               SiteCodeForName(*run.config, *run.downlinks, site), 1, header_length, body_length);
  };
}

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_SOURCE_HOOKS_H_

// What every message source needs of the run besides its tables: the log,
// the abort check and the status screen; and, for the sources of FTN-side
// mail, the mail router and the carbon-copy distribution.  The sources'
// contexts take these in; the run fills them (run_contexts.h), tests give
// their own.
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
#include "common/jam_base.h"
#include "common/traffic.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/news_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/writers/run_services.h"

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
  // Writes what the history holds back, if it was opened; may be empty.
  std::function<void()> flush_history;
  // The run's pool of open JAM bases (the writer's), or null: nothing to
  // release then.
  JamBasePool* jam_pool = nullptr;
};

// Writes the ids the history holds back: at the end of each input, so
// that a kill forgets at most the ids of the input in hand.
inline void FlushHistory(const SourceHooks& hooks) {
  if (hooks.flush_history) hooks.flush_history();
}

// Closes the writer's pooled JAM bases, their locks given up, and writes
// the history's held-back ids: before a scan locks bases of its own and
// at the end of each inbound file.
inline void ReleaseJamPool(const SourceHooks& hooks) {
  FlushHistory(hooks);
  if (hooks.jam_pool != nullptr) hooks.jam_pool->Release();
}

// Points the hooks' calls on the run at `services` (the history aside).
// REQUIRES: services outlives the hooks.
inline void ConnectRunServices(RunServices& services, SourceHooks* hooks) {
  hooks->log = [&services](char level, std::string_view text) { services.Log(level, text); };
  hooks->check_abort = [&services] { return services.CheckAbort(); };
  hooks->show_progress = [&services](std::string_view text) { services.ShowProgressLine(text); };
  hooks->show_progress_bar = [&services](int percent) { services.ShowProgressBar(percent); };
  hooks->show_info = [&services](std::string_view text) { services.ShowInfo(text); };
}

// The history of a source's hooks, or null.
inline DupeHistory* HistoryOf(const SourceHooks& hooks) {
  return hooks.history ? hooks.history() : nullptr;
}

struct FtnMailHooks {
  // RouteMail from Origin::kFtn, no keep, lists checked, no list.
  std::function<bool(GatewayMessage&)> route;
  // DistributeMail with part 1, the carbon-copy mode, from Origin::kFtn; the
  // recipients it could not finish go to the vector.
  std::function<bool(GatewayMessage&, std::vector<std::string>* undelivered)> distribute;
};

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_SOURCE_HOOKS_H_

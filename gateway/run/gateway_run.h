// The state of one gateway run: switches, the loaded tables, the log, the
// status screen, the output slots and the flags the phases leave for the
// shutdown.  One object lives for the whole run; every phase gets it.
#ifndef ZK_GATEWAY_RUN_GATEWAY_RUN_H_
#define ZK_GATEWAY_RUN_GATEWAY_RUN_H_

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/functions.h"
#include "common/id_map.h"
#include "common/jam_base.h"
#include "common/maillists.h"
#include "common/newsgroups.h"
#include "common/screen.h"
#include "common/traffic.h"
#include "gateway/message/gateway_message.h"
#include "gateway/run/command_line.h"
#include "gateway/services/external_programs.h"
#include "gateway/services/log.h"
#include "gateway/services/status_screen.h"
#include "gateway/writers/destination_output.h"
#include "gateway/writers/run_services.h"

namespace zk {

struct ArticleFailures;
class DupeHistory;

// Marker of a table that was not loaded (its CRC once it is).
inline constexpr uint32_t kNotLoaded = 0xFFFFFFFF;

class GatewayRun : public RunServices {
 public:
  static constexpr int kFirstSlot = -1;
  static constexpr int kLastSlot = kMaxDownlinks;

  // `screen` is null for an unattended run (no drawing, no keys).
  // REQUIRES: screen and backend outlive the run.
  GatewayRun(Screen* screen, ScreenBackend* backend);
  GatewayRun(const GatewayRun&) = delete;
  GatewayRun& operator=(const GatewayRun&) = delete;

  // REQUIRES: kFirstSlot <= slot <= kLastSlot.
  DestinationOutput& output(int slot) { return outputs_[slot - kFirstSlot]; }

  // True when the run is to stop: the abort flag is set, or Esc was
  // answered with Y at the "Abort program? " prompt (five seconds, then
  // the run goes on), or a stop signal arrived.  Other keys are swallowed.
  bool CheckAbortKey();

  // The phase sequence; returns when every phase ran or the run aborted.
  void RunPhases();

  // The screen hand-over around a child program: nothing when unattended.
  ProgramScreen program_screen();

  // RunServices over the log, the status screen and the output slots.
  void Log(char level, std::string_view text) override { log.Write(level, text); }
  void PostLine(std::string* text, uint32_t byte_count, std::string_view tag) override {
    status.PostLine(text, byte_count, tag);
  }
  void ShowCounters() override { status.ShowCounters(); }
  void ShowInfo(std::string_view text) override { status.ShowInfo(text); }
  void ShowProgressLine(std::string_view text) override { status.ShowProgressLine(text); }
  void ShowProgressBar(int percent) override;
  bool CheckAbort() override { return CheckAbortKey(); }
  // On a terminal the program gets the terminal for its run.
  int RunProgram(std::string_view command_line) override;
  int RunArchiver(std::string_view command_line, const ArchiverEntry& entry,
                  const ArchiverLimits& limits) override;
  std::string NewAttachDir() override;
  DestinationOutput& Output(int slot) override { return output(slot); }
  int32_t Now() override;

  bool config_loaded() const { return config_loaded_marker != kNotLoaded; }
  bool downlinks_loaded() const { return downlinks_loaded_marker != kNotLoaded; }

  RunSwitches switches;
  std::string start_dir;
  std::string program_dir;
  bool aborted = false;
  bool newsgroups_changed = false;
  bool mailer_rescan_needed = false;
  uint32_t config_loaded_marker = kNotLoaded;
  uint32_t downlinks_loaded_marker = kNotLoaded;

  // The tables (fixed blocks obtained once per run).
  std::unique_ptr<GatewayConfig> config;
  std::unique_ptr<DownlinkTable> downlinks;
  std::unique_ptr<FunctionTable> functions;
  std::unique_ptr<MailingListTable> lists;
  std::unique_ptr<NewsGroupTable> news;
  // The message in flight, shared by the sources, routers and writers.
  std::unique_ptr<GatewayMessage> message;
  // The news destinations that failed in this run (made by the news
  // router's first view).
  std::shared_ptr<ArticleFailures> article_failures;
  // The messages gated before (HISTORY.ZK), loaded at its first use.
  std::shared_ptr<DupeHistory> dupe_history;
  // The ways back from MSGIDs made for Internet ids (IDMAP.ZK), loaded at
  // its first use.
  std::shared_ptr<IdMap> id_map;
  // The JAM bases the writer keeps open between postings.
  JamBasePool jam_pool;

  RunTotals totals;
  GatewayLog log;
  StatusScreen status;

 private:
  Screen* screen_;
  ScreenBackend* backend_;
  std::array<DestinationOutput, kLastSlot - kFirstSlot + 1> outputs_;
};

// Set by SIGINT, SIGTERM and SIGHUP: the next CheckAbortKey acts as a
// confirmed abort, so the run still shuts down normally.
extern volatile std::sig_atomic_t g_stop_requested;
void InstallStopSignals();

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_GATEWAY_RUN_H_

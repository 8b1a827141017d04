#include "gateway/run/shutdown.h"

#include "common/dates.h"
#include "common/dupe_history.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"
#include "gateway/run/packet_shutdown.h"
#include "gateway/run/run_lock.h"
#include "gateway/sources/delivery_record.h"

namespace zk {

namespace {

// Work files of the function programs, left from the run.
constexpr const char* kRunWorkFiles[] = {"REQUEST.TXT", "REQUEST.HDR", "RESPONSE.TXT",
                                         "RESPONSE.HDR"};

// The shutdown goes on whatever a log write does: a full disk must not
// leave the lock behind.
void Log(GatewayRun& run, char level, const std::string& text) {
  try {
    run.log.Write(level, text);
  } catch (const std::exception&) {
  }
}

void DropRescanSemaphore(GatewayRun& run) {
  const GatewayConfig& c = *run.config;
  const char* name = nullptr;
  if (c.mailer_type == kMailerFrontDoor)
    name = "FDRESCAN.NOW";
  else if (c.mailer_type == kMailerInterMail)
    name = "IMRESCAN.NOW";
  if (name == nullptr) return;
  std::string path = c.semaphore_path.empty() ? name : AddBackslash(c.semaphore_path) + name;
  if (!CreateEmptyFile(path)) Log(run, '!', "[Shut] Cannot create " + path);
}

}  // namespace

std::string RuntimeErrorText(int code, const std::string& location) {
  return " Runtime error " + std::to_string(code) + " @ " + location;
}

ShutdownResult ShutdownHandler(GatewayRun& run, const std::string& runtime_error) {
  ShutdownResult result;
  ChangeDir(run.program_dir);
  Log(run, '&', "[Shut] Closing");

  if (!runtime_error.empty()) {
    AppendLine(kErrorsLogName, ShortDate(NowSeconds()) + runtime_error);
    Log(run, '!', "[Shut]" + runtime_error);
  }

  if (run.newsgroups_changed && run.news) {
    if (SaveNewsTable(*run.news))
      Log(run, '&', "[Shut] Updated newsgroups");
    else
      Log(run, '!', "[Shut] Fatal error updating NEWS.ZK!");
  }

  // The JAM writer's base goes back unlocked, its header written.
  run.jam_pool.Release();
  if (run.dupe_history) run.dupe_history->Flush();
  // Outputs first: the attach messages of the bundles ask for a rescan.
  CloseDestinationOutputs(run);
  BundleFinishedPackets(run);
  // The data files and the lock are named relative to the program
  // directory, whatever directory the closing steps ended in.
  ChangeDir(run.program_dir);

  if (run.config_loaded()) {
    if (run.mailer_rescan_needed) DropRescanSemaphore(run);
    // Written on every run that loaded it: sequence numbers and counters.
    if (!SaveConfig(*run.config)) Log(run, '!', "[Shut] Cannot write CONFIG.ZK");
  }

  if (run.downlinks && run.downlinks->count > 0) {
    try {
      SaveDownlinks(*run.downlinks);
    } catch (const FatalErrorException& e) {
      // Report it, but finish the shutdown: stopping here would leave the
      // lock for an hour and the run's last log lines unwritten.
      result.fatal_message = e.what();
      Log(run, '!', "[Shut] " + result.fatal_message);
    }
  }

  JamCacheCounts cache = run.jam_pool.CacheStatus();
  LogJamCacheStatus(
      run, JamCacheCounters{static_cast<int32_t>(cache.hits), static_cast<int32_t>(cache.misses)});
  RemoveOldZeroByteAttaches(run);

  // The screen says so too; unattended, the log is the only record.
  if (run.aborted) Log(run, '!', "[Shut] Execution aborted.");
  Log(run, '=', "[Shut] Done (" + LogDateTime(NowSeconds()) + ")");
  Log(run, '=', "");

  // A log write that failed on the way was swallowed so the shutdown could
  // go on; it still ends the run as a run-time error.
  if (runtime_error.empty() && run.log.write_failed()) {
    result.runtime_error = RuntimeErrorText(kDiskWriteError, "WriteLog");
    AppendLine(kErrorsLogName, ShortDate(NowSeconds()) + result.runtime_error);
  }

  RemoveOrphanedRecords("");
  for (const char* name : kRunWorkFiles) {
    if (FileExists(name)) DeleteFile(name);
  }
  ReleaseRunLock();
  run.log.Close();
  run.status.FinishStatusScreen(run.switches.pause_at_end);
  return result;
}

}  // namespace zk

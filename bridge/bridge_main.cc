/*
 * Runs the push, rmail and rnews commands of the bridge. RunBridge checks the command word,
 * changes to the gateway's directory, loads the configuration and downlinks, and passes them to
 * Push or Receive. Push holds the run lock while PushJobs works through the spool. Receive takes
 * no lock itself; it identifies the sending site, checks the recipients and has WriteInboundJobs
 * turn the input into spool files. Both write to the same BridgeLog, and the code they return
 * becomes the result of RunBridge once the starting directory is restored.
 */
#include "bridge/bridge_main.h"

#include <cstdio>
#include <exception>

#include "bridge/bridge_push.h"
#include "bridge/bridge_settings.h"
#include "bridge/bridge_sites.h"
#include "bridge/inbound_jobs.h"
#include "common/config.h"
#include "common/downlinks.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/run/run_driver.h"
#include "gateway/run/run_lock.h"
#include "gateway/writers/uucp_jobs.h"
#include "platform/file_system.h"

namespace zk {

namespace {

constexpr char kUsage[] =
    "usage: zkuucp push\n"
    "       zkuucp rmail [--site SITE] ADDRESS...\n"
    "       zkuucp rnews [--site SITE]\n";

// Lines in the gateway's log, at the levels its configuration writes.
class BridgeLog {
 public:
  explicit BridgeLog(const GatewayConfig& config)
      : path_(config.log_file_name), marks_(config.log_marks) {}
  void Write(char level, std::string_view text) {
    // A blank log name turns logging off, and a level missing from the marks is dropped silently:
    // with marks "!*" a '-' line is not written.
    if (Trim(path_).empty() || marks_.find(level) == std::string::npos) return;
    AppendLine(path_, std::string(1, level) + " " + std::string(text));
  }

 private:
  std::string path_;
  std::string marks_;
};

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int Push(const GatewayConfig& config, const DownlinkTable& downlinks, BridgeLog& log) {
  // Returns without releasing, because the lock belongs to the other run.
  if (!AcquireRunLock()) {
    std::puts(kLockHeldMessage);
    return kExitLocked;
  }
  int code = kExitOk;
  // Exceptions are caught here and not left to RunBridge, so that the lock is released on every
  // path after it was taken.
  try {
    BridgeSettings settings;
    std::string error;
    if (!settings.Load(&error)) {
      log.Write('!', "[Uucp] " + error);
      std::puts(error.c_str());
      code = kExitFatal;
    } else {
      PushContext context;
      context.config = &config;
      context.downlinks = &downlinks;
      context.settings = &settings;
      context.log = [&log](char level, std::string_view text) { log.Write(level, text); };
      PushTotals totals = PushJobs(context);
      // Jobs that were kept or left alone show up only in this line; the exit code stays kExitOk
      // for them.
      log.Write('-', "[Uucp] Push done: " + std::to_string(totals.handed_over) + " handed over, " +
                         std::to_string(totals.failed) + " kept, " +
                         std::to_string(totals.skipped) + " left alone");
    }
  } catch (const std::exception& e) {
    std::puts(e.what());
    code = kExitFatal;
  }
  ReleaseRunLock();
  return code;
}

int Receive(const GatewayConfig& config, const DownlinkTable& downlinks, BridgeLog& log, bool news,
            const std::vector<std::string>& args, int input_fd) {
  std::string site_name;
  // args[0] is the command. For "rmail --site host a@b" the site is args[2] and the recipients
  // start at index 3; without the option they start at 1.
  size_t first = 1;
  if (args.size() > 2 && args[1] == "--site") {
    site_name = args[2];
    first = 3;
  } else {
    site_name = platform::GetEnv("UU_MACHINE");
  }
  std::vector<std::string> recipients(args.begin() + static_cast<long>(first), args.end());
  // True for rnews with recipients and for rmail without any; both are usage errors.
  if (news != recipients.empty()) return Usage();
  std::string site = FindBridgeSite(config, downlinks, site_name);
  std::string what = news ? "News" : "Mail";
  if (site.empty()) {
    // The name comes from the caller, so it is shown only if it has the form of a UUCP name. Other
    // text does not get into the log.
    std::string shown = IsUucpName(site_name) ? site_name : "(unusable name)";
    log.Write('!', "[Uucp] " + what + " from unknown site " + shown + " refused");
    std::fprintf(stderr, "zkuucp: unknown site %s\n", shown.c_str());
    return kExitFatal;
  }
  InboundJobRequest request;
  request.spool_dir = SiteSpoolDir(config, site);
  request.site = site;
  request.own_site = config.uucp_site_name;
  request.news = news;
  request.recipients = recipients;
  // All recipients are checked before any input is turned into a job, so one unusable address
  // refuses the whole message and leaves nothing half written.
  for (const std::string& r : recipients) {
    if (!IsJobRecipient(r) || r.size() > kMaxJobRecipients) {
      log.Write('!', "[Uucp] Mail from " + site + " refused: unusable recipient");
      std::fputs("zkuucp: unusable recipient\n", stderr);
      return kExitFatal;
    }
  }
  std::string error;
  if (!WriteInboundJobs(request, input_fd, &error)) {
    log.Write('!', "[Uucp] " + what + " from " + site + " not taken: " + error);
    std::fprintf(stderr, "zkuucp: %s\n", error.c_str());
    return kBridgeTempFail;
  }
  log.Write('*', "[Uucp] " + what + " from " + site +
                     (news ? std::string()
                           : " for " + std::to_string(recipients.size()) + " recipient(s)") +
                     " placed in " + request.spool_dir);
  return kExitOk;
}

}  // namespace

int RunBridge(const std::vector<std::string>& args, int input_fd) {
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command != "push" && command != "rmail" && command != "rnews") return Usage();
  if (command == "push" && args.size() != 1) return Usage();

  std::string start_dir = CurrentDir();
  ChangeDir(GatewayDir());
  // Starts as a failure, so the branch for an unreadable configuration needs no assignment of its
  // own.
  int code = kExitFatal;
  try {
    GatewayConfig config;
    if (!LoadConfig(&config, false)) {
      std::puts("Cannot open CONFIG.ZK");
    } else {
      DownlinkTable downlinks;
      LoadDownlinks(&downlinks);
      BridgeLog log(config);
      code = command == "push"
                 ? Push(config, downlinks, log)
                 : Receive(config, downlinks, log, command == "rnews", args, input_fd);
    }
  } catch (const std::exception& e) {
    std::puts(e.what());
    code = kExitFatal;
  }
  ChangeDir(start_dir);
  return code;
}

}  // namespace zk

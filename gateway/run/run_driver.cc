#include "gateway/run/run_driver.h"

#include <unistd.h>

#include <memory>
#include <new>

#include "common/fatal.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/screen_headless.h"
#include "common/screen_terminal.h"
#include "common/text.h"
#include "gateway/message/charset_settings.h"
#include "gateway/run/data_file_check.h"
#include "gateway/run/directory_check.h"
#include "gateway/run/gateway_run.h"
#include "gateway/run/run_lock.h"
#include "gateway/run/shutdown.h"

namespace zk {

namespace {

// Run-time error codes for failures that carry none of their own.
constexpr int kOutOfMemoryError = 203;
constexpr int kUnhandledError = 217;

// A location text safe for a log line: printable, short.
std::string LocationText(const char* what) {
  std::string s;
  for (const char* p = what; *p != '\0' && s.size() < 60; ++p)
    s.push_back(static_cast<unsigned char>(*p) < 32 ? '?' : *p);
  return s.empty() ? "unknown" : s;
}

// Start-up steps after the lock is owned, then the phases.  Everything
// that goes wrong here ends as an exception that the caller turns into
// the shutdown.
void StartAndRun(GatewayRun& run, const RunLockStatus& lock) {
  run.config = std::make_unique<GatewayConfig>();
  run.downlinks = std::make_unique<DownlinkTable>();
  run.functions = std::make_unique<FunctionTable>();
  run.lists = std::make_unique<MailingListTable>();
  run.news = std::make_unique<NewsGroupTable>();
  run.message = std::make_unique<GatewayMessage>();

  run.jam_pool.ResetCacheCounters();
  // Before anything is loaded, and so before the shutdown can write a
  // damaged file back; the log is not open yet.
  std::vector<std::string> damaged = CheckDataFileSizes(run.program_dir);
  for (const std::string& text : damaged) PrintLine(text);
  LoadConfig(run.config.get(), /*must_exist=*/true);
  run.config_loaded_marker = run.config->loaded_crc;
  run.log.SetMarks(run.config->log_marks);
  if (!run.log.Open(run.config->log_file_name)) FatalError(kLogOpenError);
  for (const std::string& text : damaged) run.log.Write('!', "[Prep] " + text);
  if (!lock.taken_over.empty()) {
    run.log.Write('!', "[Prep] Stale " + std::string(kLockFileName) + " taken over (" +
                           lock.taken_over + ")");
  }

  LoadDownlinks(run.downlinks.get());
  run.downlinks_loaded_marker = run.downlinks->loaded_crc;
  LoadFunctions(run.functions.get());
  LoadMailingLists(run.lists.get());
  if (LoadNewsTable(run.news.get()) == NewsTableStatus::kCorrupted) {
    run.log.Write('!', std::string(kNewsCorruptedMessage));
    run.switches.news = false;
  }

  for (const std::string& problem : CheckConfiguredDirectories(*run.config, run.news.get()))
    run.log.Write('!', "[Prep] " + problem);
  // A setting that was skipped would only show as text in the wrong charset.
  std::string charset_problems = CurrentCharsetProblems();
  for (size_t start = 0, end; (end = charset_problems.find('\n', start)) != std::string::npos;
       start = end + 1)
    run.log.Write('!', "[Prep] " + charset_problems.substr(start, end - start));

  run.status.DrawStatusScreen();
  run.status.ShowCounters();
  run.RunPhases();
}

}  // namespace

int RunGateway(const std::vector<std::string>& args) {
  std::string start_dir = CurrentDir();
  std::string program_dir = GatewayDir();
  if (!ChangeDir(program_dir)) {
    PrintLine("Cannot change to the gateway directory " + program_dir);
    return kExitFatal;
  }

  RunSwitches switches;
  if (!ParseCommandLine(args, &switches)) {
    ShowBanner();
    PrintLine("");
    for (const std::string& line : UsageLines()) PrintLine(line);
    ChangeDir(start_dir);
    return kExitUsage;
  }
  if (switches.kill_lock) DeleteFile(kLockFileName);

  // Before the lock: a stop signal during start-up is then noticed at the
  // first abort check instead of killing a run that owns the lock.
  InstallStopSignals();
  RunLockStatus lock;
  if (!AcquireRunLock(&lock)) {
    ShowBanner();
    if (!lock.held) {
      // Not another run: a directory the user may not write, say.
      PrintLine(lock.error);
      ChangeDir(start_dir);
      return kExitFatal;
    }
    PrintLine(kLockHeldMessage);
    ChangeDir(start_dir);
    return kExitLocked;
  }

  // Draw and read keys only on a terminal; unattended runs keep a screen
  // memory that nobody shows.
  std::unique_ptr<ScreenBackend> backend;
  if (isatty(STDOUT_FILENO) && isatty(STDIN_FILENO)) {
    std::string error;
    backend = TerminalBackend::Open(kScreenColumns, kScreenRows, &error);
  }
  bool attended = backend != nullptr;
  if (!attended) backend = std::make_unique<HeadlessBackend>();
  auto screen = std::make_unique<Screen>(*backend);

  int exit_code = kExitOk;
  std::string fatal_message;
  std::string runtime_error;
  {
    GatewayRun run(attended ? screen.get() : nullptr, backend.get());
    run.switches = switches;
    run.start_dir = start_dir;
    run.program_dir = program_dir;
    try {
      StartAndRun(run, lock);
    } catch (const FatalErrorException& e) {
      fatal_message = e.what();
      exit_code = e.exit_code();
    } catch (const RuntimeError& e) {
      runtime_error = RuntimeErrorText(e.code(), e.where());
      exit_code = kExitFatal;
    } catch (const std::bad_alloc&) {
      runtime_error = RuntimeErrorText(kOutOfMemoryError, "heap");
      exit_code = kExitFatal;
    } catch (const std::exception& e) {
      runtime_error = RuntimeErrorText(kUnhandledError, LocationText(e.what()));
      exit_code = kExitFatal;
    } catch (...) {
      runtime_error = RuntimeErrorText(kUnhandledError, "unknown");
      exit_code = kExitFatal;
    }

    ShutdownResult end = ShutdownHandler(run, runtime_error);
    if (!end.fatal_message.empty()) {
      if (fatal_message.empty()) fatal_message = end.fatal_message;
      exit_code = kExitFatal;
    }
    if (!end.runtime_error.empty()) exit_code = kExitFatal;
    // The terminal goes back to normal before anything is printed.
    screen.reset();
    backend.reset();
    if (fatal_message == kLogOpenError) ShowBanner();
    if (!fatal_message.empty()) PrintLine(fatal_message);
    if (run.aborted) {
      ShowBanner();
      PrintLine("Execution aborted.");
    }
  }
  ChangeDir(start_dir);
  return exit_code;
}

}  // namespace zk

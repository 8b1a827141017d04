#include "gateway/run/gateway_run.h"

#include <signal.h>

#include "common/dates.h"
#include "common/text.h"
#include "gateway/run/run_contexts.h"
#include "gateway/services/attach_files.h"

namespace zk {

volatile std::sig_atomic_t g_stop_requested = 0;

namespace {

constexpr int kAbortPromptMs = 5000;
constexpr int kAbortSlot = 1;

void OnStopSignal(int) { g_stop_requested = 1; }

}  // namespace

void InstallStopSignals() {
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a wait for a key or a child ends early, and the run
  // reaches its next abort check without delay.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  // A reader that goes away (a pipe to a program) is an error to report,
  // not a reason to die without shutting down.
  signal(SIGPIPE, SIG_IGN);
}

GatewayRun::GatewayRun(Screen* screen, ScreenBackend* backend)
    : status(screen, totals, log), screen_(screen), backend_(backend) {}

ProgramScreen GatewayRun::program_screen() {
  ProgramScreen ps;
  if (screen_ == nullptr) return ps;
  ps.screen = screen_;
  ScreenBackend* backend = backend_;
  ps.release_terminal = [backend] { backend->Suspend(); };
  ps.retake_terminal = [backend] { backend->Resume(); };
  return ps;
}

void GatewayRun::ShowProgressBar(int percent) {
  if (percent < 0)
    status.ClearProgressBar();
  else
    status.ShowProgressBar(percent);
}

int GatewayRun::RunProgram(std::string_view command_line) {
  return zk::RunProgram(command_line, program_screen());
}

int GatewayRun::RunArchiver(std::string_view command_line, const ArchiverEntry& entry,
                            const ArchiverLimits& limits) {
  return zk::RunArchiver(command_line, entry, program_screen(), log, limits);
}

std::string GatewayRun::NewAttachDir() { return zk::NewAttachDir(*config, NowSeconds()); }

int32_t GatewayRun::Now() { return NowSeconds(); }

bool GatewayRun::CheckAbortKey() {
  if (aborted) return true;
  if (g_stop_requested) {
    aborted = true;
    return true;
  }
  if (screen_ == nullptr || !screen_->KeyPressed()) return false;
  if (screen_->ReadKeyCode() != kKeyEsc) return false;

  screen_->SaveScreen(kAbortSlot);
  screen_->MessageBox1("Abort program? ", false);
  bool answered = screen_->KeyPressed() || backend_->WaitForKey(kAbortPromptMs);
  if (answered && UpperChar(static_cast<char>(KeyChar(screen_->ReadKeyCode()))) == 'Y') {
    aborted = true;
  }
  if (g_stop_requested) aborted = true;
  screen_->RestoreScreen(kAbortSlot);
  return aborted;
}

void GatewayRun::RunPhases() {
  // The message sources and robots fill these steps as they are built.
  // Every step after the first runs only while the run is not aborted.
  if (switches.netmail) status.ShowInfo("Scanning netmail directory");
  // Runs in any case: with /NONET it only keeps the ARCmail bookkeeping.
  ScanNetmail(*this);

  if (CheckAbortKey()) return;
  if (switches.news) ScanPackets(*this);

  if (CheckAbortKey()) return;
  if (switches.toss) {
    status.ShowInfo("Scanning host uucp spool");
    TossUucpSpool(*this, config->uucp_host_name);
  }

  if (CheckAbortKey()) return;
  if (switches.scan) {
    status.ShowInfo("Scanning directories for new mail");
    // The gateway's own link, then the downlinks in table order: UUCP
    // links have their spools tossed, JAM links their bases scanned for
    // mail.
    auto scan_link = [this](const LinkIdentity& link) {
      if (link.link_format == kFormatUucp) TossUucpSpool(*this, link.link_address);
      if (link.link_format == kFormatJam)
        ScanJamArea(*this, link.link_address, link.domains[0], "", 0);
    };
    scan_link(config->identity);
    for (int i = 1; i <= downlinks->count; ++i) scan_link((*downlinks)[i].identity);
  }

  if (CheckAbortKey()) return;
  if (switches.news && switches.jam) ScanJamNewsAreas(*this);

  if (CheckAbortKey()) return;
  // Newsgroup robot, then listserv.
  RunNewsfix(*this);
  RunListserv(*this);

  if (CheckAbortKey()) return;
  RunDelayApplications(*this);
}

}  // namespace zk

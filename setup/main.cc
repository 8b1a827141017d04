// zksetup: the full-screen editor of the gateway's data files, in the
// gateway directory (ZELKORA_DIR, else the directory that holds the
// program file).
#include <cstdio>
#include <memory>
#include <string>

#include "common/fatal.h"
#include "common/files.h"
#include "common/screen.h"
#include "common/screen_terminal.h"
#include "common/text.h"
#include "setup/help_viewer.h"
#include "setup/interrupt_backend.h"
#include "setup/setup_program.h"

int main(int argc, char** argv) {
  using namespace zk;
  if (argc > 1) {
    // Asked for, the usage goes to standard output and is no error.
    bool help = argc == 2 && std::string(argv[1]) == "--help";
    std::fprintf(help ? stdout : stderr,
                 "usage: %s\n(zksetup takes no arguments; it edits the data files in "
                 "the directory named by ZELKORA_DIR, else in the directory that holds "
                 "the program file)\n",
                 argv[0]);
    return help ? kExitOk : kExitUsage;
  }
  InstallInterruptHandlers();
  std::string error;
  std::unique_ptr<TerminalBackend> terminal = TerminalBackend::Open(80, 25, &error);
  if (!terminal) {
    std::fprintf(stderr, "zksetup needs a terminal of at least 80 x 25 characters: %s\n",
                 error.c_str());
    return kExitUsage;
  }
  int code = kExitOk;
  std::string message;
  try {
    InterruptBackend backend(*terminal);
    Screen screen(backend);
    code = RunSetup(screen, GatewayDir(), HelpFilePath());
  } catch (const SetupInterrupted& i) {
    message = "zksetup: interrupted by signal " + std::to_string(i.signal_number) +
              ", nothing was saved.";
  } catch (const FatalErrorException& e) {
    message = e.what();
    code = e.exit_code();
  } catch (const std::exception& e) {
    message = std::string("zksetup: ") + e.what();
    code = kExitFatal;
  }
  // The terminal goes back to its normal state before anything is written.
  terminal.reset();
  if (!message.empty()) PrintLine(message);
  return code;
}

// zk: the gateway.  One pass over every message source, then shutdown.
#include <cstdio>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/text.h"
#include "gateway/run/command_line.h"
#include "gateway/run/run_driver.h"
#include "gateway/services/status_screen.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (zk::WantsHelp(args)) {
    zk::ShowBanner();
    zk::PrintLine("");
    for (const std::string& line : zk::UsageLines()) zk::PrintLine(line);
    return zk::kExitOk;
  }
  // Named before the usage text that the run shows for them.
  for (const std::string& arg : zk::UnknownSwitches(args))
    std::fprintf(stderr, "Unknown switch %s\n", arg.c_str());
  return zk::RunGateway(args);
}

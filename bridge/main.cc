// zkuucp: the bridge between the gateway's UUCP spool and Taylor UUCP, the
// local MTA and the news server.
#include <unistd.h>

#include <string>
#include <vector>

#include "bridge/bridge_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Linked or copied as "rmail" or "rnews" into a transport's command
  // directory, the program is that command.
  std::string name = argc > 0 ? argv[0] : "";
  name = name.substr(name.rfind('/') + 1);
  if (name == "rmail" || name == "rnews") args.insert(args.begin(), name);
  return zk::RunBridge(args, STDIN_FILENO);
}

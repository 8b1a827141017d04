#include "util/utility.h"

#include <cstdio>
#include <memory>

#include "common/config.h"
#include "common/dates.h"
#include "common/downlinks.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace {

struct UtilityState {
  GatewayConfig config;
  DownlinkTable downlinks;
  bool config_changed = false;
  bool downlinks_changed = false;
};

void ResetMain(UtilityState& s) {
  for (TrafficBlock& block : s.config.main_traffic) block = TrafficBlock{};
  s.config_changed = true;
}

void ResetDownlinks(UtilityState& s) {
  for (int i = 1; i <= s.downlinks.count; ++i) s.downlinks[i].traffic = TrafficBlock{};
  s.config.traffic_since = NowSeconds();
  s.config_changed = true;
  s.downlinks_changed = true;
}

// Carries out one parameter; false when it is not one zkutil knows.
bool RunParameter(UtilityState& s, const std::string& param) {
  if (param.empty() || (param[0] != '/' && param[0] != '-')) return false;
  std::string p = UpperCase(param.substr(1));
  if (p == "RESET") {
    PrintLine("Reset traffic statistics.");
    ResetMain(s);
    ResetDownlinks(s);
  } else if (p == "RESETMAIN") {
    PrintLine("Reset main traffic statistics.");
    ResetMain(s);
  } else if (p == "RESETDOWNLINKS") {
    PrintLine("Reset downlink traffic statistics.");
    ResetDownlinks(s);
  } else {
    return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& UtilityUsageLines() {
  static const std::vector<std::string> lines = {
      "",
      "  Traffic utilities",
      "",
      "    /RESET             - Resets main and downlink traffic statistics",
      "    /RESETMAIN         - Resets main traffic statistics",
      "    /RESETDOWNLINKS    - Resets downlink traffic statistics",
      "",
      "    /SUMMARY           - Creates an overall summary traffic report",
      "    /GRAPH             - Creates all graphs",
      "    /GRAPH:nnn         - Creates specified graphs (for example \"/GRAPH:AER\")",
      "    /GRAPH:?           - Displays a list of available graphs",
      "    /COMBINE           - Combines all the selected graphs into one file",
      "",
      "  System utilities",
      "",
      "    /CLEAN             - Deletes unused file attach directories",
      "    /PACK              - Deletes inactive newsgroups and packs the index",
      "    /IMPORT            - Imports an AREAS.BBS as new newsgroups",
      "    /IMPORT:n          - Same as above but imports as group n instead of \"A\"",
  };
  return lines;
}

int RunUtility(const std::vector<std::string>& args) {
  Banner("Zelkora 1.02 Utilities");
  std::string start_dir = CurrentDir();
  ChangeDir(ProgramDir());
  int exit_code = kExitOk;
  try {
    auto s = std::make_unique<UtilityState>();
    LoadConfig(&s->config, /*must_exist=*/true);
    LoadDownlinks(&s->downlinks);
    bool unknown = false;
    for (const std::string& arg : args) {
      if (!RunParameter(*s, arg)) unknown = true;
    }
    // The other parameters of the line are still carried out.
    if (unknown || args.empty()) {
      for (const std::string& line : UtilityUsageLines()) PrintLine(line);
    }
    if (unknown) exit_code = kExitUsage;
    if (s->downlinks_changed) SaveDownlinks(s->downlinks);
    // A configuration that cannot be written is left as it is.
    if (s->config_changed) SaveConfig(s->config);
  } catch (const FatalErrorException& e) {
    PrintLine(e.what());
    exit_code = e.exit_code();
  }
  std::fflush(stdout);
  ChangeDir(start_dir);
  return exit_code;
}

}  // namespace zk

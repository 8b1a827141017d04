#include "util/utility.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/dates.h"
#include "common/downlinks.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/text.h"
#include "util/traffic_reports.h"

namespace zk {

namespace {

struct UtilityState {
  GatewayConfig config;
  DownlinkTable downlinks;
  bool config_changed = false;
  bool downlinks_changed = false;
  // Graph letters of GRAPH; set by GRAPH:letters for the rest of the run.
  std::string graph_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  bool combine = false;  // every graph goes into GRAPH.TXT
  bool report_failed = false;
};

// The parameter without its "/" or "-", in upper case; empty when it has
// neither.
std::string SwitchName(const std::string& param) {
  if (param.empty() || (param[0] != '/' && param[0] != '-')) return "";
  return UpperCase(param.substr(1));
}

void ReportFailure(UtilityState& s, std::string_view file_name) {
  PrintLine("Cannot write " + std::string(file_name));
  s.report_failed = true;
}

void RunGraphs(UtilityState& s) {
  if (s.graph_letters.empty() || s.graph_letters[0] == '?') {
    ListGraphs();
    return;
  }
  // Always in alphabetical order, whatever the order of the list.
  for (const GraphDefinition& graph : kGraphs) {
    if (s.graph_letters.find(graph.letter) == std::string::npos) continue;
    if (!WriteGraph(s.config, s.downlinks, graph.letter, s.combine)) {
      ReportFailure(s, s.combine ? std::string(kCombinedGraphFileName)
                                 : "GRAPH-" + std::string(1, graph.letter) + ".TXT");
    }
  }
}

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
  std::string p = SwitchName(param);
  if (p.empty()) return false;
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
  } else if (p == "SUMMARY") {
    if (!WriteSummaryReport(s.config, s.downlinks)) ReportFailure(s, kSummaryFileName);
  } else if (p == "GRAPH") {
    RunGraphs(s);
  } else if (p.rfind("GRAPH:", 0) == 0 || p.rfind("GRAPH=", 0) == 0) {
    s.graph_letters = p.substr(6, 26);
    RunGraphs(s);
  } else if (p == "COMBINE") {
    // Taken before the first parameter ran.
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
    for (const std::string& arg : args) {
      if (SwitchName(arg) == "COMBINE") s->combine = true;
    }
    // A combined run starts the file afresh.
    if (s->combine) DeleteFile(kCombinedGraphFileName);
    bool unknown = false;
    for (const std::string& arg : args) {
      if (!RunParameter(*s, arg)) unknown = true;
    }
    // The other parameters of the line are still carried out.
    if (unknown || args.empty()) {
      for (const std::string& line : UtilityUsageLines()) PrintLine(line);
    }
    if (unknown) exit_code = kExitUsage;
    if (s->report_failed) exit_code = kExitFatal;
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

/*
 * Carries out the switches of one command line on the data files of the gateway directory.
 * Configuration and downlink table are loaded into one state object, the switches act on it in the
 * order given, and a reset only marks a table as changed, so that each is saved once, after the
 * last switch. A report therefore shows the counters as the switches before it left them: a
 * summary after a reset shows zeros. Unknown switches and reported failures do not end the run but
 * decide the exit code.
 */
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
#include "common/version.h"
#include "util/area_import.h"
#include "util/attach_clean.h"
#include "util/history_learn.h"
#include "util/newsgroup_files.h"
#include "util/newsgroup_pack.h"
#include "util/traffic_reports.h"

namespace zk {

namespace {

// Lives for one RunUtility call. The flags gather what is left for the end of the run: which
// tables to save and whether a step failed.
struct UtilityState {
  GatewayConfig config;
  DownlinkTable downlinks;
  bool config_changed = false;
  bool downlinks_changed = false;
  // Graph letters of GRAPH; set by GRAPH:letters for the rest of the run.
  std::string graph_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  bool combine = false;  // every graph goes into GRAPH.TXT
  bool report_failed = false;
  // The newsgroup files are packed and imported at most once per run.
  bool packed = false;
  bool imported = false;
};

// The parameter without its "/" or "-", in upper case; empty when it has
// neither.
std::string SwitchName(const std::string& param) {
  // A lone "/" gives an empty name too, and RunParameter then refuses it like a word without a
  // switch sign.
  if (param.empty() || (param[0] != '/' && param[0] != '-')) return "";
  return UpperCase(param.substr(1));
}

// Only notes the failure, so that later switches still run; RunUtility turns the flag into
// kExitFatal.
void ReportFailure(UtilityState& s, std::string_view file_name) {
  PrintLine("Cannot write " + std::string(file_name));
  s.report_failed = true;
}

// A maintenance step that left its files as they were.
void ReportMaintenanceFailure(UtilityState& s, const std::string& message) {
  PrintLine(message);
  s.report_failed = true;
}

void RunGraphs(UtilityState& s) {
  // An empty list, as in "/GRAPH:", shows the choices too. Only the first character is tested for
  // "?".
  if (s.graph_letters.empty() || s.graph_letters[0] == '?') {
    ListGraphs();
    return;
  }
  // Always in alphabetical order, whatever the order of the list.
  for (const GraphDefinition& graph : kGraphs) {
    // Going through the table also draws a letter given twice only once and passes over letters
    // that have no graph, such as S to Z in the default list.
    if (s.graph_letters.find(graph.letter) == std::string::npos) continue;
    if (!WriteGraph(s.config, s.downlinks, graph.letter, s.combine)) {
      ReportFailure(s, s.combine ? std::string(kCombinedGraphFileName)
                                 : "GRAPH-" + std::string(1, graph.letter) + ".TXT");
    }
  }
}

// Leaves traffic_since alone, because the reports print that date as the last reset of the
// downlinks.
void ResetMain(UtilityState& s) {
  for (TrafficBlock& block : s.config.main_traffic) block = TrafficBlock{};
  s.config_changed = true;
}

// The counters are in the downlink table but the reset date is in the configuration, so both must
// be saved.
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
    // Position 6 is just after "GRAPH:" or "GRAPH=", and SwitchName has already made the letters
    // upper case: "/graph:aer" gives "AER".
    s.graph_letters = p.substr(6, 26);
    RunGraphs(s);
  } else if (p == "COMBINE") {
    // Taken before the first parameter ran.
  } else if (p == "CLEAN") {
    if (CleanAttaches(s.config, s.downlinks).cancelled) s.report_failed = true;
  } else if (p == "PACK") {
    std::string error;
    if (!s.packed && !PackNewsgroups(&error)) ReportMaintenanceFailure(s, error);
    // Set after a failure as well, so a second /PACK neither tries again nor repeats the message.
    s.packed = true;
  } else if (int letter = ImportGroupLetter(p); letter != 0) {
    // A result of 0 means that this is not an import switch, and the tests below go on with the
    // parameter.
    std::string error;
    if (!s.imported && !ImportAreas(s.config, s.downlinks.count, kAreasFileName, letter, &error))
      ReportMaintenanceFailure(s, error);
    s.imported = true;
  } else if (p == "LEARN") {
    if (!LearnJamHistory(NowSeconds()).ok) s.report_failed = true;
  } else if (p == "!ES") {
    // This switch is accepted but not listed in the usage lines. Unlike packing and importing it
    // runs each time it is given.
    std::string error;
    if (!ExportNewsgroups(&error)) ReportMaintenanceFailure(s, error);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// The list is built on the first call and lasts until the program ends, so the returned reference
// stays valid.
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
      "    /LEARN             - Learns the messages of the local JAM bases as gated",
  };
  return lines;
}

namespace {

void PrintUsage() {
  for (const std::string& line : UtilityUsageLines()) PrintLine(line);
}

}  // namespace

int RunUtility(const std::vector<std::string>& args) {
  Banner("Zelkora " ZK_VERSION " Utilities");
  // Asking for help touches no data file.
  for (const std::string& arg : args) {
    if (arg == "--help") {
      PrintUsage();
      return kExitOk;
    }
  }
  // Kept to return to at the end, both after a normal run and after a FatalErrorException.
  std::string start_dir = CurrentDir();
  if (!ChangeDir(GatewayDir())) {
    PrintLine("Cannot change to the gateway directory " + GatewayDir());
    return kExitFatal;
  }
  int exit_code = kExitOk;
  try {
    auto s = std::make_unique<UtilityState>();
    LoadConfig(&s->config, /*must_exist=*/true);
    LoadDownlinks(&s->downlinks);
    // A pass of its own before any switch runs, so that /COMBINE also holds for graphs named
    // before it on the line.
    for (const std::string& arg : args) {
      if (SwitchName(arg) == "COMBINE") s->combine = true;
    }
    // A combined run starts the file afresh.
    if (s->combine) DeleteFile(kCombinedGraphFileName);
    std::vector<std::string> unknown_args;
    for (const std::string& arg : args) {
      if (!RunParameter(*s, arg)) unknown_args.push_back(arg);
    }
    // The other parameters of the line are still carried out.
    bool unknown = !unknown_args.empty();
    for (const std::string& arg : unknown_args)
      std::fprintf(stderr, "Unknown switch %s\n", arg.c_str());
    // A command line without parameters shows the usage too, but the exit code stays kExitOk.
    if (unknown || args.empty()) PrintUsage();
    if (unknown) exit_code = kExitUsage;
    // Comes after the line for unknown switches, so a failed step outranks them in the exit code.
    if (s->report_failed) exit_code = kExitFatal;
    // Both saves wait until all switches have run. An exception thrown by this one would skip the
    // configuration, and with it the new reset date.
    if (s->downlinks_changed) SaveDownlinks(s->downlinks);
    // A configuration that cannot be written is left as it is.
    if (s->config_changed) SaveConfig(s->config);
  } catch (const FatalErrorException& e) {
    // The code carried by the exception replaces the one gathered so far, and changes not yet
    // saved are lost with the state object.
    PrintLine(e.what());
    exit_code = e.exit_code();
  }
  std::fflush(stdout);
  ChangeDir(start_dir);
  return exit_code;
}

}  // namespace zk

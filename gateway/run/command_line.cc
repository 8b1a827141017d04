/*
 * Turns the arguments into RunSwitches by comparing each whole argument, in upper case, with a
 * fixed list. A switch writes only its own field, so the values the caller's struct starts with
 * stand for whatever was not given, and an unknown argument changes nothing but the result.
 */
#include "gateway/run/command_line.h"

#include "common/text.h"

namespace zk {

bool ParseCommandLine(const std::vector<std::string>& args, RunSwitches* s) {
  bool known_all = true;
  for (const std::string& arg : args) {
    std::string a = UpperCase(arg);
    // One switch a line.
    // clang-format off
    if (a == "/NOSCAN") s->scan = false;
    else if (a == "/NOTOSS") s->toss = false;
    else if (a == "/NONET") s->netmail = false;
    else if (a == "/NONEWS") s->news = false;
    else if (a == "/NOJAM") s->jam = false;
    else if (a == "/FORCE") s->force = true;
    else if (a == "/DD") s->pause_at_end = true;
    else if (a == "/DEBUG") s->debug = true;
    else if (a == "/KL") s->kill_lock = true;
    else known_all = false;
    // clang-format on
  }
  return known_all;
}

std::vector<std::string> UnknownSwitches(const std::vector<std::string>& args) {
  std::vector<std::string> unknown;
  for (const std::string& arg : args) {
    // Asking about one argument at a time keeps the list of switches in one place; the throwaway
    // struct takes the settings.
    RunSwitches ignored;
    if (!ParseCommandLine({arg}, &ignored)) unknown.push_back(arg);
  }
  return unknown;
}

// ParseCommandLine does not know --help, so a caller has to ask here before it treats unknown
// arguments as an error.
bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args)
    if (arg == "--help") return true;
  return false;
}

const std::vector<std::string>& UsageLines() {
  // /DD, /DEBUG and /KL are accepted but not listed.
  static const std::vector<std::string> lines = {
      " /NOSCAN       Do not scan for outbound mail",
      " /NOTOSS       Do not toss inbound uucp spool",
      " /NONET        Do not process the netmail directory",
      " /NONEWS       Do not toss news bundles (or scan for Jam news)",
      " /NOJAM        Do not scan for outbound Jam news",
      " /FORCE        Ignore high-water marks",
  };
  return lines;
}

}  // namespace zk

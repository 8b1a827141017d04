// The gateway's command line: switches that turn phases off.
#ifndef ZK_GATEWAY_RUN_COMMAND_LINE_H_
#define ZK_GATEWAY_RUN_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace zk {

struct RunSwitches {
  bool force = false;         // /FORCE: JAM scans ignore their high-water marks
  bool toss = true;           // /NOTOSS: skip the host's UUCP spool
  bool scan = true;           // /NOSCAN: skip the link directories
  bool netmail = true;        // /NONET: the netmail scan leaves gateway mail alone
  bool news = true;           // /NONEWS: no packet scan, no JAM news, rnews jobs stay
  bool jam = true;            // /NOJAM: skip the JAM news scan
  bool pause_at_end = false;  // /DD: keep the status screen two seconds
  bool debug = false;         // /DEBUG: JAM scans log their pointers
  bool kill_lock = false;     // /KL: delete LOCK.ZK before the lock test
};

// Compares every argument, in any letter case, with the known switches and
// sets `switches`; all arguments are examined even after an unknown one.
// Returns false when an argument was unknown.
bool ParseCommandLine(const std::vector<std::string>& args, RunSwitches* switches);

// The arguments that ParseCommandLine does not know, in their order.
std::vector<std::string> UnknownSwitches(const std::vector<std::string>& args);

// True when an argument is "--help": the usage text is wanted, and nothing
// else is done.
bool WantsHelp(const std::vector<std::string>& args);

// The six lines shown after the banner for an unknown argument.
const std::vector<std::string>& UsageLines();

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_COMMAND_LINE_H_

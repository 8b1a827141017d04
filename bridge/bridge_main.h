// zkuucp: the bridge between the gateway's spool and the transports of a
// Linux system.
//
//   zkuucp push                      hand the outbound jobs over (LOCK.ZK held)
//   zkuucp rmail [--site SITE] ADDR...   standard input -> a mail job
//   zkuucp rnews [--site SITE]           standard input -> a news job
//
// Under the name "rmail" or "rnews" (a link to the program) it is that
// command.
//
// rmail and rnews take the sending system from --site, else from
// UU_MACHINE (set by Taylor's uuxqt).  Like zk, the bridge works in the
// directory that holds its program file, where the data files are.
//
// Exit codes: 0 done; 1 refused (unknown site, unusable recipient, a data
// file or the settings unusable; the sender keeps the job); 2 usage; 3
// another run holds LOCK.ZK; 75 the spool could not be written (a
// temporary failure to an MTA, which tries again).
#ifndef ZK_BRIDGE_BRIDGE_MAIN_H_
#define ZK_BRIDGE_BRIDGE_MAIN_H_

#include <string>
#include <vector>

namespace zk {

inline constexpr int kBridgeTempFail = 75;

// The program: `args` without the program name; returns the exit code.
int RunBridge(const std::vector<std::string>& args, int input_fd);

}  // namespace zk

#endif  // ZK_BRIDGE_BRIDGE_MAIN_H_

// The gateway's outbound UUCP jobs as the bridge finds them on disk, in a
// site's spool directory: a command file PGHHHH.CMD whose "S" lines name
// the job's data file (remote name "D....") and execute file ("X...."),
// and the execute file's "C rmail ADDR..." or "C rnews" line.  The command
// file spells the local names "PGHHHH.Dat" and "PGHHHH.Xqt" while the
// files on disk are ".DAT" and ".XQT"; like every lookup of the system,
// the bridge finds them in any letter case.
//
// A job is claimed by renaming its command file to PGHHHH.CLM before it is
// handed over; the gateway and the bridge's listing ignore that name.
#ifndef ZK_BRIDGE_OUTBOUND_JOBS_H_
#define ZK_BRIDGE_OUTBOUND_JOBS_H_

#include <string>
#include <vector>

namespace zk {

inline constexpr char kCommandExtension[] = "CMD";
inline constexpr char kClaimExtension[] = "CLM";

struct OutboundJob {
  std::string command_path;  // the ".CMD" file
  std::string data_path;
  std::string execute_path;
  char grade = 0;  // the letter after "P" in the job name
  bool news = false;
  std::vector<std::string> recipients;  // rmail only
};

// The ".CMD" files of `dir` (ending in "/") in the order they were
// written: oldest modification time first, then by name.
std::vector<std::string> ListCommandFiles(const std::string& dir);
// The ".CLM" files of `dir`, claims an interrupted hand-over left.
std::vector<std::string> ListClaimFiles(const std::string& dir);
// `path` with its extension replaced.
std::string WithExtension(const std::string& path, const std::string& extension);

// Reads the job of a command file.  False with *reason when it is not a
// complete rmail or rnews job of the gateway's form: a name that is not
// PGHHHH.CMD, a command file without both files, a file name that would
// leave the directory, a missing file, another command.
bool ReadOutboundJob(const std::string& command_path, OutboundJob* job, std::string* reason);

// The sender of the UUCP "From " line that begins a mail job's data
// ("From SENDER DATE..."; as a domain address: "domain!user" gives
// user@domain, "host!user@domain" user@domain), and the offset of the line after it; empty
// sender and offset 0 when the data does not begin with one.
struct FromLine {
  std::string sender;
  long next_line = 0;
};
FromLine ReadFromLine(int fd);

}  // namespace zk

#endif  // ZK_BRIDGE_OUTBOUND_JOBS_H_

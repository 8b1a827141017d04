// The data files' sizes, checked before a run loads them: a file that is
// not what its records make (a cut DOWNLINK.ZK, an empty CONFIG.ZK) would
// be loaded as far as it goes and written back whole at the shutdown,
// without its damaged part and without a word.  Such a file is copied to
// NAME.BAK first (NAME.B01 ... when that exists) and reported.
#ifndef ZK_GATEWAY_RUN_DATA_FILE_CHECK_H_
#define ZK_GATEWAY_RUN_DATA_FILE_CHECK_H_

#include <string>
#include <vector>

namespace zk {

// Checks CONFIG.ZK, DOWNLINK.ZK, FUNCTION.ZK, MAILLIST.ZK and NEWSLIST.ZK
// in the current directory, which `dir` names for the messages.  One
// message per damaged file: "DOWNLINK.ZK in /var/lib/zelkora has 500
// bytes, not whole records of 408 bytes; kept as DOWNLINK.BAK".
std::vector<std::string> CheckDataFileSizes(const std::string& dir);

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_DATA_FILE_CHECK_H_

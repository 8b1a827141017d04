// Local names of the data files of UUCP jobs.  The sending system names a
// job's data file in the execute file ("D.hostaC0012"); the local UUCP
// transport stores it under a short name built from that name.
#ifndef ZK_GATEWAY_MESSAGE_SPOOL_FILE_NAME_H_
#define ZK_GATEWAY_MESSAGE_SPOOL_FILE_NAME_H_

#include <string>
#include <string_view>

namespace zk {

// The file name (without directory) under which the data file that the
// execute file calls `given_name` lies in `spool_dir`, or empty.
//  1. given_name must begin with "D." or "X."; its rest (at most 80
//     characters) loses the longer of its shared beginnings with
//     remote_site and own_site (the gateway's UucpSiteName).
//  2. A character encodes which of its last five characters are lower-case
//     letters (a bit each, the first the most significant; "0".."9",
//     "A".."V").
//  3. The candidate is that character + its last 7 characters + "." + the
//     first character of given_name, upper-cased.
//  4. The candidate when it exists in spool_dir (in any letter case), else
//     execute_name up to and including its last "." followed by "D".
// given_name comes from a remote system, so a name that could reach
// outside the spool directory or match several files gives the empty
// result: one holding "/", "\", "..", "*", "?" or a control character, or
// nothing after "D."/"X.".  execute_name is a bare file name (the part
// after a "/" is taken); without a "." it gives the empty result too.
// Callers skip the job when the result is empty.
std::string SpoolFileName(std::string_view spool_dir, std::string_view execute_name,
                          std::string_view given_name, std::string_view remote_site,
                          std::string_view own_site);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_SPOOL_FILE_NAME_H_

// A small but complete gateway directory, written through the project's
// own record code: used by the end-to-end tests and by `make demo`.
#ifndef ZK_TESTS_SUPPORT_SAMPLE_GATEWAY_H_
#define ZK_TESTS_SUPPORT_SAMPLE_GATEWAY_H_

#include <functional>
#include <string>

#include "common/config.h"
#include "common/downlinks.h"

namespace zk::testing {

// The configuration of the sample gateway at `dir` (absolute, no trailing
// '/'): FTN 2:250/1, UUCP site "zelkora" fed by host "uuhost", domain
// zelkora.example.org, every directory below `dir`, the log in
// dir/ZELKA.LOG at the debugging level.
GatewayConfig SampleConfig(const std::string& dir);
// Two downlinks: 1 an FTN node 2:250/10 (nina.example.org, ZIP bundles),
// 2 a UUCP site "uusite" (uusite.example.com, gzip news batches).
DownlinkTable SampleDownlinks();

// Creates the directories and writes CONFIG.ZK, DOWNLINK.ZK, FUNCTION.ZK,
// MAILLIST.ZK, MAILIDX.ZK, NEWS.ZK and NEWSLIST.ZK into `dir`.  Returns
// false when a file could not be written, and (with a message on standard
// error, writing nothing) when `dir` is so long that a directory would not
// fit its field: 60 characters in CONFIG.ZK, 40 in NEWS.ZK's table.
bool WriteSampleGateway(const std::string& dir);

// Loads CONFIG.ZK of the gateway directory `dir`, applies `change` and
// saves it; false when either failed.
bool EditGatewayConfig(const std::string& dir, const std::function<void(GatewayConfig&)>& change);

// Copies the reply templates (*.MSG) of `from` into the gateway at `dir`,
// all but LSLIST.MSG: that one replaces the index the listserv writes by
// itself, which the sample keeps.  False when one could not be copied.
bool WriteSampleTemplates(const std::string& dir, const std::string& from);

// Writes netmail/1.msg into the sample gateway at `dir`: a stored message
// from the local user "Sam Sysop" at 2:250/1 to the gateway 2:250/1, for
// friend@example.com, subject "Hello from the BBS".  False when it could
// not be written.
bool WriteSampleNetmail(const std::string& dir);

// Writes an rmail job into the host's spool of the sample gateway at
// `dir` (spool/uuhost/C0001.X and its data file 0C0001.D): a mail from
// friend@example.com for the local user sam.sysop@zelkora.example.org.
bool WriteSampleRmailJob(const std::string& dir);

// Writes an rnews job into the host's spool of the sample gateway at
// `dir` (spool/uuhost/C0002.X and 0C0002.D): a batch of one article for
// zelkora.general.
bool WriteSampleNewsJob(const std::string& dir);

// Copies the built program `name` (zk, zksetup, zkutil) from `bin_dir`
// into `dir`, executable.
bool InstallProgram(const std::string& bin_dir, const std::string& name, const std::string& dir);

}  // namespace zk::testing

#endif  // ZK_TESTS_SUPPORT_SAMPLE_GATEWAY_H_

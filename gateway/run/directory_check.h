// The directories a run will use, checked once at start: a configured
// directory that is missing or cannot be written would otherwise only show
// as a run that finds nothing ("0 msgs in the netmail directory").
#ifndef ZK_GATEWAY_RUN_DIRECTORY_CHECK_H_
#define ZK_GATEWAY_RUN_DIRECTORY_CHECK_H_

#include <string>
#include <vector>

#include "common/config.h"
#include "common/newsgroups.h"

namespace zk {

// One line for each configured directory (not an empty field) that does
// not exist, is no directory, or may not be written and searched, naming
// it by its setup label: "Netmail directory /var/fido/netmail does not
// exist".  `news` may be null; its storage directories are checked too.
std::vector<std::string> CheckConfiguredDirectories(const GatewayConfig& config,
                                                    const NewsGroupTable* news);

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_DIRECTORY_CHECK_H_

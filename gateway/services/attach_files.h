// The directories that hold the files decoded from one message, and what
// happens to the attached files of a message once it was sent.
#ifndef ZK_GATEWAY_SERVICES_ATTACH_FILES_H_
#define ZK_GATEWAY_SERVICES_ATTACH_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"

namespace zk {

// A new directory AttachDir + "ZK_" + characters 4 to 8 of the eight hex
// digits of (now + k), for k = 1..1000: the first one that could be
// created, with a trailing "/".  Empty when a directory can neither be
// created nor found existing (no use trying further), or after 1000
// existing ones.
std::string NewAttachDir(const GatewayConfig& config, int32_t now);

// For each blank-separated pattern of `list` and each ordinary file it
// matches: moved into SentAttachDir with SaveAttaches on, deleted
// otherwise.  A pattern whose name part is "*.*" names a whole directory of
// attachments, which is then removed, but only when it is one of the
// gateway's own attach directories (inside AttachDir): the list comes from
// a message, and a message must not be able to remove any other directory.
void ReleaseAttachFiles(const GatewayConfig& config, std::string_view list);

}  // namespace zk

#endif  // ZK_GATEWAY_SERVICES_ATTACH_FILES_H_

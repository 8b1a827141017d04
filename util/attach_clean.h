// /CLEAN: removes the attach directories (AttachDir + "ZK_" + five
// hexadecimal digits, made by the gateway for the files of one message)
// that no stored message refers to any more.
//
// References are the subjects of file-attach netmail messages in
// NetmailDir and the "enclosed file with wildcards" subfields of the
// file-attach messages in the JAM bases the gateway writes mail into (the
// bases of JAM links, and the local system's own base when its mail is
// held in JAM).  A directory is removed only when every one of those was
// read completely: a message that cannot be read, a base that cannot be
// opened or read to its end, or more references than the table holds
// cancel the whole clean.
#ifndef ZK_UTIL_ATTACH_CLEAN_H_
#define ZK_UTIL_ATTACH_CLEAN_H_

#include <cstddef>

#include "common/config.h"
#include "common/downlinks.h"

namespace zk {

// The reference table holds this many attach directory numbers.
inline constexpr size_t kMaxAttachReferences = 10000;

// Stored-message header (190 bytes) fields the clean reads.
inline constexpr size_t kStoredSubjectOffset = 72;  // 72 bytes, zero-terminated
inline constexpr size_t kStoredSubjectLength = 71;
inline constexpr size_t kStoredAttributeOffset = 186;  // u16
inline constexpr size_t kStoredHeaderSize = 190;
inline constexpr uint16_t kStoredFileAttached = 0x0010;

// The most subfield bytes of one message the clean reads; a message that
// claims more is taken as a damaged base.
inline constexpr size_t kCleanSubfieldLimit = 65536;

struct CleanResult {
  bool cancelled = false;  // nothing was deleted
  int deleted = 0;
};

// Scans the references and deletes the unreferenced attach directories,
// printing its progress.  A symbolic link in AttachDir is never followed
// or removed: only real directories there are the gateway's.
CleanResult CleanAttaches(const GatewayConfig& config, const DownlinkTable& downlinks);

}  // namespace zk

#endif  // ZK_UTIL_ATTACH_CLEAN_H_

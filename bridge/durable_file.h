// Files that appear whole or not at all.  A job for the gateway's spool is
// written under a hidden temporary name, synced to disk, and then linked
// to its final name, which fails instead of replacing a file already
// there; only then is the temporary name removed and the directory synced.
// A reader that lists the directory therefore never sees half a file, and
// a crash leaves at most a hidden temporary behind.
#ifndef ZK_BRIDGE_DURABLE_FILE_H_
#define ZK_BRIDGE_DURABLE_FILE_H_

#include <string>

namespace zk {

// The mode of every file the bridge puts into a spool: the UUCP user and
// the gateway's group may read and write it.
inline constexpr unsigned kSpoolFileMode = 0660;

// Gives `fd` the mode `mode` (whatever the umask made of it) and flushes
// it to disk.  False on failure.
bool SyncWithMode(int fd, unsigned mode);

// Links `temp` to `final_path`.  kLinked on success; kExists when a file
// of that name exists (nothing changed); kFailed otherwise.
enum class LinkResult { kLinked, kExists, kFailed };
LinkResult LinkIntoPlace(const std::string& temp, const std::string& final_path);

// Removes a name, ignoring errors.
void RemoveName(const std::string& path);

// Flushes the directory entries of `dir` to disk.
bool SyncDirectory(const std::string& dir);

// Copies everything readable from `from_fd` to `to_fd`; false on a read or
// write error.
bool CopyStream(int from_fd, int to_fd);

}  // namespace zk

#endif  // ZK_BRIDGE_DURABLE_FILE_H_

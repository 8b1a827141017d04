/*
 * Wraps the system calls that put a file on disk safely. Callers sync the contents first, then
 * link the name, then sync the directory.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "bridge/durable_file.h"

namespace zk {

bool SyncWithMode(int fd, unsigned mode) {
  // The mode is set before fsync so that the flush covers it too.
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) return false;
  return fsync(fd) == 0;
}

LinkResult LinkIntoPlace(const std::string& temp, const std::string& final_path) {
  // Unlike rename, link fails when the target exists, so two writers cannot both get the name.
  if (link(temp.c_str(), final_path.c_str()) == 0) return LinkResult::kLinked;
  return errno == EEXIST ? LinkResult::kExists : LinkResult::kFailed;
}

void RemoveName(const std::string& path) { unlink(path.c_str()); }

bool SyncDirectory(const std::string& dir) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

bool CopyStream(int from_fd, int to_fd) {
  std::array<char, 65536> block;
  while (true) {
    ssize_t got = read(from_fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    ssize_t done = 0;
    // write may take only part of a block, so the rest is sent again from where it stopped.
    while (done < got) {
      ssize_t n = write(to_fd, block.data() + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
  }
}

}  // namespace zk

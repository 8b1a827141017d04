#include "gateway/run/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/dates.h"
#include "common/files.h"

namespace zk {

namespace {

// The descriptor that carries this run's lock; -1 when none does.
int g_lock_fd = -1;
// The lock is the file itself (no working locks here).
bool g_file_lock = false;

std::string CannotCreate(int error) {
  return "Cannot create " + std::string(kLockFileName) + " in " + CurrentDir() + ": " +
         std::strerror(error);
}

bool SameFile(int fd, const char* path) {
  struct stat open_file {
  }, named{};
  return fstat(fd, &open_file) == 0 && stat(path, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// The old rule, for file systems whose locks do not work: a new file is
// the lock, and one older than an hour was left behind.
bool AcquireByFile(RunLockStatus& s) {
  int32_t stamp = FileTimeSeconds(kLockFileName);
  if (stamp > 0 && NowSeconds() - stamp > kStaleLockSeconds) {
    unlink(kLockFileName);
    s.taken_over = "a file an hour old";
  }
  int fd = open(kLockFileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) {
    if (errno == EEXIST)
      s.held = true;
    else
      s.error = CannotCreate(errno);
    return false;
  }
  g_lock_fd = fd;
  g_file_lock = true;
  return true;
}

// The first line of a stale lock, for the log.
std::string StaleText(int fd) {
  char buffer[32] = {};
  ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  std::string text = got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  std::string pid = text.substr(0, text.find_first_not_of("0123456789"));
  if (pid.empty()) return "an empty file";
  return "process " + pid;
}

}  // namespace

bool AcquireRunLock(RunLockStatus* status) {
  RunLockStatus local;
  RunLockStatus& s = status != nullptr ? *status : local;
  s = RunLockStatus{};
  // A run that ends deletes the file it locked; a lock won on a deleted
  // file would keep nobody out, so the open is tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool existed = access(kLockFileName, F_OK) == 0;
    int fd = open(kLockFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) {
      s.error = CannotCreate(errno);
      return false;
    }
    // Only the first byte: the sharing markers of the file layer sit far
    // above it, so /KL can still delete the file.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int error = errno;
      close(fd);
      if (error == EAGAIN || error == EACCES) {
        s.held = true;
        return false;
      }
      // No working locks on this file system.
      if (!existed) unlink(kLockFileName);
      s.owned = AcquireByFile(s);
      return s.owned;
    }
    if (!SameFile(fd, kLockFileName)) {
      close(fd);
      continue;
    }
    if (existed) s.taken_over = StaleText(fd);
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      s.error = CannotCreate(errno);
      close(fd);
      return false;
    }
    g_lock_fd = fd;
    g_file_lock = false;
    s.owned = true;
    return true;
  }
  s.held = true;
  return false;
}

void ReleaseRunLock() {
  if (g_lock_fd < 0) {
    // Not ours (a test's, or one /KL was meant for): removed as before.
    DeleteFile(kLockFileName);
    return;
  }
  // Another run may have taken over a file /KL deleted: that one stays.
  if (g_file_lock || SameFile(g_lock_fd, kLockFileName)) unlink(kLockFileName);
  close(g_lock_fd);
  g_lock_fd = -1;
}

}  // namespace zk

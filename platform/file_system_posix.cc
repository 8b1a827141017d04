#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/fault_hook.h"
#include "platform/file_system.h"

namespace zk::platform {

namespace {

// Marker bytes, relative to kShareLockBase.
constexpr int64_t kHasRead = 0;
constexpr int64_t kHasWrite = 1;
constexpr int64_t kDeniesRead = 2;
constexpr int64_t kDeniesWrite = 3;

// The guard is held only while one open tests and takes its markers, a few
// system calls; a guard that stays taken for this long belongs to a process
// that died between the calls, which cannot happen (the kernel drops flock
// locks with the descriptor), so the limit only bounds a pathological case.
constexpr int kGuardSpins = 2000;
constexpr long kGuardSpinNanos = 100 * 1000;  // 0.1 ms

struct Sharing {
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
};

Sharing DecodeOpenMode(uint8_t open_mode) {
  Sharing s;
  int access = open_mode & 0x07;
  s.read = access == 0 || access == 2;
  s.write = access == 1 || access == 2;
  int share = (open_mode >> 4) & 0x07;
  s.deny_read = share == 1 || share == 3;
  s.deny_write = share == 1 || share == 2;
  return s;
}

// The markers an open tests or takes, as bits (1 << marker).
using MarkerSet = unsigned;

// Calls `f(start, length)` for each run of neighbouring markers in the set,
// so that one fcntl covers a whole run; stops at the first call that
// returns false.
template <typename F>
bool ForEachMarkerRun(MarkerSet markers, F f) {
  for (int64_t first = 0; first < 4; ++first) {
    if ((markers & (1u << first)) == 0) continue;
    int64_t last = first;
    while (last + 1 < 4 && (markers & (1u << (last + 1))) != 0) ++last;
    if (!f(kShareLockBase + first, last - first + 1)) return false;
    first = last;
  }
  return true;
}

// True when another open file description holds one of the markers (or a
// lock that covers it).  A file system without OFD locks reports no
// holder: the sharing rules then simply do not apply there.
bool MarkersHeld(int fd, MarkerSet markers) {
  return !ForEachMarkerRun(markers, [fd](int64_t start, int64_t length) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return !(fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK);
  });
}

// Takes the markers as shared locks.
int TakeMarkers(int fd, MarkerSet markers) {
  bool taken = ForEachMarkerRun(markers, [fd](int64_t start, int64_t length) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    // Any failure but a conflict: no OFD locks on this file system.
    return !(fcntl(fd, F_OFD_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES));
  });
  return taken ? kDosOk : kDosSharingViolation;
}

// flock works on any descriptor mode, unlike fcntl write locks.
bool TakeGuard(int fd, bool* have_guard) {
  *have_guard = false;
  for (int i = 0; i < kGuardSpins; ++i) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      *have_guard = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;  // no flock here: go unguarded
    struct timespec ts {
      0, kGuardSpinNanos
    };
    nanosleep(&ts, nullptr);
  }
  return false;
}

// Every open takes its own markers first and tests the others' after
// (a description never conflicts with its own locks): of two opens that
// overlap in time, whichever tests last sees the other.  The guard only
// keeps two opens of an existing file from refusing each other; a file
// this open has just created (`fresh`) goes without it, as another open
// of it could only race for the name it cannot know yet, and at worst
// both are refused.  A refused open's markers go with its descriptor.
int ApplySharing(int fd, const Sharing& s, bool fresh) {
  auto bit = [](int64_t marker) { return 1u << marker; };
  MarkerSet conflicts = (s.read ? bit(kDeniesRead) : 0) | (s.write ? bit(kDeniesWrite) : 0) |
                        (s.deny_read ? bit(kHasRead) : 0) | (s.deny_write ? bit(kHasWrite) : 0);
  MarkerSet own = (s.read ? bit(kHasRead) : 0) | (s.write ? bit(kHasWrite) : 0) |
                  (s.deny_read ? bit(kDeniesRead) : 0) | (s.deny_write ? bit(kDeniesWrite) : 0);
  bool have_guard = false;
  if (!fresh && !TakeGuard(fd, &have_guard)) return kDosSharingViolation;
  int rc = TakeMarkers(fd, own);
  if (rc == kDosOk && MarkersHeld(fd, conflicts)) rc = kDosSharingViolation;
  if (have_guard && rc == kDosOk) flock(fd, LOCK_UN);  // else the close drops it
  return rc;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void FillInfo(const struct stat& st, FileInfo* info) {
  info->is_directory = S_ISDIR(st.st_mode);
  info->is_regular = S_ISREG(st.st_mode);
  info->read_only = (st.st_mode & S_IWUSR) == 0;
  info->size = static_cast<int64_t>(st.st_size);
  info->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  info->mtime_nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  info->device = static_cast<uint64_t>(st.st_dev);
  info->inode = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

int DosError(int errno_value) {
  switch (errno_value) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY:
    case EBUSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case EXDEV:
      return kDosNotSameDevice;
    case EAGAIN:
      return kDosSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    case EEXIST:
      return kDosFileExists;
    default:
      return kDosGeneralFailure;
  }
}

int DosErrorForPath(int errno_value, const std::string& path) {
  int rc = DosError(errno_value);
  if (rc != kDosFileNotFound) return rc;
  struct stat st {};
  std::string parent = ParentOf(path);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kDosPathNotFound;
  return rc;
}

int OpenShared(const std::string& path, Disposition disposition, uint8_t open_mode, int* fd) {
  *fd = -1;
  if (path.empty()) return kDosFileNotFound;
  Sharing s = DecodeOpenMode(open_mode);
  // Markers are shared fcntl locks, which need a descriptor open for
  // reading; write-only access therefore opens read/write.
  int flags = O_CLOEXEC | O_NONBLOCK | (s.write ? O_RDWR : O_RDONLY);
  switch (disposition) {
    case Disposition::kOpenExisting:
      break;
    case Disposition::kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case Disposition::kCreateOrTruncate:
    case Disposition::kOpenOrCreate:
      flags |= O_CREAT;  // never O_TRUNC: the sharing check comes first
      break;
  }
  int injected = 0;
  if (FaultHit(FaultKind::kOpen, &injected)) return DosError(injected);
  int f;
  do {
    f = open(path.c_str(), flags, 0666);
  } while (f < 0 && errno == EINTR);
  if (f < 0) return DosErrorForPath(errno, path);
  if (disposition == Disposition::kCreateNew) {
    // O_EXCL made it: a new, empty, regular file, writable as DOS gives it.
    int rc = ApplySharing(f, s, true);
    if (rc != kDosOk) {
      close(f);
      return rc;
    }
    *fd = f;
    return kDosOk;
  }
  struct stat st {};
  if (fstat(f, &st) != 0) {
    int rc = DosError(errno);
    close(f);
    return rc;
  }
  // O_NONBLOCK only kept a FIFO or a device from blocking the open itself;
  // on a plain file it changes nothing.
  if (!S_ISREG(st.st_mode)) {
    int fl = fcntl(f, F_GETFL);
    if (fl >= 0) fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
  }
  // DOS refuses to open a directory as a file, and to write a read-only
  // file even for a privileged user.
  if (S_ISDIR(st.st_mode) || (s.write && (st.st_mode & S_IWUSR) == 0)) {
    close(f);
    return kDosAccessDenied;
  }
  int rc = ApplySharing(f, s, false);
  // (A file that is empty already needs no cut.)
  if (rc == kDosOk && disposition == Disposition::kCreateOrTruncate && S_ISREG(st.st_mode) &&
      st.st_size > 0 && ftruncate(f, 0) != 0) {
    rc = DosError(errno);
  }
  if (rc != kDosOk) {
    close(f);
    return rc;
  }
  *fd = f;
  return kDosOk;
}

int CloseShared(int fd) {
  if (fd < 0) return kDosInvalidHandle;
  // Linux releases the descriptor even when close reports an error, so it
  // is never retried.
  if (close(fd) != 0 && errno != EINTR) return DosError(errno);
  return kDosOk;
}

int ReadFd(int fd, void* buffer, size_t size, size_t* done) {
  *done = 0;
  char* p = static_cast<char*>(buffer);
  while (*done < size) {
    ssize_t n = read(fd, p + *done, size - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO ? kDosReadFault : DosError(errno);
    }
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return kDosOk;
}

int WriteFd(int fd, const void* buffer, size_t size, size_t* done) {
  *done = 0;
  const char* p = static_cast<const char*>(buffer);
  size_t limit = size;
  int injected = 0;
  // An injected fault lets half of the bytes through first, as a disk that
  // fills up during the write does.
  if (FaultHit(FaultKind::kWrite, &injected)) limit = size / 2;
  while (*done < limit) {
    ssize_t n = write(fd, p + *done, limit - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO ? kDosWriteFault : DosError(errno);
    }
    if (n == 0) return kDosDiskFull;
    *done += static_cast<size_t>(n);
  }
  if (injected != 0) return injected == EIO ? kDosWriteFault : DosError(injected);
  return kDosOk;
}

int ReadFdAt(int fd, void* buffer, size_t size, int64_t offset, size_t* done) {
  *done = 0;
  char* p = static_cast<char*>(buffer);
  while (*done < size) {
    ssize_t n = pread(fd, p + *done, size - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO ? kDosReadFault : DosError(errno);
    }
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return kDosOk;
}

int WriteFdAt(int fd, const void* buffer, size_t size, int64_t offset, size_t* done) {
  *done = 0;
  const char* p = static_cast<const char*>(buffer);
  size_t limit = size;
  int injected = 0;
  if (FaultHit(FaultKind::kWrite, &injected)) limit = size / 2;
  while (*done < limit) {
    ssize_t n = pwrite(fd, p + *done, limit - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO ? kDosWriteFault : DosError(errno);
    }
    if (n == 0) return kDosDiskFull;
    *done += static_cast<size_t>(n);
  }
  if (injected != 0) return injected == EIO ? kDosWriteFault : DosError(injected);
  return kDosOk;
}

int SeekFd(int fd, int64_t offset, int whence, int64_t* position) {
  off_t r = lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return DosError(errno);
  if (position != nullptr) *position = static_cast<int64_t>(r);
  return kDosOk;
}

int TruncateFd(int fd, int64_t length) {
  if (ftruncate(fd, static_cast<off_t>(length)) != 0) return DosError(errno);
  return kDosOk;
}

int SetAppendOnly(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_APPEND) != 0) return DosError(errno);
  return kDosOk;
}

int LockRegion(int fd, int64_t offset, int64_t length) {
  int fl_flags = fcntl(fd, F_GETFL);
  if (fl_flags < 0) return DosError(errno);
  struct flock fl {};
  fl.l_type = (fl_flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return kDosOk;
  if (errno == EAGAIN || errno == EACCES) return kDosLockViolation;
  return DosError(errno);
}

int LockRegionExclusive(int fd, int64_t offset, int64_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return kDosOk;
  if (errno == EAGAIN || errno == EACCES) return kDosLockViolation;
  return DosError(errno);
}

int UnlockRegion(int fd, int64_t offset, int64_t length) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return kDosOk;
  return DosError(errno);
}

int StatPath(const std::string& path, FileInfo* info) {
  struct stat st {};
  if (path.empty()) return kDosFileNotFound;
  if (stat(path.c_str(), &st) != 0) return DosErrorForPath(errno, path);
  FillInfo(st, info);
  return kDosOk;
}

int ProbePath(const std::string& path) {
  struct stat st {};
  if (path.empty()) return kDosFileNotFound;
  return stat(path.c_str(), &st) == 0 ? kDosOk : DosError(errno);
}

int StatLink(const std::string& path, FileInfo* info) {
  struct stat st {};
  if (path.empty()) return kDosFileNotFound;
  if (lstat(path.c_str(), &st) != 0) return DosErrorForPath(errno, path);
  FillInfo(st, info);
  return kDosOk;
}

int StatFd(int fd, FileInfo* info) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return DosError(errno);
  FillInfo(st, info);
  return kDosOk;
}

int VisitDirectory(const std::string& dir, const std::function<void(const DirEntry&)>& visit) {
  std::string d = dir.empty() ? "." : dir;
  DIR* dp = opendir(d.c_str());
  if (dp == nullptr) {
    int rc = DosError(errno);
    return rc == kDosFileNotFound ? kDosPathNotFound : rc;
  }
  std::string prefix = d;
  if (prefix.back() != '/') prefix += '/';
  DirEntry entry;
  while (struct dirent* e = readdir(dp)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entry = DirEntry{};
    entry.name = e->d_name;
    if (e->d_type == DT_DIR) {
      entry.is_directory = true;
    } else if (e->d_type == DT_REG) {
      entry.is_regular = true;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (e->d_type == DT_LNK) {
        entry.is_symlink = true;
      } else if (lstat((prefix + entry.name).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        entry.is_symlink = true;
      }
      if (stat((prefix + entry.name).c_str(), &st) == 0) {
        entry.is_directory = S_ISDIR(st.st_mode);
        entry.is_regular = S_ISREG(st.st_mode);
      }
    }
    visit(entry);
  }
  closedir(dp);
  return kDosOk;
}

int ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  entries->clear();
  return VisitDirectory(dir, [entries](const DirEntry& e) { entries->push_back(e); });
}

int RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return DosErrorForPath(errno, path);
  return kDosOk;
}

int RenamePath(const std::string& from, const std::string& to) {
  int injected = 0;
  if (FaultHit(FaultKind::kRename, &injected)) return DosError(injected);
  // DOS never replaces an existing target.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kDosOk;
  if (errno == EEXIST) return kDosAccessDenied;
  if (errno != EINVAL && errno != ENOSYS) return DosErrorForPath(errno, from);
  // A file system without RENAME_NOREPLACE: test, then rename.
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) return kDosAccessDenied;
  if (rename(from.c_str(), to.c_str()) != 0) return DosErrorForPath(errno, from);
  return kDosOk;
}

int ReplacePath(const std::string& from, const std::string& to) {
  int injected = 0;
  if (FaultHit(FaultKind::kRename, &injected)) return DosError(injected);
  if (rename(from.c_str(), to.c_str()) != 0) return DosErrorForPath(errno, from);
  return kDosOk;
}

int SyncFd(int fd) {
  int injected = 0;
  if (FaultHit(FaultKind::kSync, &injected)) return DosError(injected);
  if (fsync(fd) != 0) return errno == EIO ? kDosWriteFault : DosError(errno);
  return kDosOk;
}

int MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) return DosErrorForPath(errno, path);
  return kDosOk;
}

int RemoveDirectory(const std::string& path) {
  if (rmdir(path.c_str()) != 0) return DosErrorForPath(errno, path);
  return kDosOk;
}

int ChangeDirectory(const std::string& path) {
  if (chdir(path.c_str()) != 0) {
    int rc = DosError(errno);
    return rc == kDosFileNotFound ? kDosPathNotFound : rc;
  }
  return kDosOk;
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return "";
  return buf;
}

int ClearReadOnly(const std::string& path) { return SetReadOnly(path, false); }

int SetReadOnly(const std::string& path, bool read_only) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return DosErrorForPath(errno, path);
  mode_t mode = st.st_mode & 07777;
  mode = read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (chmod(path.c_str(), mode) != 0) return DosError(errno);
  return kDosOk;
}

int SetFileTime(int fd, int64_t mtime) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
  if (futimens(fd, times) != 0) return DosError(errno);
  return kDosOk;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  if (realpath("/proc/self/exe", buf) == nullptr) return "";
  return buf;
}

std::string GetEnv(const std::string& name) {
  const char* v = getenv(name.c_str());
  return v == nullptr ? "" : v;
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec ts {
    milliseconds / 1000, (milliseconds % 1000) * 1000000L
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace zk::platform

// The thin file-system layer: the only code that calls the kernel for files
// and directories.  Every failure comes back as a DOS-style result code,
// translated from errno once, here, so that the layers above keep the DOS
// rules (2 file not found and 3 path not found fail at once, everything
// else is worth a retry).
//
// Sharing modes.  OpenShared gives the DOS open-mode byte its meaning
// between our processes: each open file description carries shared OFD
// "marker" locks far beyond any real data (one byte each for "has read
// access", "has write access", "denies read", "denies write").  A new open
// tests the markers of the others under a short flock guard and fails with
// kDosSharingViolation on a conflict, exactly as DOS SHARE would.  The
// markers live at kShareLockBase so that real region locks near the start
// of a file (the JAM header lock on byte 0) never meet them.
//
// Paths are used exactly as given; the case-insensitive name lookup lives
// one layer up.
#ifndef ZK_PLATFORM_FILE_SYSTEM_H_
#define ZK_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zk::platform {

// DOS-style result codes.
inline constexpr int kDosOk = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpen = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosNotSameDevice = 17;
inline constexpr int kDosNoMoreFiles = 18;
inline constexpr int kDosWriteFault = 29;
inline constexpr int kDosReadFault = 30;
inline constexpr int kDosGeneralFailure = 31;
inline constexpr int kDosSharingViolation = 32;
inline constexpr int kDosLockViolation = 33;
inline constexpr int kDosDiskFull = 39;
inline constexpr int kDosFileExists = 80;

// First of the four marker bytes (read access, write access, deny read,
// deny write).  Far above any file size, far from the low region locks.
inline constexpr int64_t kShareLockBase = int64_t{1} << 62;

// The DOS result code for an errno value.  ENOENT maps to file not found;
// callers that know the directory part is missing use DosErrorForPath.
int DosError(int errno_value);
// As DosError, but ENOENT becomes path not found when the directory that
// should hold `path` does not exist.
int DosErrorForPath(int errno_value, const std::string& path);

enum class Disposition {
  kOpenExisting,      // fails with file not found when missing
  kCreateNew,         // fails with kDosFileExists when present
  kCreateOrTruncate,  // truncated only after the sharing check passed
  kOpenOrCreate,      // created empty when missing, never truncated
};

// Opens `path` for the access and sharing of the DOS open-mode byte
// (access bits 0-2: 0 read, 1 write, 2 read/write; sharing bits 4-6: 1 deny
// read and write, 2 deny write, 3 deny read, 4 and 0 deny none).  Write
// access is refused with kDosAccessDenied on a file whose owner may not
// write it (the DOS read-only attribute), whoever runs the program, and on
// a directory.  The descriptor is close-on-exec.  Returns a DOS code;
// *fd is set on success and -1 otherwise.
int OpenShared(const std::string& path, Disposition disposition, uint8_t open_mode, int* fd);
// Closes a descriptor from OpenShared; its sharing markers go with it.
int CloseShared(int fd);

// Reads/writes with EINTR retried.  *done receives the bytes transferred
// (a short count without error is the end of the file or a full disk).
int ReadFd(int fd, void* buffer, size_t size, size_t* done);
int WriteFd(int fd, const void* buffer, size_t size, size_t* done);
// The same at a given offset, the descriptor's own position untouched
// (pread/pwrite): one call where a seek and a transfer would be two.
int ReadFdAt(int fd, void* buffer, size_t size, int64_t offset, size_t* done);
int WriteFdAt(int fd, const void* buffer, size_t size, int64_t offset, size_t* done);
int SeekFd(int fd, int64_t offset, int whence, int64_t* position);
int TruncateFd(int fd, int64_t length);
// Makes every later write of the descriptor land at the current end of the
// file, whoever else appends to it meanwhile (O_APPEND).
int SetAppendOnly(int fd);

// An exclusive (or, on a read-only descriptor, shared) OFD lock of a byte
// range, without waiting: kDosLockViolation when another open file holds a
// conflicting lock.  Released by UnlockRegion or when the file is closed.
int LockRegion(int fd, int64_t offset, int64_t length);
int UnlockRegion(int fd, int64_t offset, int64_t length);
// LockRegion for a descriptor known to be open for writing: always the
// exclusive lock, without asking the descriptor's mode first.
int LockRegionExclusive(int fd, int64_t offset, int64_t length);

struct FileInfo {
  bool is_directory = false;
  bool is_regular = false;
  bool read_only = false;  // the owner may not write
  int64_t size = 0;
  int64_t mtime = 0;               // modification time, seconds since the epoch (UTC)
  int64_t mtime_nanoseconds = 0;   // and the part of a second past it
  uint64_t device = 0, inode = 0;  // which file it is, whatever its name
};
int StatPath(const std::string& path, FileInfo* info);  // follows symlinks
// Whether anything is there under the name (following symlinks): kDosOk,
// or the error of the look-up, where a missing directory on the way is
// kDosFileNotFound too (its parent is not looked at).
int ProbePath(const std::string& path);
// The name itself: a symbolic link is neither a directory nor a regular
// file, whatever it points to.
int StatLink(const std::string& path, FileInfo* info);
int StatFd(int fd, FileInfo* info);

struct DirEntry {
  std::string name;
  bool is_directory = false;  // following a symbolic link
  bool is_regular = false;    // following a symbolic link
  bool is_symlink = false;    // the entry itself is a symbolic link
};
// The entries of `dir` ("" is the current directory) without "." and "..",
// in the order the system returns them.
int ListDirectory(const std::string& dir, std::vector<DirEntry>* entries);
// The same entries handed to `visit` one by one as they are read, none
// kept: a directory of any size costs no memory.
int VisitDirectory(const std::string& dir, const std::function<void(const DirEntry&)>& visit);

int RemoveFile(const std::string& path);
// kDosNotSameDevice when the two names are on different file systems.
int RenamePath(const std::string& from, const std::string& to);
// Renames `from` to `to`, replacing a file of that name in one step (the
// way a new version of a file takes the old one's place).
int ReplacePath(const std::string& from, const std::string& to);
// Flushes the file's data to the disk (fsync).
int SyncFd(int fd);
int MakeDirectory(const std::string& path);
int RemoveDirectory(const std::string& path);
int ChangeDirectory(const std::string& path);
// "" when the current directory cannot be determined.
std::string CurrentDirectory();
// Gives the owner write permission back (clears the read-only attribute).
int ClearReadOnly(const std::string& path);
// Sets the owner-write permission off (read_only) or on.
int SetReadOnly(const std::string& path, bool read_only);
// Sets the modification (and access) time, seconds since the epoch (UTC).
int SetFileTime(int fd, int64_t mtime);

// The running program's own file, symlinks resolved ("" when unknown).
std::string ExecutablePath();
// The value of an environment variable ("" when unset).
std::string GetEnv(const std::string& name);
void SleepMilliseconds(int milliseconds);

}  // namespace zk::platform

#endif  // ZK_PLATFORM_FILE_SYSTEM_H_

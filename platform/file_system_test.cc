#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace zk::platform {
namespace {

using zk::testing::ReadText;
using zk::testing::TempDir;
using zk::testing::WriteText;

// A second process that opens a file through OpenShared and keeps it open
// until released, so that sharing is tested between real processes.
class Holder {
 public:
  Holder(const std::string& path, uint8_t open_mode, int64_t lock_offset = -1) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = -1;
      char rc = static_cast<char>(OpenShared(path, Disposition::kOpenExisting, open_mode, &fd));
      if (rc == 0 && lock_offset >= 0) rc = static_cast<char>(LockRegion(fd, lock_offset, 1));
      (void)!write(ready[1], &rc, 1);
      char c;
      (void)!read(release[0], &c, 1);  // returns when the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char rc = -1;
    if (read(ready[0], &rc, 1) != 1) ADD_FAILURE() << "holder died";
    close(ready[0]);
    result_ = rc;
  }
  ~Holder() { Release(); }
  int result() const { return result_; }
  void Release() {
    if (pid_ <= 0) return;
    close(release_);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int result_ = -1;
};

TEST(DosErrorTest, Table) {
  struct Row {
    int err;
    int want;
  } rows[] = {
      {0, kDosOk},
      {ENOENT, kDosFileNotFound},
      {ENOTDIR, kDosPathNotFound},
      {EMFILE, kDosTooManyOpen},
      {ENFILE, kDosTooManyOpen},
      {EACCES, kDosAccessDenied},
      {EPERM, kDosAccessDenied},
      {EROFS, kDosAccessDenied},
      {EISDIR, kDosAccessDenied},
      {EXDEV, kDosNotSameDevice},
      {ENOSPC, kDosDiskFull},
      {EAGAIN, kDosSharingViolation},
      {EEXIST, kDosFileExists},
      {EIO, kDosGeneralFailure},
  };
  for (const Row& r : rows) EXPECT_EQ(DosError(r.err), r.want) << "errno " << r.err;
}

TEST(OpenSharedTest, ErrorsOfRealOpens) {
  TempDir dir;
  WriteText(dir.File("file"), "x");
  WriteText(dir.File("ro"), "x");
  chmod(dir.File("ro").c_str(), 0444);
  mkdir(dir.File("sub").c_str(), 0755);
  struct Row {
    std::string path;
    Disposition disposition;
    uint8_t mode;
    int want;
  } rows[] = {
      {dir.File("missing"), Disposition::kOpenExisting, 0x40, kDosFileNotFound},
      {dir.File("nodir/missing"), Disposition::kOpenExisting, 0x40, kDosPathNotFound},
      {dir.File("nodir/new"), Disposition::kCreateOrTruncate, 0x12, kDosPathNotFound},
      {dir.File("file/below"), Disposition::kOpenExisting, 0x40, kDosPathNotFound},
      // The owner may not write: refused even when root runs the test.
      {dir.File("ro"), Disposition::kOpenExisting, 0x42, kDosAccessDenied},
      {dir.File("ro"), Disposition::kCreateOrTruncate, 0x12, kDosAccessDenied},
      {dir.File("ro"), Disposition::kOpenExisting, 0x40, kDosOk},
      {dir.File("sub"), Disposition::kOpenExisting, 0x40, kDosAccessDenied},
      {dir.File("file"), Disposition::kCreateNew, 0x12, kDosFileExists},
      {dir.File("file"), Disposition::kOpenExisting, 0x21, kDosOk},
      {"", Disposition::kOpenExisting, 0x40, kDosFileNotFound},
  };
  for (const Row& r : rows) {
    int fd = 123;
    EXPECT_EQ(OpenShared(r.path, r.disposition, r.mode, &fd), r.want) << r.path;
    if (r.want == kDosOk) {
      EXPECT_GE(fd, 0) << r.path;
      EXPECT_EQ(CloseShared(fd), kDosOk);
    } else {
      EXPECT_EQ(fd, -1) << r.path;
    }
  }
  EXPECT_EQ(ReadText(dir.File("ro")), "x");  // the refused truncation did nothing
}

TEST(OpenSharedTest, TooManyOpenFiles) {
  TempDir dir;
  WriteText(dir.File("f"), "x");
  pid_t pid = fork();
  if (pid == 0) {
    // Exhaust a small descriptor limit, then one more open.
    struct rlimit rl {
      16, 16
    };
    setrlimit(RLIMIT_NOFILE, &rl);
    int fd = 0;
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    _exit(OpenShared(dir.File("f"), Disposition::kOpenExisting, 0x40, &fd));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDosTooManyOpen);
}

// The DOS sharing rules between two processes for the open modes in use.
const uint8_t kModes[] = {0x40, 0x42, 0x12, 0x10, 0x21, 0x20};
// kAllowed[holder][newcomer], from the DOS rules: a newcomer's access
// must not be denied by the holder, and the newcomer may not deny an
// access the holder already has.
const bool kAllowed[6][6] = {
    //            0x40   0x42   0x12   0x10   0x21   0x20
    /* 0x40 */ {true, true, false, false, true, true},
    /* 0x42 */ {true, true, false, false, false, false},
    /* 0x12 */ {false, false, false, false, false, false},
    /* 0x10 */ {false, false, false, false, false, false},
    /* 0x21 */ {true, false, false, false, false, false},
    /* 0x20 */ {true, false, false, false, false, true},
};

TEST(OpenSharedTest, SharingMatrixBetweenProcesses) {
  TempDir dir;
  std::string path = dir.File("shared.dat");
  WriteText(path, "data");
  for (int h = 0; h < 6; ++h) {
    Holder holder(path, kModes[h]);
    ASSERT_EQ(holder.result(), kDosOk) << "holder " << std::hex << int{kModes[h]};
    for (int n = 0; n < 6; ++n) {
      int fd = -1;
      int rc = OpenShared(path, Disposition::kOpenExisting, kModes[n], &fd);
      EXPECT_EQ(rc, kAllowed[h][n] ? kDosOk : kDosSharingViolation)
          << std::hex << "holder " << int{kModes[h]} << " newcomer " << int{kModes[n]};
      if (fd >= 0) CloseShared(fd);
    }
    holder.Release();
    // Once the holder is gone everything opens again.
    int fd = -1;
    EXPECT_EQ(OpenShared(path, Disposition::kOpenExisting, 0x12, &fd), kDosOk);
    CloseShared(fd);
  }
}

// A file the open creates itself takes its markers on a path of its own.
TEST(OpenSharedTest, NewFileHoldsItsSharingAtOnce) {
  TempDir dir;
  for (int h = 0; h < 6; ++h) {
    std::string path = dir.File("new" + std::to_string(h));
    int holder = -1;
    ASSERT_EQ(OpenShared(path, Disposition::kCreateNew, kModes[h], &holder), kDosOk);
    for (int n = 0; n < 6; ++n) {
      int fd = -1;
      int rc = OpenShared(path, Disposition::kOpenExisting, kModes[n], &fd);
      EXPECT_EQ(rc, kAllowed[h][n] ? kDosOk : kDosSharingViolation)
          << std::hex << "creator " << int{kModes[h]} << " newcomer " << int{kModes[n]};
      if (fd >= 0) CloseShared(fd);
    }
    CloseShared(holder);
    int fd = -1;
    EXPECT_EQ(OpenShared(path, Disposition::kOpenExisting, 0x12, &fd), kDosOk);
    CloseShared(fd);
  }
}

// One of two processes that open the same file at the same moment: it
// waits until the parent closes `go` (the write end of a pipe), opens, reports, and keeps the file
// open until released.  `create` opens with kCreateNew; otherwise it opens the existing file,
// trying again while the other has not made it yet.
class Racer {
 public:
  Racer(const std::string& path, uint8_t open_mode, bool create, const int go[2]) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      int fd = -1;
      int rc = kDosFileNotFound;
      if (create) {
        rc = OpenShared(path, Disposition::kCreateNew, open_mode, &fd);
      } else {
        for (long i = 0; i < 100000000; ++i) {
          rc = OpenShared(path, Disposition::kOpenExisting, open_mode, &fd);
          if (rc != kDosFileNotFound) break;
        }
      }
      char byte = static_cast<char>(rc);
      (void)!write(ready[1], &byte, 1);
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    ready_ = ready[0];
    release_ = release[1];
  }
  ~Racer() {
    close(ready_);
    close(release_);
    int status;
    waitpid(pid_, &status, 0);
  }
  int Result() {
    char rc = -1;
    if (read(ready_, &rc, 1) != 1) ADD_FAILURE() << "racer died";
    return rc;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1, release_ = -1;
};

// Two processes open one file at once in modes that exclude each other,
// both opening it as it is or one of them creating it: however their calls
// interleave, never do both get the file.
TEST(OpenSharedTest, RacingOpensInConflictingModesNeverBothSucceed) {
  TempDir dir;
  std::string path = dir.File("race.dat");
  int conflicts = 0;
  for (bool create : {false, true}) {
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 6; ++b) {
        // Either order of the two would refuse the second.
        if (kAllowed[a][b] || kAllowed[b][a]) continue;
        ++conflicts;
        for (int trial = 0; trial < 20; ++trial) {
          unlink(path.c_str());
          if (!create) WriteText(path, "data");
          int go[2];
          ASSERT_EQ(pipe(go), 0);
          Racer first(path, kModes[a], create, go);
          Racer second(path, kModes[b], false, go);
          close(go[0]);
          close(go[1]);  // both start now
          int r1 = first.Result(), r2 = second.Result();
          ASSERT_FALSE(r1 == kDosOk && r2 == kDosOk)
              << std::hex << "modes " << int{kModes[a]} << " and " << int{kModes[b]}
              << (create ? ", the first creating the file" : "");
          for (int r : {r1, r2}) EXPECT_TRUE(r == kDosOk || r == kDosSharingViolation) << r;
        }
      }
    }
  }
  EXPECT_GT(conflicts, 20);
}

TEST(OpenSharedTest, SameProcessOpensConflictToo) {
  TempDir dir;
  std::string path = dir.File("f");
  WriteText(path, "x");
  int a = -1, b = -1;
  ASSERT_EQ(OpenShared(path, Disposition::kOpenExisting, 0x12, &a), kDosOk);
  EXPECT_EQ(OpenShared(path, Disposition::kOpenExisting, 0x40, &b), kDosSharingViolation);
  CloseShared(a);
  EXPECT_EQ(OpenShared(path, Disposition::kOpenExisting, 0x40, &b), kDosOk);
  CloseShared(b);
}

TEST(OpenSharedTest, RewriteWaitsForTheSharingCheck) {
  TempDir dir;
  std::string path = dir.File("busy.dat");
  WriteText(path, "keep me");
  Holder reader(path, 0x40);
  ASSERT_EQ(reader.result(), kDosOk);
  int fd = -1;
  EXPECT_EQ(OpenShared(path, Disposition::kCreateOrTruncate, 0x12, &fd), kDosSharingViolation);
  EXPECT_EQ(ReadText(path), "keep me");
  reader.Release();
  ASSERT_EQ(OpenShared(path, Disposition::kCreateOrTruncate, 0x12, &fd), kDosOk);
  CloseShared(fd);
  EXPECT_EQ(ReadText(path), "");
}

TEST(OpenSharedTest, RegionLocksAreApartFromSharing) {
  TempDir dir;
  std::string path = dir.File("base.jhr");
  WriteText(path, "JAM");
  // The other process shares the file and locks byte 0 as the JAM code does.
  Holder holder(path, 0x42, 0);
  ASSERT_EQ(holder.result(), kDosOk);
  int fd = -1;
  ASSERT_EQ(OpenShared(path, Disposition::kOpenExisting, 0x42, &fd), kDosOk);
  EXPECT_EQ(LockRegion(fd, 0, 1), kDosLockViolation);
  EXPECT_EQ(LockRegion(fd, 1, 10), kDosOk);  // other bytes are free
  holder.Release();
  EXPECT_EQ(LockRegion(fd, 0, 1), kDosOk);
  EXPECT_EQ(UnlockRegion(fd, 0, 11), kDosOk);
  CloseShared(fd);
}

TEST(FileSystemTest, WriteToFullDevice) {
  int fd = -1;
  ASSERT_EQ(OpenShared("/dev/full", Disposition::kOpenExisting, 0x21, &fd), kDosOk);
  size_t done = 99;
  EXPECT_EQ(WriteFd(fd, "abc", 3, &done), kDosDiskFull);
  EXPECT_EQ(done, 0u);
  CloseShared(fd);
}

// StatLink looks at the name itself, StatPath at what it leads to; both
// tell one file by device and inode whatever the name.
TEST(FileSystemTest, StatLinkSeesTheLinkItself) {
  TempDir dir;
  WriteText(dir.File("real"), "data");
  ASSERT_EQ(symlink(dir.File("real").c_str(), dir.File("link").c_str()), 0);
  struct Case {
    const char* name;
    bool link_regular, path_regular;
  };
  const Case cases[] = {{"real", true, true}, {"link", false, true}};
  FileInfo real;
  ASSERT_EQ(StatPath(dir.File("real"), &real), kDosOk);
  for (const Case& c : cases) {
    FileInfo by_link, by_path;
    ASSERT_EQ(StatLink(dir.File(c.name), &by_link), kDosOk) << c.name;
    ASSERT_EQ(StatPath(dir.File(c.name), &by_path), kDosOk) << c.name;
    EXPECT_EQ(by_link.is_regular, c.link_regular) << c.name;
    EXPECT_EQ(by_path.is_regular, c.path_regular) << c.name;
    EXPECT_EQ(by_path.inode, real.inode) << c.name;
  }
  FileInfo none;
  EXPECT_EQ(StatLink(dir.File("none"), &none), kDosFileNotFound);
}

// ProbePath answers whether a name is there without telling a missing
// directory apart (StatPath looks at the parent to do that).
TEST(FileSystemTest, ProbePathTellsOnlyWhetherTheNameIsThere) {
  TempDir dir;
  WriteText(dir.File("here"), "x");
  ASSERT_EQ(symlink("gone", dir.File("dangling").c_str()), 0);
  struct Row {
    std::string path;
    int probe, stat;
  } rows[] = {
      {dir.File("here"), kDosOk, kDosOk},
      {dir.path(), kDosOk, kDosOk},
      {dir.File("missing"), kDosFileNotFound, kDosFileNotFound},
      {dir.File("dangling"), kDosFileNotFound, kDosFileNotFound},
      {dir.File("nodir/missing"), kDosFileNotFound, kDosPathNotFound},
      {dir.File("here/below"), kDosPathNotFound, kDosPathNotFound},
  };
  for (const Row& r : rows) {
    FileInfo info;
    EXPECT_EQ(ProbePath(r.path), r.probe) << r.path;
    EXPECT_EQ(StatPath(r.path, &info), r.stat) << r.path;
  }
}

TEST(FileSystemTest, RenameNeverReplaces) {
  TempDir dir;
  WriteText(dir.File("a"), "a");
  WriteText(dir.File("b"), "b");
  EXPECT_EQ(RenamePath(dir.File("a"), dir.File("b")), kDosAccessDenied);
  EXPECT_EQ(ReadText(dir.File("b")), "b");
  EXPECT_EQ(RenamePath(dir.File("a"), dir.File("c")), kDosOk);
  EXPECT_EQ(RenamePath(dir.File("missing"), dir.File("d")), kDosFileNotFound);
}

TEST(FileSystemTest, RenameAcrossFileSystems) {
  struct stat a {
  }, b{};
  TempDir dir;
  if (stat(dir.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  WriteText(dir.File("x"), "x");
  std::string target = "/dev/shm/zk-rename-" + std::to_string(getpid());
  EXPECT_EQ(RenamePath(dir.File("x"), target), kDosNotSameDevice);
  unlink(target.c_str());
}

TEST(FileSystemTest, ListDirectoryKinds) {
  TempDir dir;
  WriteText(dir.File("f"), "");
  mkdir(dir.File("d").c_str(), 0755);
  symlink(dir.File("d").c_str(), dir.File("ld").c_str());
  std::vector<DirEntry> entries;
  ASSERT_EQ(ListDirectory(dir.path(), &entries), kDosOk);
  ASSERT_EQ(entries.size(), 3u);
  for (const DirEntry& e : entries) {
    bool want_regular = e.name == "f";
    bool want_symlink = e.name == "ld";
    EXPECT_EQ(e.is_regular, want_regular) << e.name;
    EXPECT_EQ(e.is_directory, !want_regular) << e.name;
    EXPECT_EQ(e.is_symlink, want_symlink) << e.name;
  }
  EXPECT_EQ(ListDirectory(dir.File("none"), &entries), kDosPathNotFound);
}

TEST(FileSystemTest, ExecutablePathIsResolved) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(ExecutablePath(), std::string(buf, static_cast<size_t>(n)));
}

}  // namespace
}  // namespace zk::platform

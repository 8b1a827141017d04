/*
 * Exercises the file layer against a real file system, mostly inside temporary directories, with
 * one group of tests for each kind of operation. Retry behaviour is observed without waiting: a
 * sleeper hook records the pauses, and LastOpenAttempts tells how far the last open got. Conflicts
 * with other programs are produced by a child process that holds a file open, and a full disk by a
 * child with a file-size limit or by /dev/full. The sleeper hook, the current directory and PATH
 * are state of the whole process, so the tests that change them do it through scoped objects. Many
 * tests are tables whose rows name the input and the expected outcome.
 */
#include "common/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dates.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using zk::testing::PathExists;
using zk::testing::ReadText;
using zk::testing::ScopedChdir;
using zk::testing::TempDir;
using zk::testing::WriteText;

// Counts the pauses of the retry scheme instead of sleeping; `on_pause`
// may act on the n-th pause (1-based).
class CountingSleeper {
 public:
  // The installed callback captures `this`, so the object has to stay where it was constructed for
  // as long as the hook is in place. There is one hook for the whole process, so two counters
  // alive at once would displace each other.
  explicit CountingSleeper(std::function<void(int)> on_pause = nullptr)
      : on_pause_(std::move(on_pause)) {
    SetRetrySleeper([this](int ms) {
      // The pause is recorded before the callback runs, so the number handed over already includes
      // the current pause, and a callback that releases a file acts before the next attempt is
      // made.
      pauses_.push_back(ms);
      if (on_pause_) on_pause_(static_cast<int>(pauses_.size()));
    });
  }
  // The hook refers to this object and must be gone before its members are; passing nullptr also
  // brings the real pause back for later tests.
  ~CountingSleeper() { SetRetrySleeper(nullptr); }
  const std::vector<int>& pauses() const { return pauses_; }

 private:
  std::function<void(int)> on_pause_;
  std::vector<int> pauses_;
};

// Another program holding a file: a child process that opens it through
// OpenFile with the given open mode and keeps it open until released.
class FileHolder {
 public:
  // The name and mode are captured by value because the callback may outlive the constructor's
  // arguments. The file must exist already, since mode "R" creates nothing; the access and the
  // sharing come from open_mode alone.
  FileHolder(const std::string& name, uint8_t open_mode)
      : program_([this, name, open_mode] {
          // OpenResult converts to bool only explicitly, hence the cast.
          return static_cast<bool>(OpenFile(file_, name, "R", 1, open_mode));
        }) {}
  // Closes the file in the other program and waits until it has ended.
  void Release() { program_.Release(); }

 private:
  // Declared before program_ because members are constructed in declaration order: the callback
  // given to program_ uses this file, which must be constructed by then.
  File file_;  // the other program's copy holds the file
  testing::OtherProgram program_;
};

// Runs `body` in a child process with a file-size limit, so that writes
// past `limit` bytes fall short like on a full disk; returns its exit code.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond the
    // limit returns an error instead, which is what the code under test has to handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {
      limit, limit
    };
    // Set in the child only, because an unprivileged process that lowers its hard limit cannot
    // raise it again, and the test program itself must go on writing files of any size.
    setrlimit(RLIMIT_FSIZE, &rl);
    // Leaves with _exit so that the child neither runs the parent's exit handlers nor flushes
    // copies of its output buffers. Only the low 8 bits of the result reach the parent, so bodies
    // should return small values.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no body can return through its exit status, so a
  // crash is not mistaken for a result of 0 or 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ------------------------------------------------------------- OpenFile

TEST(OpenFileTest, ModesOnMissingAndExistingFiles) {
  TempDir dir;
  struct Row {
    const char* label;
    bool exists;  // "data" is present before the open
    const char* mode;
    bool want_ok;
    int want_attempts;
    int64_t want_position;     // bytes, after a successful open
    const char* want_content;  // afterwards; nullptr: no file
  } rows[] = {
      {"R missing", false, "R", false, 1, 0, nullptr},
      {"R existing", true, "R", true, 1, 0, "data"},
      {"N missing creates", false, "N", true, 1, 0, ""},
      {"N existing fails at once", true, "N", false, 1, 0, "data"},
      {"W missing creates", false, "W", true, 1, 0, ""},
      {"W existing truncates", true, "W", true, 1, 0, ""},
      {"A missing", false, "A", false, 1, 0, nullptr},
      {"A existing at end", true, "A", true, 1, 4, "data"},
      {"X missing creates, at 0", false, "X", true, 1, 0, ""},
      {"X existing at end", true, "X", true, 1, 4, "data"},
      {"lower case mode", true, "a", true, 1, 4, "data"},
  };
  // The rows share one path, so the file is removed and, where the row asks for it, written afresh
  // with its 4 bytes. Without this a row would see what the previous one left behind.
  for (const Row& r : rows) {
    std::string path = dir.File("data");
    unlink(path.c_str());
    if (r.exists) WriteText(path, "data");
    CountingSleeper sleeper;
    File f;
    EXPECT_EQ(static_cast<bool>(OpenFile(f, path, r.mode, 1, kReadWriteDenyNone)), r.want_ok)
        << r.label;
    EXPECT_EQ(f.IsOpen(), r.want_ok) << r.label;
    EXPECT_EQ(LastOpenAttempts(), r.want_attempts) << r.label;
    EXPECT_TRUE(sleeper.pauses().empty()) << r.label;
    if (r.want_ok) {
      // With a record size of 1 the position in records equals the byte offset: "A" and "X" on the
      // existing "data" start at 4, the other successful modes at 0.
      EXPECT_EQ(f.Position(), r.want_position) << r.label;
    }
    f.Close();
    if (r.want_content == nullptr) {
      EXPECT_FALSE(PathExists(path)) << r.label;
    } else {
      EXPECT_EQ(ReadText(path), r.want_content) << r.label;
    }
  }
}

TEST(OpenFileTest, NotFoundAndPathNotFoundFailAtOnce) {
  TempDir dir;
  CountingSleeper sleeper;
  File f;
  OpenResult opened1 = OpenFile(f, dir.File("none.dat"), "R", 1, kReadDenyNone);
  EXPECT_FALSE(opened1);
  EXPECT_EQ(LastOpenAttempts(), 1);
  EXPECT_EQ(opened1.code(), kErrFileNotFound);
  OpenResult opened2 = OpenFile(f, dir.File("nodir/x.dat"), "W", 1, kReadWriteExclusive);
  EXPECT_FALSE(opened2);
  EXPECT_EQ(LastOpenAttempts(), 1);
  EXPECT_EQ(opened2.code(), kErrPathNotFound);
  // An empty name is refused even with "W", which would otherwise create a missing file.
  EXPECT_FALSE(OpenFile(f, "", "W", 1, kReadWriteExclusive));
  EXPECT_TRUE(sleeper.pauses().empty());
}

// A new file tells a name that is taken apart from a missing directory,
// and neither is retried.
TEST(OpenFileTest, NewFileTellsTakenNameFromMissingDirectory) {
  TempDir dir;
  WriteText(dir.File("1.msg"), "taken");
  CountingSleeper sleeper;
  struct Case {
    std::string name;
    bool exists, dir_missing;
  };
  // The same mode on two names separates the two reasons a new file cannot be made: code 80 for
  // the name that is taken, code 3 for the directory that is not there. A caller looking for a
  // free message number needs to know which it was.
  const Case cases[] = {
      {"1.msg", true, false},
      {"nodir/1.msg", false, true},
  };
  for (const Case& c : cases) {
    File f;
    OpenResult opened = OpenFile(f, dir.File(c.name), "N", 1, kReadWriteExclusive);
    EXPECT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.exists(), c.exists) << c.name;
    EXPECT_EQ(opened.dir_missing(), c.dir_missing) << c.name;
    EXPECT_EQ(LastOpenAttempts(), 1) << c.name;
  }
  EXPECT_EQ(ReadText(dir.File("1.msg")), "taken");
  EXPECT_TRUE(sleeper.pauses().empty());
}

// The child holds the file with 0x12, so even a reader that denies nothing is in conflict with it.
// Attempts 1 to 5 follow each other directly and attempts 6 to 31 have a pause each, 26 in all.
// Slept for real, that would be 26 x 500 ms = 13 seconds for each failing open, so the counter has
// to be installed before the opens.
TEST(OpenFileTest, FileHeldByAnotherProgramGivesThirtyOneAttempts) {
  TempDir dir;
  std::string path = dir.File("BUSY.DAT");
  WriteText(path, "busy");
  FileHolder other(path, kReadWriteExclusive);
  CountingSleeper sleeper;
  File f;
  OpenResult opened3 = OpenFile(f, path, "R", 1, kReadDenyNone);
  EXPECT_FALSE(opened3);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(LastOpenAttempts(), 31);
  EXPECT_EQ(opened3.code(), kErrSharingViolation);
  // Attempts 6..31 each after a 500 ms pause.
  EXPECT_EQ(sleeper.pauses(), std::vector<int>(26, 500));
  // "S" retries a sharing conflict all the same.
  EXPECT_FALSE(OpenFile(f, path, "RS", 1, kReadDenyNone));
  EXPECT_EQ(LastOpenAttempts(), 31);
}

TEST(OpenFileTest, SucceedsOnceTheOtherProgramLetsGo) {
  TempDir dir;
  std::string path = dir.File("busy.dat");
  WriteText(path, "busy");
  FileHolder other(path, kReadExclusive);
  // The other program closes the file during the third pause, which comes
  // before attempt 8.
  CountingSleeper sleeper([&](int n) {
    // The first three pauses come before attempts 6, 7 and 8. Release returns only after the other
    // program has ended, so attempt 8 cannot race with the closing of the file.
    if (n == 3) other.Release();
  });
  File f;
  EXPECT_TRUE(OpenFile(f, path, "W", 1, kReadWriteExclusive));
  EXPECT_EQ(LastOpenAttempts(), 8);
  EXPECT_EQ(sleeper.pauses().size(), 3u);
}

// Both sides ask for read and write access with mode 0x42. The sharing part denies nothing, so the
// second open succeeds on its first attempt while the other program still has the file.
TEST(OpenFileTest, DenyNoneOpensShareTheFile) {
  TempDir dir;
  std::string path = dir.File("log.txt");
  WriteText(path, "x");
  FileHolder other(path, kReadWriteDenyNone);
  CountingSleeper sleeper;
  File f;
  EXPECT_TRUE(OpenFile(f, path, "A", 1, kReadWriteDenyNone));
  EXPECT_EQ(LastOpenAttempts(), 1);
}

TEST(OpenFileTest, ReadOnlyOptions) {
  TempDir dir;
  std::string path = dir.File("ro.dat");
  WriteText(path, "ro");
  // Without write permission the requested 0x42 is refused as access denied and not as a sharing
  // conflict, which is the case the option letters tell apart.
  chmod(path.c_str(), 0444);
  struct Row {
    const char* mode;
    bool want_ok;
    int want_attempts;
  } rows[] = {
      {"RE", true, 2},   // second attempt with read, deny write
      {"RF", false, 2},  // refused before the second attempt
      {"R", false, 31},  // access denied is retried like a busy file
      {"RS", false, 1},  // ... but not where only sharing conflicts are
  };
  for (const Row& r : rows) {
    CountingSleeper sleeper;
    File f;
    EXPECT_EQ(static_cast<bool>(OpenFile(f, path, r.mode, 1, kReadWriteDenyNone)), r.want_ok)
        << r.mode;
    // "RF" reports 2 although its second open is never carried out: the count includes an attempt
    // that was begun and then given up. "RE" uses its second attempt to switch from 0x42 to 0x20.
    EXPECT_EQ(LastOpenAttempts(), r.want_attempts) << r.mode;
    EXPECT_EQ(ReadText(path), "ro") << r.mode;
  }
  // "RE" holds the read-only file with read, deny write: readers may join,
  // an exclusive open may not.
  {
    CountingSleeper sleeper;
    // All three are alive together because the test is about sharing between opens. `held` ends up
    // with 0x20 and `reader` with 0x40, which are compatible; `exclusive` asks for 0x10 and uses
    // up all its attempts, which is why this block needs a counter of its own.
    File held, reader, exclusive;
    ASSERT_TRUE(OpenFile(held, path, "RE", 1, kReadWriteDenyNone));
    EXPECT_TRUE(OpenFile(reader, path, "R", 1, kReadDenyNone));
    OpenResult opened4 = OpenFile(exclusive, path, "R", 1, kReadExclusive);
    EXPECT_FALSE(opened4);
    EXPECT_EQ(opened4.code(), kErrSharingViolation);
  }
  // "E" on a writable file keeps the caller's mode.
  chmod(path.c_str(), 0644);
  File f;
  EXPECT_TRUE(OpenFile(f, path, "RE", 1, kReadWriteDenyNone));
  EXPECT_EQ(LastOpenAttempts(), 1);
  // The write shows that the access is still read and write: had the open fallen back to 0x20, the
  // file would be open for reading only and this would fail.
  EXPECT_TRUE(f.WriteBytes("RW", 2));
}

// A directory is recognised between the first and the second attempt, so binary and text opens
// both report 2 attempts and do not go through the whole retry time.
TEST(OpenFileTest, DirectoryFailsBeforeTheSecondAttempt) {
  TempDir dir;
  CountingSleeper sleeper;
  File f;
  EXPECT_FALSE(OpenFile(f, dir.path(), "R", 1, kReadDenyNone));
  EXPECT_EQ(LastOpenAttempts(), 2);
  TextFile t;
  EXPECT_FALSE(OpenText(t, dir.path(), 'R', kReadDenyNone));
  EXPECT_EQ(LastOpenAttempts(), 2);
}

TEST(OpenFileTest, RecordsAreCountedInTheRecordSize) {
  TempDir dir;
  std::string path = dir.File("rec.dat");
  File f;
  ASSERT_TRUE(OpenFile(f, path, "W", 4, kReadWriteExclusive));
  // The count is in records: two records of 4 bytes take the 8 letters. WriteBytes ignores the
  // record size, but its 4 bytes happen to make one more record, so the file has 12 bytes and Size
  // gives 12 / 4 = 3.
  EXPECT_EQ(f.Write("aaaabbbb", 2), 2u);
  EXPECT_TRUE(f.WriteBytes("cccc", 4));
  EXPECT_EQ(f.Size(), 3);
  EXPECT_EQ(f.SizeBytes(), 12);
  // Record 1 starts at byte 4, so the two records read are "bbbb" and "cccc" and the position ends
  // at record 3.
  ASSERT_TRUE(f.Seek(1));
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 8), "bbbbcccc");
  EXPECT_EQ(f.Position(), 3);
  EXPECT_EQ(f.Read(buf, 1), 0u);  // at the end
  // Truncate cuts at the current position, so the seek decides what is kept: record 1 means byte
  // 4, which leaves only "aaaa".
  ASSERT_TRUE(f.Seek(1));
  EXPECT_TRUE(f.Truncate());
  EXPECT_EQ(f.SizeBytes(), 4);
  EXPECT_TRUE(CloseFile(f));
  EXPECT_FALSE(CloseFile(f));  // not open any more
}

TEST(OpenFileTest, PartialRecordIsReadButNotCounted) {
  TempDir dir;
  std::string path = dir.File("short.dat");
  WriteText(path, "abcdef");
  File f;
  ASSERT_TRUE(OpenFile(f, path, "R", 4, kReadDenyNone));
  char buf[8];
  // Six bytes at 4 per record are one whole record and 2 bytes over. The call asks for 8 bytes and
  // gets 6, but reports only the complete record, so a caller can tell that the tail is not a
  // record.
  EXPECT_EQ(f.Read(buf, 2), 1u);
  EXPECT_EQ(f.Size(), 1);
}

TEST(OpenFileTest, FullDiskIsReported) {
  File f;
  // On Linux /dev/full can be opened and then fails each write for lack of space. Mode "R" only
  // says that the file must exist; the write access comes from the open mode 0x21.
  ASSERT_TRUE(OpenFile(f, "/dev/full", "R", 1, kWriteDenyWrite));
  EXPECT_FALSE(f.WriteBytes("x", 1));
  EXPECT_EQ(f.last_error(), kErrDiskFull);
  EXPECT_EQ(f.Write("xy", 2), 0u);
}

TEST(OpenFileTest, MovedFileStaysOpen) {
  TempDir dir;
  File a;
  ASSERT_TRUE(OpenFile(a, dir.File("m"), "W", 1, kReadWriteExclusive));
  File b(std::move(a));
  // A moved-from file must count as not open, or its destructor would close the descriptor that
  // now belongs to the new owner. The write through `b` and the successful close through `c` show
  // that the descriptor survived both moves.
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(b.WriteBytes("ok", 2));
  File c;
  c = std::move(b);
  EXPECT_TRUE(c.Close());
  EXPECT_EQ(ReadText(dir.File("m")), "ok");
}

// Both opens are in one process and still conflict, so a lock has to belong to the open file and
// not to the process. Classic POSIX record locks would not do: they never conflict within their
// own process. Both files have write access, which makes the locks exclusive.
TEST(OpenFileTest, LockBytes) {
  TempDir dir;
  std::string path = dir.File("x.jhr");
  WriteText(path, "JAM");
  File a, b;
  ASSERT_TRUE(OpenFile(a, path, "R", 1, kReadWriteDenyNone));
  ASSERT_TRUE(OpenFile(b, path, "R", 1, kReadWriteDenyNone));
  EXPECT_TRUE(a.LockBytes(0, 1));
  EXPECT_FALSE(b.LockBytes(0, 1));
  EXPECT_TRUE(a.UnlockBytes(0, 1));
  EXPECT_TRUE(b.LockBytes(0, 1));
}

// ------------------------------------------------------------- letter case

TEST(FileNameCaseTest, ExistingFileIsFoundInAnyCase) {
  TempDir dir;
  WriteText(dir.File("config.zk"), "cfg");
  File f;
  ASSERT_TRUE(OpenFile(f, dir.File("CONFIG.ZK"), "R", 1, kReadDenyNone));
  EXPECT_EQ(f.path(), dir.File("config.zk"));
  f.Close();
  // Rewriting under another case rewrites that file: no second file.
  ASSERT_TRUE(OpenFile(f, dir.File("Config.Zk"), "W", 1, kReadWriteExclusive));
  ASSERT_TRUE(f.WriteBytes("new", 3));
  f.Close();
  EXPECT_EQ(ReadText(dir.File("config.zk")), "new");
  // The pattern "*.*" takes every name, whatever its letter case, so a count of 1 shows that the
  // rewrite left no "Config.Zk" beside the original.
  EXPECT_EQ(FindFiles(dir.File("*.*")).size(), 1u);
  EXPECT_TRUE(FileExists(dir.File("CONFIG.zk")));
  EXPECT_EQ(SizeOfFile(dir.File("CONFIG.ZK")), 3);
}

TEST(FileNameCaseTest, NewFileKeepsItsName) {
  TempDir dir;
  ASSERT_TRUE(CreateEmptyFile(dir.File("LOCK.ZK")));
  EXPECT_TRUE(PathExists(dir.File("LOCK.ZK")));
  EXPECT_FALSE(PathExists(dir.File("lock.zk")));
  // "N" treats a case variant as the file existing.
  File f;
  // A file system that tells letter case apart would allow "lock.zk" next to "LOCK.ZK". The lookup
  // has to find the variant first, or two programs could each believe they had created the lock.
  EXPECT_FALSE(OpenFile(f, dir.File("lock.zk"), "N", 1, kReadWriteExclusive));
}

TEST(FileNameCaseTest, TheNameAsGivenWinsOverItsVariants) {
  TempDir dir;
  WriteText(dir.File("Mixed.Txt"), "given");
  WriteText(dir.File("MIXED.TXT"), "upper");
  File f;
  ASSERT_TRUE(OpenFile(f, dir.File("Mixed.Txt"), "R", 1, kReadDenyNone));
  EXPECT_EQ(f.path(), dir.File("Mixed.Txt"));
  f.Close();
  // No exact name: the first variant in byte order, as every program picks.
  ASSERT_TRUE(OpenFile(f, dir.File("mixed.txt"), "A", 1, kReadDenyNone));
  EXPECT_EQ(f.path(), dir.File("MIXED.TXT"));
  f.Close();
  TextFile t;
  ASSERT_TRUE(OpenText(t, dir.File("mixed.TXT"), 'R', kReadDenyNone));
  EXPECT_EQ(t.path(), dir.File("MIXED.TXT"));
}

// A name once found missing is looked for again in every case: a variant
// another program makes later is the file, and no second one is made
// beside it; once that one is gone the name is made as given.
TEST(FileNameCaseTest, VariantMadeLaterByAnotherProgramIsTheFile) {
  TempDir dir;
  const std::string base = dir.File("BASE.JHR");
  // The lookups that find nothing must come before the file is made: they give the layer the
  // chance to remember "missing", which the checks after the shell command show it must not rely
  // on.
  EXPECT_FALSE(FileExists(base));
  EXPECT_EQ(ResolveName(base), base);
  // A shell creates the file so that nothing in this process is told about it; the layer has to
  // notice the new entry in the directory by itself.
  ASSERT_EQ(std::system(("echo theirs >" + dir.File("base.jhr")).c_str()), 0);
  EXPECT_TRUE(FileExists(base));
  EXPECT_EQ(ResolveName(base), dir.File("base.jhr"));
  File f;
  EXPECT_FALSE(OpenFile(f, base, "N", 1, kReadWriteExclusive));
  ASSERT_TRUE(OpenFile(f, dir.File("Base.Jhr"), "W", 1, kReadWriteExclusive));
  ASSERT_TRUE(f.WriteBytes("ours", 4));
  f.Close();
  EXPECT_EQ(ReadText(dir.File("base.jhr")), "ours");
  EXPECT_EQ(FindFiles(dir.File("*")).size(), 1u);
  // Again removed from outside. The next "N" must not hold on to the vanished variant and creates
  // the name in the spelling it was given.
  ASSERT_EQ(std::system(("rm " + dir.File("base.jhr")).c_str()), 0);
  ASSERT_TRUE(OpenFile(f, base, "N", 1, kReadWriteExclusive));
  f.Close();
  EXPECT_TRUE(PathExists(base));
  EXPECT_EQ(FindFiles(dir.File("*")).size(), 1u);
}

// The gateway's own names (job files) are made and found exactly: a
// variant in another letter case is another program's file.
TEST(FileNameCaseTest, OwnNamesAreUsedExactly) {
  TempDir dir;
  WriteText(dir.File("pm0001.dat"), "theirs");
  EXPECT_TRUE(FileExists(dir.File("PM0001.DAT")));
  EXPECT_FALSE(FileExists(dir.File("PM0001.DAT"), NameLookup::kExact));
  EXPECT_TRUE(FileExists(dir.File("pm0001.dat"), NameLookup::kExact));
  File f;
  OpenResult opened5 =
      OpenFile(f, dir.File("PM0001.DAT"), "R", 1, kReadDenyNone, NameLookup::kExact);
  EXPECT_FALSE(opened5);
  EXPECT_EQ(opened5.code(), kErrFileNotFound);
  // With the exact lookup the small-letter file does not count as the name being taken, so "N"
  // succeeds here and two files differing only in case exist side by side. The second "N" further
  // down fails because now the very name is there.
  ASSERT_TRUE(OpenFile(f, dir.File("PM0001.DAT"), "N", 1, kReadWriteDenyNone, NameLookup::kExact));
  ASSERT_TRUE(f.WriteBytes("ours", 4));
  f.Close();
  EXPECT_EQ(ReadText(dir.File("pm0001.dat")), "theirs");
  EXPECT_EQ(ReadText(dir.File("PM0001.DAT")), "ours");
  EXPECT_FALSE(OpenFile(f, dir.File("PM0001.DAT"), "N", 1, kReadWriteDenyNone, NameLookup::kExact));
  ASSERT_TRUE(OpenFile(f, dir.File("PM0002.XQT"), "W", 1, kReadWriteDenyNone, NameLookup::kExact));
  f.Close();
  // A rename never replaces a file, and needs its source.
  WriteText(dir.File("PM0001.CM$"), "cmd");
  WriteText(dir.File("PM0001.CMD"), "old");
  // The three renames cover a target that exists, a source that exists only in another letter
  // case, and a pair that is in order. Only the last may move anything, and the old command file
  // has to keep its contents.
  EXPECT_FALSE(RenameFile(dir.File("PM0001.CM$"), dir.File("PM0001.CMD"), NameLookup::kExact));
  EXPECT_FALSE(RenameFile(dir.File("pm0001.cm$"), dir.File("PM0003.CMD"), NameLookup::kExact));
  EXPECT_TRUE(RenameFile(dir.File("PM0001.CM$"), dir.File("PM0002.CMD"), NameLookup::kExact));
  EXPECT_EQ(ReadText(dir.File("PM0002.CMD")), "cmd");
  EXPECT_EQ(ReadText(dir.File("PM0001.CMD")), "old");
}

TEST(FileNameCaseTest, DirectoryPartIsUsedAsGiven) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("Sub"));
  WriteText(dir.File("Sub/a.txt"), "a");
  // Only the last component is matched in any letter case. "Sub/A.TXT" finds a.txt, while
  // "SUB/a.txt" fails because the directory must be spelled as it is on disk.
  EXPECT_TRUE(FileExists(dir.File("Sub/A.TXT")));
  EXPECT_FALSE(FileExists(dir.File("SUB/a.txt")));
  EXPECT_EQ(ResolveName(dir.File("Sub/A.TXT")), dir.File("Sub/a.txt"));
  EXPECT_EQ(ResolveName(dir.File("Sub/none")), dir.File("Sub/none"));
}

// ------------------------------------------------------------- text files

TEST(TextFileTest, ReadsEveryLineEnd) {
  TempDir dir;
  struct Row {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
  } rows[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"mixed", "a\r\n\nb\r\rc", {"a", "", "b", "", "c"}},
      {"no final line end", "one\ntwo", {"one", "two"}},
      {"empty", "", {}},
      {"only line end", "\r\n", {""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      // The CR is the last byte of the first 4096-byte block.
      {"CR LF split by the block", std::string(4095, 'a') + "\r\nb", {std::string(4095, 'a'), "b"}},
      {"CR at the end of the block", std::string(4095, 'a') + "\rb", {std::string(4095, 'a'), "b"}},
      {"overlong line is cut",
       std::string(TextFile::kMaxLineLength + 9000, 'x') + "\nb",
       {std::string(TextFile::kMaxLineLength, 'x'), "b"}},
  };
  // A CR directly followed by LF is one line end, any other CR or LF is one by itself. In
  // "a\r\n\nb\r\rc" the CR LF ends "a", the lone LF gives an empty line, the first CR ends "b",
  // the second gives another empty line, and "c" ends with the file. In the overlong row 65536
  // bytes are kept, 9000 are skipped, and "b" is still read as the next line.
  for (const Row& r : rows) {
    std::string path = dir.File("t.txt");
    WriteText(path, r.content);
    TextFile t;
    ASSERT_TRUE(OpenText(t, path, 'R', kReadDenyNone)) << r.label;
    std::vector<std::string> got;
    std::string line;
    // AtEnd has to agree with ReadLine. After the last line of "a\r\nb\r\n" an LF may still be
    // waiting that belongs to the CR before it; AtEnd must not take it for more text, or the
    // ReadLine after it would fail the assertion.
    while (!t.AtEnd()) {
      ASSERT_TRUE(t.ReadLine(&line)) << r.label;
      got.push_back(line);
    }
    EXPECT_FALSE(t.ReadLine(&line)) << r.label;
    EXPECT_EQ(got, r.lines) << r.label;
    EXPECT_TRUE(CloseText(t));
  }
}

TEST(TextFileTest, LineEndsAcrossTheReadBuffer) {
  // CR LF pairs and long lines that straddle the 4096-byte read blocks.
  // (No line is empty: an empty LF line after a CR line would read as
  // one CR LF.)
  TempDir dir;
  std::string content;
  std::vector<std::string> want;
  for (int i = 0; i < 3000; ++i) {
    std::string line(static_cast<size_t>(i % 7 == 0 ? 5000 : i % 13 + 1),
                     static_cast<char>('a' + i % 26));
    want.push_back(line);
    content += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
  }
  WriteText(dir.File("big.txt"), content);
  TextFile t;
  ASSERT_TRUE(OpenText(t, dir.File("big.txt"), 'R', kReadDenyNone));
  std::string line;
  size_t n = 0;
  while (t.ReadLine(&line)) {
    // Must stop the test at once, not merely note a failure: one line too many would index past
    // the end of `want` in the next check.
    ASSERT_LT(n, want.size());
    ASSERT_EQ(line, want[n]) << "line " << n;
    ++n;
  }
  EXPECT_EQ(n, want.size());
}

TEST(TextFileTest, WriteLineEndsInCrLf) {
  TempDir dir;
  std::string path = dir.File("out.txt");
  TextFile t;
  ASSERT_TRUE(OpenText(t, path, 'W', kReadWriteExclusive));
  EXPECT_TRUE(t.WriteLine("first"));
  // Write adds no line end, so "sec" and the following "ond" become one line.
  EXPECT_TRUE(t.Write("sec"));
  EXPECT_TRUE(t.WriteLine("ond"));
  std::string line;
  EXPECT_FALSE(t.ReadLine(&line));  // a file being written is not read
  EXPECT_TRUE(CloseText(t));
  // Output is collected in memory first, so the contents are compared only after the file has been
  // closed.
  EXPECT_EQ(ReadText(path), "first\r\nsecond\r\n");
  // 'A' appends, 'W' starts over, 'X' creates when missing.
  ASSERT_TRUE(OpenText(t, path, 'A', kWriteDenyWrite));
  ASSERT_TRUE(t.WriteLine("third"));
  t.Close();
  EXPECT_EQ(ReadText(path), "first\r\nsecond\r\nthird\r\n");
  EXPECT_FALSE(OpenText(t, dir.File("missing"), 'A', kWriteDenyWrite));
  ASSERT_TRUE(OpenText(t, dir.File("new"), 'X', kWriteDenyWrite));
  ASSERT_TRUE(t.WriteLine("x"));
  t.Close();
  EXPECT_EQ(ReadText(dir.File("new")), "x\r\n");
  ASSERT_TRUE(OpenText(t, path, 'W', kReadWriteExclusive));
  t.Close();
  EXPECT_EQ(ReadText(path), "");
}

TEST(TextFileTest, LargeOutputIsComplete) {
  TempDir dir;
  TextFile t;
  ASSERT_TRUE(OpenText(t, dir.File("large"), 'W', kReadWriteExclusive));
  std::string want;
  for (int i = 0; i < 5000; ++i) {
    std::string line = "line " + std::to_string(i);
    ASSERT_TRUE(t.WriteLine(line));
    want += line + "\r\n";
  }
  // The last lines may still be in the buffer at this point, so success of the individual writes
  // is not enough; the result of Close tells whether all 53,890 bytes went out.
  ASSERT_TRUE(t.Close());
  EXPECT_EQ(ReadText(dir.File("large")), want);
}

TEST(TextFileTest, FullDiskFailsTheClose) {
  TextFile t;
  ASSERT_TRUE(OpenText(t, "/dev/full", 'A', kWriteDenyWrite));
  // Succeeds because the short line is only buffered. The failure appears when Close writes it
  // out, so a caller that ignores the result of Close would lose the text unnoticed.
  EXPECT_TRUE(t.WriteLine("buffered"));
  EXPECT_FALSE(t.Close());
  ASSERT_TRUE(OpenText(t, "/dev/full", 'A', kWriteDenyWrite));
  bool all = true;
  // The 1000 lines of 12 bytes come to 12,000 bytes, more than is held back before writing, so one
  // of the calls has to fail. The loop stops there, and Close must still report the failure
  // afterwards.
  for (int i = 0; i < 1000 && all; ++i) all = t.WriteLine("0123456789");
  EXPECT_FALSE(all);  // a flush failed while writing
  EXPECT_FALSE(t.Close());
}

TEST(TextFileTest, TwoAppendersSharingTheFileLoseNoLines) {
  TempDir dir;
  std::string path = dir.File("ZK.LOG");
  TextFile a, b;
  ASSERT_TRUE(OpenText(a, path, 'X', kReadWriteDenyNone));
  ASSERT_TRUE(OpenText(b, path, 'X', kReadWriteDenyNone));
  ASSERT_TRUE(a.WriteLine("from a"));
  ASSERT_TRUE(a.Flush());
  ASSERT_TRUE(b.WriteLine("from b"));
  ASSERT_TRUE(b.Flush());
  // When `a` writes again, the file has grown by the line from `b`. Its output has to go to the
  // present end of the file and not to where its own last write stopped, or it would overwrite
  // "from b". The flushes before this fix the order of the first two lines.
  ASSERT_TRUE(a.WriteLine("a again"));
  a.Close();
  b.Close();
  EXPECT_EQ(ReadText(path), "from a\r\nfrom b\r\na again\r\n");
}

TEST(TextFileTest, AppendLineCreatesThenAppends) {
  TempDir dir;
  std::string path = dir.File("ERRORS.LOG");
  EXPECT_TRUE(AppendLine(path, "one"));
  EXPECT_TRUE(AppendLine(path, "two"));
  EXPECT_EQ(ReadText(path), "one\r\ntwo\r\n");
  EXPECT_FALSE(AppendLine(dir.File("nodir/x.log"), "x"));
}

// ------------------------------------------------------------- file routines

TEST(FileExistsTest, Table) {
  TempDir dir;
  WriteText(dir.File("12.msg"), "m");
  WriteText(dir.File("ro"), "r");
  chmod(dir.File("ro").c_str(), 0444);
  std::filesystem::create_directory(dir.File("sub"));
  struct Row {
    std::string name;
    bool want;
  } rows[] = {
      {"", false},
      {dir.File("12.msg"), true},
      {dir.File("12.MSG"), true},
      {dir.File("13.msg"), false},
      {dir.File("*.MSG"), true},
      {dir.File("1?.msg"), true},
      {dir.File("*.PKT"), false},
      {dir.File("s*"), true},  // any attribute: directories too
      {dir.File("ro"), true},
      {dir.File("sub"), true},  // an open of a directory is refused, so it exists
      {dir.File("none/x"), false},
  };
  for (const Row& r : rows) EXPECT_EQ(FileExists(r.name), r.want) << '"' << r.name << '"';
}

TEST(FileExistsTest, FileHeldExclusivelyExistsWithoutRetries) {
  TempDir dir;
  std::string path = dir.File("held");
  WriteText(path, "h");
  FileHolder other(path, kReadWriteExclusive);
  CountingSleeper sleeper;
  // One attempt that ends in a sharing violation is enough proof that the file is there, so the
  // check answers true without waiting for the holder.
  EXPECT_TRUE(FileExists(path));
  EXPECT_TRUE(sleeper.pauses().empty());
}

TEST(DirExistsTest, Table) {
  TempDir dir;
  WriteText(dir.File("f"), "");
  EXPECT_TRUE(DirExists(dir.path()));
  EXPECT_TRUE(DirExists(dir.path() + "/"));
  EXPECT_TRUE(DirExists("/"));
  EXPECT_FALSE(DirExists(dir.File("f")));
  EXPECT_FALSE(DirExists(dir.File("none")));
  EXPECT_FALSE(DirExists(""));
}

TEST(DeleteFileTest, DeletesEvenReadOnly) {
  TempDir dir;
  WriteText(dir.File("ro.dat"), "x");
  chmod(dir.File("ro.dat").c_str(), 0444);
  EXPECT_TRUE(DeleteFile(dir.File("RO.DAT")));
  EXPECT_FALSE(PathExists(dir.File("ro.dat")));
}

TEST(DeleteFileTest, MissingFileFailsAtOnce) {
  TempDir dir;
  CountingSleeper sleeper;
  EXPECT_FALSE(DeleteFile(dir.File("none")));
  EXPECT_FALSE(DeleteFile(""));
  EXPECT_TRUE(sleeper.pauses().empty());
}

TEST(DeleteFileTest, WaitsForOtherProgramsAndGivesUp) {
  TempDir dir;
  std::string path = dir.File("inuse.pkt");
  WriteText(path, "p");
  // The holder only reads and denies nothing, yet it blocks the deletion, because DeleteFile first
  // needs an exclusive open. The file must survive all 31 attempts.
  FileHolder other(path, kReadDenyNone);
  {
    CountingSleeper sleeper;
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(LastOpenAttempts(), 31);
    EXPECT_TRUE(PathExists(path));
  }
  // The first counter has ended with its block and given the hook back before this one takes it.
  // The release at pause 1 comes before attempt 6, which then succeeds.
  CountingSleeper sleeper([&](int n) {
    if (n == 1) other.Release();
  });
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(PathExists(path));
}

TEST(DeleteWithRetryTest, Erases) {
  TempDir dir;
  WriteText(dir.File("job.x"), "");
  DeleteWithRetry(dir.File("JOB.X"));
  EXPECT_FALSE(PathExists(dir.File("job.x")));
  DeleteWithRetry(dir.File("none"));  // nothing to do, no waiting
}

TEST(RenameFileTest, Table) {
  TempDir dir;
  struct Row {
    const char* label;
    const char* from;
    const char* to;
    bool want;
    const char* want_present;  // name that holds "old" afterwards
  } rows[] = {
      {"plain", "old", "new", true, "new"},
      {"any case of the source", "OLD", "new", true, "new"},
      {"target exists", "old", "other", false, "old"},
      {"target exists in another case", "old", "OTHER", false, "old"},
      {"case change of the file itself", "old", "OLD", true, "OLD"},
      {"missing source", "none", "new", false, "old"},
  };
  for (const Row& r : rows) {
    // Each row starts from the same two files, since a successful rename in one row would change
    // what the next one finds.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    WriteText(dir.File("old"), "old");
    WriteText(dir.File("other"), "other");
    EXPECT_EQ(RenameFile(dir.File(r.from), dir.File(r.to)), r.want) << r.label;
    // Contents identify the file whatever it is called by now. In the case-change row "OLD"
    // matches only the source itself, which is no obstacle, whereas "OTHER" matches a different
    // file and is refused.
    EXPECT_EQ(ReadText(dir.File(r.want_present)), "old") << r.label;
    EXPECT_EQ(ReadText(dir.File("other")), "other") << r.label;
  }
}

TEST(CopyFileTest, CopiesBytesAndTimeStamp) {
  TempDir dir;
  struct Row {
    const char* label;
    size_t size;
  } rows[] = {{"empty", 0}, {"one byte", 1}, {"one block", 1024}, {"blocks and a tail", 3000}};
  for (const Row& r : rows) {
    std::string data;
    // Steps of 7 run through all 256 byte values before repeating, zero bytes included, so a copy
    // that treated the data as text would be noticed. The 3000-byte row makes two full blocks and
    // a tail of 952 bytes.
    for (size_t i = 0; i < r.size; ++i) data.push_back(static_cast<char>(i * 7));
    WriteText(dir.File("src"), data);
    // A time far in the past cannot be mistaken for the moment of copying, so the check below
    // passes only when the copy was given the time of its source.
    struct timeval tv[2] = {{1000000000, 0}, {1000000000, 0}};
    utimes(dir.File("src").c_str(), tv);
    // These 28 bytes are longer than the first two sources, so a target that was overwritten
    // without being truncated would keep a visible remainder.
    WriteText(dir.File("dst"), "old contents that are longer");
    EXPECT_TRUE(CopyFile(dir.File("src"), dir.File("DST"))) << r.label;
    EXPECT_EQ(ReadText(dir.File("dst")), data) << r.label;
    struct stat st {};
    stat(dir.File("dst").c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1000000000) << r.label;
  }
  EXPECT_FALSE(CopyFile(dir.File("none"), dir.File("dst2")));
  EXPECT_FALSE(PathExists(dir.File("dst2")));
}

TEST(CopyFileTest, ReadErrorFailsAndLeavesNoCopy) {
  // Reading the own address space at address 0 is a real I/O error.
  TempDir dir;
  File f;
  ASSERT_TRUE(OpenFile(f, "/proc/self/mem", "R", 1, kReadDenyNone));
  char c;
  // A failed read and the end of a file both give 0 bytes; only last_error tells them apart.
  // CopyFile depends on that difference, or it would take the error for the end and report a
  // complete copy.
  EXPECT_EQ(f.ReadBytes(&c, 1), 0u);
  EXPECT_EQ(f.last_error(), kErrReadFault);
  f.Close();
  EXPECT_FALSE(CopyFile("/proc/self/mem", dir.File("copy")));
  EXPECT_FALSE(PathExists(dir.File("copy")));
}

TEST(CopyFileTest, ShortWriteFailsAndLeavesNoPartialCopy) {
  TempDir dir;
  WriteText(dir.File("src"), std::string(5000, 'x'));
  int rc =
      WithFileSizeLimit(2048, [&] { return CopyFile(dir.File("src"), dir.File("dst")) ? 1 : 0; });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(PathExists(dir.File("dst")));
  EXPECT_EQ(ReadText(dir.File("src")).size(), 5000u);
}

// A directory on another file system than the test's temporary directory,
// or "" when there is none.
std::string OtherFileSystem(const TempDir& dir) {
  struct stat a {
  }, b{};
  // Different device numbers mean different file systems, where a plain rename fails and MoveFile
  // has to copy instead. If either directory cannot be examined, the answer is "" as well.
  if (stat(dir.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    return "";
  return "/dev/shm";
}

TEST(MoveFileTest, SameNameInAnotherCaseIsDoneAtOnce) {
  TempDir dir;
  WriteText(dir.File("a.pkt"), "p");
  CountingSleeper sleeper;
  // Reported as done although nothing happens: the file keeps its old spelling. Going on to delete
  // the "existing target" would delete the source itself.
  EXPECT_TRUE(MoveFile(dir.File("a.pkt"), dir.File("A.PKT")));
  EXPECT_EQ(ReadText(dir.File("a.pkt")), "p");
  EXPECT_FALSE(PathExists(dir.File("A.PKT")));
}

TEST(MoveFileTest, TheSourceUnderAnotherSpellingStaysWhole) {
  TempDir dir;
  MakePath(dir.File("sub"));
  ASSERT_EQ(symlink(dir.path().c_str(), dir.File("link").c_str()), 0);
  WriteText(dir.File("a"), "keep me");
  // Each spelling differs as text but leads back to the same file: through ".", "..", a doubled
  // slash and a symbolic link. MoveFile deletes an existing target before renaming, so it must
  // recognise that target and source are one file, or the only copy would be lost.
  for (const std::string& other :
       {dir.path() + "/./a", dir.File("sub/../a"), dir.path() + "//a", dir.File("link/a")}) {
    EXPECT_TRUE(MoveFile(dir.File("a"), other)) << other;
    EXPECT_EQ(ReadText(dir.File("a")), "keep me") << other;
  }
}

TEST(MoveFileTest, DirectoriesDifferingInCaseAreTwoPlaces) {
  TempDir dir;
  MakePath(dir.File("Dir"));
  MakePath(dir.File("DIR"));
  WriteText(dir.File("Dir/x"), "moving");
  // The two paths are equal when letter case is ignored, but the directories are distinct. A
  // comparison of the whole text would report success and leave the file where it was.
  EXPECT_TRUE(MoveFile(dir.File("Dir/x"), dir.File("DIR/x")));
  EXPECT_FALSE(PathExists(dir.File("Dir/x")));
  EXPECT_EQ(ReadText(dir.File("DIR/x")), "moving");
}

TEST(MoveFileTest, ReplacesAnExistingTarget) {
  TempDir dir;
  WriteText(dir.File("a"), "new");
  WriteText(dir.File("b"), "old");
  EXPECT_TRUE(MoveFile(dir.File("a"), dir.File("b")));
  EXPECT_EQ(ReadText(dir.File("b")), "new");
  EXPECT_FALSE(PathExists(dir.File("a")));
  // A missing source leaves the target alone.
  EXPECT_FALSE(MoveFile(dir.File("none"), dir.File("b")));
  EXPECT_EQ(ReadText(dir.File("b")), "new");
}

TEST(MoveFileTest, AcrossFileSystemsCopiesAndDeletes) {
  TempDir dir;
  std::string other = OtherFileSystem(dir);
  if (other.empty()) GTEST_SKIP() << "no second file system";
  // The target lies outside the temporary directory, so the process id keeps parallel runs apart
  // and the file has to be removed by hand at the end.
  std::string target = other + "/zk-move-" + std::to_string(getpid());
  WriteText(dir.File("a"), std::string(3000, 'm'));
  EXPECT_TRUE(MoveFile(dir.File("a"), target));
  EXPECT_EQ(ReadText(target), std::string(3000, 'm'));
  EXPECT_FALSE(PathExists(dir.File("a")));
  // And back, where the short copy of a full disk keeps the source.
  int rc = WithFileSizeLimit(1024, [&] { return MoveFile(target, dir.File("b")) ? 1 : 0; });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadText(target).size(), 3000u);
  EXPECT_FALSE(PathExists(dir.File("b")));
  unlink(target.c_str());
}

TEST(SizeOfFileTest, Table) {
  TempDir dir;
  WriteText(dir.File("five"), "12345");
  WriteText(dir.File("zero"), "");
  EXPECT_EQ(SizeOfFile(dir.File("five")), 5);
  // An empty file and a missing one both give 0, so the size alone does not tell whether a file
  // exists.
  EXPECT_EQ(SizeOfFile(dir.File("zero")), 0);
  EXPECT_EQ(SizeOfFile(dir.File("none")), 0);
}

TEST(FileTimeSecondsTest, LocalWallClockOfTheModificationTime) {
  TempDir dir;
  WriteText(dir.File("f"), "");
  // 15 March 2001 14:30:20 on the local clock.
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0, so 101 and 2 mean March 2001;
  // DateToSeconds below takes the plain 2001 and 3.
  tm.tm_year = 101;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 14;
  tm.tm_min = 30;
  tm.tm_sec = 20;
  // Lets mktime work out whether daylight saving time applies on that date, so the test holds in
  // any time zone.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(dir.File("f").c_str(), tv), 0);
  EXPECT_EQ(FileTimeSeconds(dir.File("F")), DateToSeconds(2001, 3, 15, 14, 30, 20));
  EXPECT_EQ(FileTimeSeconds(dir.File("none")), 0);
}

TEST(MakePathTest, CreatesAncestors) {
  TempDir dir;
  EXPECT_TRUE(MakePath(dir.File("a/b/c/")));
  EXPECT_TRUE(DirExists(dir.File("a/b/c")));
  EXPECT_TRUE(MakePath(dir.File("a/d")));
  EXPECT_FALSE(MakePath(dir.File("a/d")));  // the last creation failed: it exists
  WriteText(dir.File("file"), "");
  // An ancestor that is a plain file cannot hold a directory, so the creation fails.
  EXPECT_FALSE(MakePath(dir.File("file/sub")));
  EXPECT_FALSE(MakePath(""));
}

TEST(ChangeDirTest, Table) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  ScopedChdir keep(dir.path());
  EXPECT_TRUE(ChangeDir(dir.File("sub/")));
  // Compared with the canonical path, so that a temporary directory reached through a symbolic
  // link does not break the test.
  EXPECT_EQ(CurrentDir(), std::filesystem::canonical(dir.File("sub")).string());
  EXPECT_TRUE(ChangeDir("/"));
  EXPECT_EQ(CurrentDir(), "/");
  EXPECT_FALSE(ChangeDir(dir.File("none")));
  EXPECT_FALSE(ChangeDir(""));
  EXPECT_EQ(CurrentDir(), "/");
}

TEST(RemoveTreeTest, RemovesEverythingButWhatLinksPointTo) {
  TempDir dir;
  TempDir outside;
  WriteText(outside.File("precious"), "keep");
  std::string root = dir.File("attach");
  std::filesystem::create_directories(root + "/x/y/z");
  WriteText(root + "/a.txt", "a");
  WriteText(root + "/.hidden", "h");
  WriteText(root + "/x/y/ro", "r");
  chmod((root + "/x/y/ro").c_str(), 0444);
  std::filesystem::create_directory(root + "/.dotdir");
  // The link points out of the tree to a directory with a file in it. A removal that followed
  // links would empty that directory; removing the link itself leaves "precious" in place.
  symlink(outside.path().c_str(), (root + "/x/link").c_str());
  ScopedChdir keep(dir.path());
  std::string cwd = CurrentDir();
  RemoveTree(root + "/");
  EXPECT_FALSE(PathExists(root + "/a.txt"));
  EXPECT_FALSE(PathExists(root + "/x"));
  EXPECT_EQ(ReadText(outside.File("precious")), "keep");
  EXPECT_EQ(CurrentDir(), cwd);    // the current directory is left alone
  EXPECT_FALSE(PathExists(root));  // hidden files and directories included
  RemoveTree(dir.File("none"));    // errors are swallowed
}

// ------------------------------------------------------------- directory search

TEST(WildcardMatchTest, Table) {
  struct Row {
    const char* pattern;
    const char* name;
    bool want;
  } rows[] = {
      {"*.MSG", "12.msg", true},
      {"*.MSG", "12.msgx", false},
      {"*.MSG", "msg", false},
      {"*.*", "anything", true},  // names without extension too
      {"*.*", "a.b.c", true},
      {"*", "a.b", true},
      {"*.", "noext", true},  // "*." takes names without extension
      {"*.", "has.ext", false},
      {"?.X", "a.x", true},
      {"??.MSG", "1.MSG", true},  // DOS pads short names
      {"?.MSG", "12.MSG", false},
      {"*.ZK$", "0000ABCD.ZK$", true},
      {"*.^LS", "1.^ls", true},
      {"A*.PKT", "abc.pkt", true},
      {"A*.PKT", "bac.pkt", false},
      {"AT*.", "at0001a2", true},
      {"CONFIG.ZK", "config.zk", true},
      {"CONFIG.ZK", "config.zkx", false},
      {"", "x", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(WildcardMatch(r.pattern, r.name), r.want) << r.pattern << " vs " << r.name;
}

TEST(FindFilesTest, NormalFilesOnly) {
  TempDir dir;
  WriteText(dir.File("2.msg"), "");
  WriteText(dir.File("10.MSG"), "");
  WriteText(dir.File(".3.msg"), "");
  WriteText(dir.File("x.pkt"), "");
  std::filesystem::create_directory(dir.File("d.msg"));
  std::filesystem::create_directory(dir.File("AT00001A"));
  symlink("/dev/null", dir.File("dev.msg").c_str());
  // Left out are the dot file, the directory and the link to a device. The order is by bytes and
  // not by number, so "10.MSG" comes before "2.msg".
  EXPECT_EQ(FindFiles(dir.File("*.MSG")),
            (std::vector<std::string>{dir.File("10.MSG"), dir.File("2.msg")}));
  EXPECT_EQ(FindFiles(dir.File("AT*."), FindKind::kDirectories),
            (std::vector<std::string>{dir.File("AT00001A")}));
  // The five are the two messages, the dot file, the directory and the device link, all ending in
  // ".msg" in some letter case.
  EXPECT_EQ(FindFiles(dir.File("*.msg"), FindKind::kAny).size(), 5u);
  EXPECT_TRUE(FindFiles(dir.File("nodir/*.*")).empty());
  ScopedChdir keep(dir.path());
  // A pattern without a directory part gives names without one, as the directory part is returned
  // just as it was given.
  EXPECT_EQ(FindFiles("*.PKT"), (std::vector<std::string>{"x.pkt"}));
}

// ------------------------------------------------------------- path text

TEST(PathTextTest, DirPart) {
  EXPECT_EQ(DirPart("/var/spool/x.dat"), "/var/spool/");
  EXPECT_EQ(DirPart("x.dat"), "");
  EXPECT_EQ(DirPart("/"), "/");
  EXPECT_EQ(DirPart("dir/"), "dir/");
}

TEST(PathTextTest, NamePart) {
  EXPECT_EQ(NamePart("/usr/bin/zip -j a.zip"), "zip");
  EXPECT_EQ(NamePart("  arj e x.arj"), "arj");
  EXPECT_EQ(NamePart("plain"), "plain");
  EXPECT_EQ(NamePart(""), "");
}

TEST(PathTextTest, AddBackslash) {
  EXPECT_EQ(AddBackslash("/var/spool"), "/var/spool/");
  EXPECT_EQ(AddBackslash(" /var/spool/ "), "/var/spool/");
  // Path text is not cut to a fixed length: the 301 characters come back whole with the slash
  // added.
  std::string deep = "/" + std::string(300, 'd');
  EXPECT_EQ(AddBackslash(deep), deep + "/");
  EXPECT_EQ(AddBackslash("/"), "/");
  EXPECT_EQ(AddBackslash("rel"), "rel/");
}

TEST(PathTextTest, ProgramDirIsTheDirectoryOfTheProgramFile) {
  std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
  EXPECT_EQ(ProgramDir(), exe.parent_path().string() + "/");
}

// Run by the test below in a program started through a symbolic link.
TEST(PathTextTest, DISABLED_PrintProgramDir) { printf("ProgramDir=[%s]\n", ProgramDir().c_str()); }

TEST(PathTextTest, ProgramDirResolvesSymbolicLinks) {
  TempDir dir;
  std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
  std::string link = dir.File("zk");
  ASSERT_EQ(symlink(exe.c_str(), link.c_str()), 0);
  // The program runs itself through a link in another directory, with a filter that selects the
  // printing test; gtest skips names starting with DISABLED_ unless told otherwise. The brackets
  // in the output make the comparison cover the whole path, so the directory of the link would not
  // match.
  zk::testing::CommandResult r =
      zk::testing::RunCommand({link, "--gtest_also_run_disabled_tests",
                               "--gtest_filter=PathTextTest.DISABLED_PrintProgramDir"},
                              dir.path());
  EXPECT_NE(r.output.find("ProgramDir=[" + exe.parent_path().string() + "/]"), std::string::npos)
      << r.output;
}

// PATH for one test, restored afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    const char* old = getenv("PATH");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned. The flag keeps
    // an unset PATH apart from an empty one, so that the destructor can restore either.
    if (had_) old_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (had_)
      setenv("PATH", old_.c_str(), 1);
    else
      unsetenv("PATH");
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(SearchPathTest, Table) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("a"));
  std::filesystem::create_directories(dir.File("b"));
  std::filesystem::create_directories(dir.File("a/tool"));  // a directory is no program
  WriteText(dir.File("b/tool"), "#!/bin/sh\n");
  WriteText(dir.File("a/both"), "");
  WriteText(dir.File("b/both"), "");
  WriteText(dir.File("b/Mixed"), "");
  WriteText(dir.File("here"), "");
  // PATH gets an empty entry in the middle and a trailing slash at the end. The empty entry must
  // be skipped, not read as the current directory, where "here" lies, and the slash must not be
  // doubled in the result.
  ScopedPath path(dir.File("a") + "::" + dir.File("b") + "/");
  ScopedChdir keep(dir.path());
  struct Row {
    std::string line;
    std::string want;
  } rows[] = {
      {"tool -x  y ", dir.File("b/tool") + " -x  y"},
      {"both", dir.File("a/both") + " "},           // the first directory wins
      {"MIXED arg", dir.File("b/Mixed") + " arg"},  // found in any case
      {"here arg", "here arg"},                     // the current directory is not searched
      {"missing arg", "missing arg"},
  };
  // For "tool -x  y " the directory a/tool is passed over and b/tool is taken; the inner double
  // space stays and the trailing one is trimmed. A hit without arguments, as for "both", still
  // ends in a space.
  for (const Row& r : rows) EXPECT_EQ(SearchPath(r.line), r.want) << r.line;
}

TEST(ResolveCommandTest, Table) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("bin"));
  WriteText(dir.File("bin/unzip"), "");
  WriteText(dir.File("local.sh"), "");
  ScopedPath path(dir.File("bin"));
  struct Row {
    std::string line;
    std::string want;
  } rows[] = {
      {"unzip -o x.zip", dir.File("bin/unzip") + " -o x.zip"},  // no upper-casing, no extensions
      {dir.File("local.sh") + " a", dir.File("local.sh") + " a"},
      {dir.File("LOCAL.SH") + " a", dir.File("local.sh") + " a"},
      {dir.File("none.sh") + " a", dir.File("none.sh") + " a"},
      {"nothing here", "nothing here"},
      {"", ""},
  };
  // A word with a slash skips PATH, but its last component is still matched in any letter case, so
  // LOCAL.SH comes back under its real name local.sh. Where nothing is found, the line is returned
  // as it came, the empty one included.
  for (const Row& r : rows) EXPECT_EQ(ResolveCommand(r.line), r.want) << r.line;
}

}  // namespace
}  // namespace zk

// The file layer.  Every data file, message, packet and job file of the
// system is opened through OpenFile or OpenText, which name a DOS open-mode
// byte (access in bits 0-2, sharing in bits 4-6) and retry while another of
// our processes holds the file in a conflicting mode: up to 31 attempts,
// with a 500 ms pause before each from the sixth on.  A missing file or
// directory fails at once.
//
// Names: '/' separates directories.  The last component of a name is looked
// up case-insensitively in its directory (CONFIG.ZK finds config.zk); the
// directory part is used exactly as given.
#ifndef ZK_COMMON_FILES_H_
#define ZK_COMMON_FILES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// Open-mode bytes in use.
inline constexpr uint8_t kReadDenyNone = 0x40;
inline constexpr uint8_t kReadWriteDenyNone = 0x42;
inline constexpr uint8_t kReadWriteExclusive = 0x12;
inline constexpr uint8_t kReadExclusive = 0x10;
inline constexpr uint8_t kWriteDenyWrite = 0x21;
inline constexpr uint8_t kReadDenyWrite = 0x20;

// DOS-style result codes of an open (0 = success).
inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrFileExists = 80;  // a new file ("N") that is there
inline constexpr int kErrTooManyOpen = 4;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrSharingViolation = 32;
// Codes of failed reads and writes (File::last_error).
inline constexpr int kErrWriteFault = 29;
inline constexpr int kErrReadFault = 30;
inline constexpr int kErrDiskFull = 39;

class TextFile;

// What an open came to: true when the file is open, else the result code,
// which keeps a file that is there (a new file's name taken) apart from a
// directory that is missing.
class OpenResult {
 public:
  OpenResult(int code) : code_(code) {}  // NOLINT: codes convert implicitly
  explicit operator bool() const { return code_ == 0; }
  int code() const { return code_; }
  bool exists() const { return code_ == kErrFileExists; }
  bool not_found() const { return code_ == kErrFileNotFound; }
  bool dir_missing() const { return code_ == kErrPathNotFound; }

 private:
  int code_;
};

// How the last component of a name is found.  kAnyCase: the name as given
// when it exists, else a variant in another letter case (the rule for
// every file another program may have made).  kExact: a name the system
// makes for itself in its own letter case (job files), used exactly as
// given; a variant in another case is another file, and the directory is
// never searched for one.
enum class NameLookup { kAnyCase, kExact };

// Where a new file position counts from.
enum class SeekOrigin : int { kStart = 0, kCurrent = 1, kEnd = 2 };

// A binary file read and written in records of a fixed size.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The path actually opened (after the case-insensitive lookup).
  const std::string& path() const { return path_; }
  size_t record_size() const { return record_size_; }

  // Reads up to `count` records; returns the number of whole records read
  // (a partial record at the end of the file is read but not counted).
  size_t Read(void* buffer, size_t count);
  // Reads up to `size` bytes regardless of the record size.
  size_t ReadBytes(void* buffer, size_t size);
  // Writes `count` records; returns the number written in full.
  [[nodiscard]] size_t Write(const void* buffer, size_t count);
  [[nodiscard]] bool WriteBytes(const void* buffer, size_t size);
  // Positions in records from the start.
  [[nodiscard]] bool Seek(int64_t record);
  int64_t Position() const;  // in records
  int64_t Size() const;      // in whole records
  int64_t SizeBytes() const;
  // Cuts the file at the current position.
  [[nodiscard]] bool Truncate();
  bool Close();
  int fd() const { return fd_; }
  // The DOS-style code of the last failed operation on this file (0 when
  // none failed): kErrDiskFull for a full disk, kErrWriteFault and
  // kErrReadFault for I/O errors.
  int last_error() const { return last_error_; }

  // Region lock of `length` bytes from byte `offset`, not waiting: false
  // when another open of the file holds a conflicting lock.  The lock is
  // exclusive on a file opened for writing and shared on a read-only one,
  // and goes when the file is closed.  (The sharing markers of the open
  // modes sit far above any offset a caller locks.)
  bool LockBytes(int64_t offset, int64_t length);
  bool UnlockBytes(int64_t offset, int64_t length);

 private:
  friend OpenResult OpenFile(File&, std::string_view, std::string_view, size_t, uint8_t,
                             NameLookup);
  friend OpenResult OpenText(TextFile&, std::string_view, char, uint8_t);
  bool Fail(int code);
  int fd_ = -1;
  size_t record_size_ = 1;
  std::string path_;
  int last_error_ = 0;
};

// The retrying open.  mode: "N" create new (fails when it exists), "R" open
// existing, "W" create or truncate, "A" open existing at its end, "X" as
// "A" but created empty when missing; an optional second character "E"
// (a read-only file is opened with 0x20 instead), "F" (a read-only file
// is refused) or "S" (only a sharing conflict is retried: a file that we
// may not open, or that is not a plain file, fails at once, for inputs
// that would otherwise cost their whole retry time in every run).  On
// failure the file is not open; "N" fails with kErrFileExists for a name
// that is taken and kErrPathNotFound when the directory is missing.
[[nodiscard]] OpenResult OpenFile(File& file, std::string_view name, std::string_view mode,
                                  size_t record_size, uint8_t open_mode);
[[nodiscard]] OpenResult OpenFile(File& file, std::string_view name, std::string_view mode,
                                  size_t record_size, uint8_t open_mode, NameLookup lookup);
bool CloseFile(File& file);

// A text file read line by line (LF, CR LF and CR all end a line) or
// written.
class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& path() const { return file_.path(); }
  // Reads the next line without its line end; false at the end of the
  // file.  A last line without a line end counts.  A line longer than
  // kMaxLineLength gives its first kMaxLineLength bytes and the rest is
  // skipped, so a hostile file cannot grow one line without bound.
  bool ReadLine(std::string* line);
  static constexpr size_t kMaxLineLength = 65536;
  bool AtEnd();
  [[nodiscard]] bool Write(std::string_view text);
  // Writes the text and CR LF, the line end of files meant for people.
  [[nodiscard]] bool WriteLine(std::string_view text);
  [[nodiscard]] bool Flush();
  bool Close();

 private:
  friend OpenResult OpenText(TextFile&, std::string_view, char, uint8_t);
  // Makes unread bytes available; false at the end of the file.
  bool Fill();
  File file_;
  std::string buffer_;  // read-ahead or pending output
  size_t pos_ = 0;
  bool writing_ = false;
  bool eof_ = false;
  bool skip_lf_ = false;  // a line ended in CR: an LF right after it belongs to it
  bool failed_ = false;   // a write failed; the file is no longer trustworthy
};

// mode: 'R' read, 'W' create or truncate, 'A' append to an existing file,
// 'X' create empty when missing, then append.
[[nodiscard]] OpenResult OpenText(TextFile& file, std::string_view name, char mode,
                                  uint8_t open_mode);
bool CloseText(TextFile& file);

// Test hooks of the retry scheme.  The sleeper replaces the real pause
// (nullptr restores it); LastOpenAttempts tells how many attempts the last
// OpenFile/OpenText made.  The counts themselves are fixed.
void SetRetrySleeper(std::function<void(int milliseconds)> sleeper);
int LastOpenAttempts();
// A result code in words for log lines ("access denied", "in use", ...).
std::string OpenErrorText(int code);

// Empty name: false.  With "*" or "?" in the last component: true when
// any entry (file or directory, hidden ones too) matches.  Otherwise one
// open without retries: true when it succeeds, or is refused (access
// denied, which includes a directory) or busy (sharing violation).
bool FileExists(std::string_view name);
// The same for a name of the system's own (no wildcards): only the exact
// name counts.
bool FileExists(std::string_view name, NameLookup lookup);
// True when `path` names a directory (with or without a trailing '/').
bool DirExists(std::string_view path);
// "W", exclusive, then closed.
bool CreateEmptyFile(std::string_view name);
// Appends the text and CR LF, creating the file when missing.
bool AppendLine(std::string_view name, std::string_view text);
// Deletes only a file it could open exclusively (with retries while other
// programs have it open); read-only files too.  A missing file gives false
// at once.  `error`, when given, gets the code of a failed open.
bool DeleteFile(std::string_view name, int* error = nullptr);
// Erases a file that was just closed, retrying "access denied" (100 ms
// pauses through the retry sleeper, at most 100 retries).
void DeleteWithRetry(std::string_view name);
// False when the source does not exist or the new name (in any letter
// case) does; never replaces a file.
bool RenameFile(std::string_view old_name, std::string_view new_name);
// kExact: both names are the system's own and used as given; the new name
// must not exist as given.
bool RenameFile(std::string_view old_name, std::string_view new_name, NameLookup lookup);
// Copies in 1024-byte blocks and gives the target the source's
// modification time.  A copy that falls short (full disk, I/O error) gives
// false and the incomplete target is removed.
bool CopyFile(std::string_view source, std::string_view target);
// Names equal ignoring case: true at once.  Otherwise an existing target
// is deleted and the file renamed; across file systems it is copied and the
// source deleted (the result is the deletion's).  A missing source gives
// false and leaves the target alone; a failed copy keeps the source.
bool MoveFile(std::string_view source, std::string_view target);
// Size in bytes; 0 when the file cannot be opened.
int32_t SizeOfFile(std::string_view name);
// The modification time as seconds on the local wall clock; 0 when the
// file cannot be opened.
int32_t FileTimeSeconds(std::string_view name);
// Creates the directory (one trailing '/' ignored), and its missing
// ancestors; true when the last creation succeeded (false when it existed).
bool MakePath(std::string_view path);
// One trailing '/' ignored ("/" stays); true on success.
bool ChangeDir(std::string_view path);
// Removes the directory with everything in it (read-only and hidden files
// included); a symbolic link inside is removed as a link, never followed.
// Errors are swallowed.  The current directory is not changed.
void RemoveTree(std::string_view path);
// The current directory without a trailing '/' ("" when unknown).
std::string CurrentDir();

// Path text helpers ('/' is the separator).
std::string DirPart(std::string_view path);       // up to and including the last '/'
std::string NamePart(std::string_view command);   // first word, after its last '/'
std::string AddBackslash(std::string_view path);  // trimmed, ending in '/'
std::string ProgramDir();                         // directory of the running program, ending in '/'
// The gateway directory, where the data files live, ending in '/': the
// directory named by ZELKORA_DIR when that is set (an installed program in
// /usr/local/bin pointed at /var/lib/zelkora), else ProgramDir().
std::string GatewayDir();
inline constexpr char kGatewayDirVariable[] = "ZELKORA_DIR";
// Looks for the first word of the line (as given, any letter case matches)
// as a regular file in each directory of PATH (':'-separated, in order;
// empty entries are skipped, so the current directory is searched only when
// PATH names it).  Found: the real path + " " + the rest of the line
// (trimmed).  Not found: the line unchanged.
std::string SearchPath(std::string_view command_line);
// A command word containing '/' is tested as it stands, any other is
// searched with SearchPath; no extensions are tried.  A hit gives the real
// path + " " + the arguments; no hit: the line unchanged.
std::string ResolveCommand(std::string_view command_line);

// Directory search.  `pattern` is a path whose last component may hold the
// wildcards '*' and '?', matched case-insensitively and DOS style when the
// pattern has a '.': name and extension are matched apart, so "*.*" takes
// every name, "*." the names without extension, and "??.MSG" also 1.MSG.
// kFiles: "normal files", regular files whose names do not start with '.';
// kDirectories: directories; kAny: every entry but "." and "..".  Returns
// the full paths (directory part as given plus the real name), sorted.
enum class FindKind { kFiles, kDirectories, kAny };
std::vector<std::string> FindFiles(std::string_view pattern, FindKind kind = FindKind::kFiles);
// The same paths handed to `visit` one by one, unsorted, none kept: for a
// directory whose listing need not be held whole.
void VisitFiles(std::string_view pattern, FindKind kind,
                const std::function<void(const std::string& path)>& visit);
// True when `name` matches the DOS wildcard `pattern`, ignoring letter case.
bool WildcardMatch(std::string_view pattern, std::string_view name);
// The existing file that `name` denotes (case-insensitive last component),
// or `name` itself when none exists.  When several case variants exist the
// first in byte order is taken, so that every program picks the same.
std::string ResolveName(std::string_view name);

}  // namespace zk

#endif  // ZK_COMMON_FILES_H_

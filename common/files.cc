#include "common/files.h"

#include <algorithm>
#include <utility>

#include "common/dates.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/name_index.h"

namespace zk {

namespace {

namespace pf = platform;

// The retry scheme: attempts 1..31; a pause before every attempt from the
// sixth on, so about 13 seconds in all before a busy file is given up.
constexpr int kRetryLimit = 30;
constexpr int kFirstPausedAttempt = 6;
constexpr int kRetryPauseMs = 500;
// DeleteWithRetry: a file that was just closed may still be busy briefly.
constexpr int kDeleteRetries = 100;
constexpr int kDeletePauseMs = 100;
constexpr size_t kCopyBlock = 1024;
constexpr size_t kTextBlock = 4096;

std::function<void(int)>& RetrySleeper() {
  static std::function<void(int)> sleeper;
  return sleeper;
}

int g_last_attempts = 0;

void Pause(int ms) {
  if (RetrySleeper())
    RetrySleeper()(ms);
  else
    pf::SleepMilliseconds(ms);
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

char FoldChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

// Glob of one name part: '*' any run, '?' one character or, at the end of
// the part, none (DOS pads short names, so "??.MSG" finds "1.MSG").
bool MatchPart(std::string_view pat, std::string_view name) {
  size_t p = 0, n = 0, star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || FoldChar(pat[p]) == FoldChar(name[n]))) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pat.size() && (pat[p] == '*' || pat[p] == '?')) ++p;
  return p == pat.size();
}

// Access the action needs: creating or rewriting a file always writes it.
uint8_t WithWriteAccess(uint8_t open_mode) {
  if ((open_mode & 0x07) == 0) open_mode = static_cast<uint8_t>((open_mode & ~0x07) | 0x02);
  return open_mode;
}

// One attempt of the retrying open; returns the DOS result code.
int Attempt(const std::string& path, char action, uint8_t open_mode, int* fd) {
  switch (action) {
    case 'N': {
      int rc = pf::OpenShared(path, pf::Disposition::kCreateNew, WithWriteAccess(open_mode), fd);
      // A name that is taken fails at once, as a missing directory does.
      if (rc == pf::kDosFileExists) return kErrFileExists;
      return rc;
    }
    case 'W':
      return pf::OpenShared(path, pf::Disposition::kCreateOrTruncate, WithWriteAccess(open_mode),
                            fd);
    case 'A': {
      int rc = pf::OpenShared(path, pf::Disposition::kOpenExisting, open_mode, fd);
      if (rc == pf::kDosOk) {
        rc = pf::SeekFd(*fd, 0, SEEK_END, nullptr);
        if (rc != pf::kDosOk) {
          pf::CloseShared(*fd);
          *fd = -1;
        }
      }
      return rc;
    }
    default:  // 'R'
      return pf::OpenShared(path, pf::Disposition::kOpenExisting, open_mode, fd);
  }
}

// The attempt loop shared by OpenFile and OpenText.  `option` is 'E', 'F',
// 'S' or 0; text files pass 0 and get only the directory test.  Returns
// the result code.
int RetryingOpen(const std::string& path, char action, char option, uint8_t open_mode, int* fd) {
  *fd = -1;
  int attempt = 1;
  int rc = pf::kDosOk;
  for (;; ++attempt) {
    if (attempt >= kFirstPausedAttempt) Pause(kRetryPauseMs);
    if (attempt == 2) {
      pf::FileInfo info;
      if (pf::StatPath(path, &info) == pf::kDosOk) {
        if (info.is_directory || (option == 'F' && info.read_only)) {
          rc = pf::kDosAccessDenied;
          break;
        }
        if (option == 'E' && info.read_only) open_mode = kReadDenyWrite;
      }
    }
    rc = Attempt(path, action, open_mode, fd);
    if (rc == pf::kDosOk || rc == pf::kDosFileNotFound || rc == pf::kDosPathNotFound ||
        rc == kErrFileExists)
      break;
    if (option == 'S' && rc != pf::kDosSharingViolation) break;
    if (attempt > kRetryLimit) break;
  }
  g_last_attempts = attempt;
  if (rc != pf::kDosOk) *fd = -1;
  return rc;
}

int NoAttempt(int rc) {
  g_last_attempts = 0;
  return rc;
}

std::string StripTrailingSlash(std::string_view path) {
  std::string p(path);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool IsDirectory(const std::string& path) {
  pf::FileInfo info;
  return pf::StatPath(path, &info) == pf::kDosOk && info.is_directory;
}

bool IsRegularFile(const std::string& path) {
  pf::FileInfo info;
  return pf::StatPath(path, &info) == pf::kDosOk && info.is_regular;
}

}  // namespace

// ---------------------------------------------------------------- File

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      record_size_(other.record_size_),
      path_(std::move(other.path_)),
      last_error_(other.last_error_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    record_size_ = other.record_size_;
    path_ = std::move(other.path_);
    last_error_ = other.last_error_;
  }
  return *this;
}

bool File::Fail(int code) {
  last_error_ = code;
  return false;
}

size_t File::Read(void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  int rc = pf::ReadFd(fd_, buffer, count * record_size_, &done);
  if (rc != pf::kDosOk) Fail(rc);
  return done / record_size_;
}

size_t File::ReadBytes(void* buffer, size_t size) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  int rc = pf::ReadFd(fd_, buffer, size, &done);
  if (rc != pf::kDosOk) Fail(rc);
  return done;
}

size_t File::Write(const void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  int rc = pf::WriteFd(fd_, buffer, count * record_size_, &done);
  if (rc != pf::kDosOk) Fail(rc);
  return done / record_size_;
}

bool File::WriteBytes(const void* buffer, size_t size) {
  if (fd_ < 0) return Fail(pf::kDosInvalidHandle);
  size_t done = 0;
  int rc = pf::WriteFd(fd_, buffer, size, &done);
  if (rc != pf::kDosOk) return Fail(rc);
  return done == size;
}

bool File::Seek(int64_t record) {
  if (fd_ < 0 || record < 0) return Fail(pf::kDosInvalidHandle);
  int rc = pf::SeekFd(fd_, record * static_cast<int64_t>(record_size_), SEEK_SET, nullptr);
  return rc == pf::kDosOk ? true : Fail(rc);
}

int64_t File::Position() const {
  int64_t pos = 0;
  if (fd_ < 0 || pf::SeekFd(fd_, 0, SEEK_CUR, &pos) != pf::kDosOk) return 0;
  return pos / static_cast<int64_t>(record_size_);
}

int64_t File::Size() const { return SizeBytes() / static_cast<int64_t>(record_size_); }

int64_t File::SizeBytes() const {
  pf::FileInfo info;
  if (fd_ < 0 || pf::StatFd(fd_, &info) != pf::kDosOk) return 0;
  return info.size;
}

bool File::Truncate() {
  int64_t pos = 0;
  if (fd_ < 0) return Fail(pf::kDosInvalidHandle);
  int rc = pf::SeekFd(fd_, 0, SEEK_CUR, &pos);
  if (rc == pf::kDosOk) rc = pf::TruncateFd(fd_, pos);
  return rc == pf::kDosOk ? true : Fail(rc);
}

bool File::Close() {
  if (fd_ < 0) return false;
  int rc = pf::CloseShared(std::exchange(fd_, -1));
  return rc == pf::kDosOk ? true : Fail(rc);
}

bool File::LockBytes(int64_t offset, int64_t length) {
  if (fd_ < 0) return Fail(pf::kDosInvalidHandle);
  int rc = pf::LockRegion(fd_, offset, length);
  return rc == pf::kDosOk ? true : Fail(rc);
}

bool File::UnlockBytes(int64_t offset, int64_t length) {
  if (fd_ < 0) return Fail(pf::kDosInvalidHandle);
  int rc = pf::UnlockRegion(fd_, offset, length);
  return rc == pf::kDosOk ? true : Fail(rc);
}

OpenResult OpenFile(File& file, std::string_view name, std::string_view mode, size_t record_size,
                    uint8_t open_mode) {
  return OpenFile(file, name, mode, record_size, open_mode, NameLookup::kAnyCase);
}

OpenResult OpenFile(File& file, std::string_view name, std::string_view mode, size_t record_size,
                    uint8_t open_mode, NameLookup lookup) {
  file.Close();
  file.last_error_ = 0;
  if (name.empty()) return NoAttempt(pf::kDosFileNotFound);
  std::string m = UpperCase(mode);
  char action = m.empty() ? 'R' : m[0];
  char option = m.size() > 1 ? m[1] : 0;
  if (action == 'X') {
    if (!FileExists(name, lookup)) CreateEmptyFile(name);
    action = 'A';
  }
  std::string path(name);
  int fd = -1;
  if (lookup == NameLookup::kAnyCase) {
    if (action == 'R' || action == 'A') {
      // The name as given first: only a name that is not there is looked
      // for in another letter case.
      int rc = RetryingOpen(path, action, option, open_mode, &fd);
      if (rc != pf::kDosOk) {
        if (rc != pf::kDosFileNotFound) return rc;
        std::string variant = ResolveName(name);
        if (variant == path) return rc;
        rc = RetryingOpen(variant, action, option, open_mode, &fd);
        if (rc != pf::kDosOk) return rc;
        path = variant;
      }
    } else {
      // A file created or rewritten is the one that exists in any case.
      path = ResolveName(name);
    }
  }
  if (fd < 0) {
    int rc = RetryingOpen(path, action, option, open_mode, &fd);
    if (rc != pf::kDosOk) return rc;
  }
  file.fd_ = fd;
  file.record_size_ = record_size == 0 ? 1 : record_size;
  file.path_ = path;
  return pf::kDosOk;
}

bool CloseFile(File& file) { return file.Close(); }

// ---------------------------------------------------------------- TextFile

TextFile::~TextFile() { Close(); }

bool TextFile::Fill() {
  if (pos_ < buffer_.size()) return true;
  if (eof_ || !file_.IsOpen()) return false;
  buffer_.resize(kTextBlock);
  size_t n = file_.ReadBytes(buffer_.data(), kTextBlock);
  buffer_.resize(n);
  pos_ = 0;
  if (n == 0) eof_ = true;
  return n > 0;
}

bool TextFile::ReadLine(std::string* line) {
  line->clear();
  if (writing_ || !file_.IsOpen()) return false;
  bool any = false;
  for (;;) {
    if (!Fill()) return any;
    if (skip_lf_) {
      skip_lf_ = false;
      if (buffer_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    size_t end = buffer_.find_first_of("\r\n", pos_);
    size_t room = kMaxLineLength - line->size();
    if (end == std::string::npos) {
      line->append(buffer_, pos_, std::min(room, buffer_.size() - pos_));
      pos_ = buffer_.size();
      any = true;
      continue;
    }
    line->append(buffer_, pos_, std::min(room, end - pos_));
    pos_ = end + 1;
    if (buffer_[end] == '\r') skip_lf_ = true;
    return true;
  }
}

bool TextFile::AtEnd() {
  if (writing_ || !file_.IsOpen()) return true;
  for (;;) {
    if (!Fill()) return true;
    if (skip_lf_ && buffer_[pos_] == '\n') {
      skip_lf_ = false;
      ++pos_;
      continue;
    }
    skip_lf_ = false;
    return false;
  }
}

bool TextFile::Write(std::string_view text) {
  if (!writing_ || !file_.IsOpen() || failed_) return false;
  buffer_.append(text);
  if (buffer_.size() >= kTextBlock) return Flush();
  return true;
}

bool TextFile::WriteLine(std::string_view text) {
  if (!Write(text)) return false;
  return Write("\r\n");
}

bool TextFile::Flush() {
  if (!writing_ || !file_.IsOpen()) return false;
  if (failed_) return false;
  if (buffer_.empty()) return true;
  bool ok = file_.WriteBytes(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (!ok) failed_ = true;
  return ok;
}

bool TextFile::Close() {
  if (!file_.IsOpen()) return false;
  bool ok = true;
  if (writing_) ok = Flush();
  ok = file_.Close() && ok;
  buffer_.clear();
  pos_ = 0;
  writing_ = false;
  eof_ = false;
  skip_lf_ = false;
  failed_ = false;
  return ok;
}

OpenResult OpenText(TextFile& file, std::string_view name, char mode, uint8_t open_mode) {
  file.Close();
  if (name.empty()) return NoAttempt(pf::kDosFileNotFound);
  char action = FoldChar(mode);
  if (action == 'X') {
    if (!FileExists(name)) CreateEmptyFile(name);
    action = 'A';
  }
  bool writing = action == 'W' || action == 'A';
  if (action != 'W' && action != 'A') action = 'R';
  // Text is either read or written, never both.
  if (writing)
    open_mode = WithWriteAccess(open_mode);
  else
    open_mode = static_cast<uint8_t>(open_mode & ~0x07);
  std::string path(name);
  int fd = -1;
  if (action == 'R' || action == 'A') {
    // The name as given first, another letter case only when it is not
    // there.
    int rc = RetryingOpen(path, action, 0, open_mode, &fd);
    if (rc != pf::kDosOk) {
      if (rc != pf::kDosFileNotFound) return rc;
      std::string variant = ResolveName(name);
      if (variant == path) return rc;
      rc = RetryingOpen(variant, action, 0, open_mode, &fd);
      if (rc != pf::kDosOk) return rc;
      path = variant;
    }
  } else {
    path = ResolveName(name);
    int rc = RetryingOpen(path, action, 0, open_mode, &fd);
    if (rc != pf::kDosOk) return rc;
  }
  // Logs are appended to by several programs at once (deny none): each
  // line goes to the end as it is then, not where the end was at the open.
  if (action == 'A') pf::SetAppendOnly(fd);
  file.file_.fd_ = fd;
  file.file_.record_size_ = 1;
  file.file_.path_ = path;
  file.file_.last_error_ = 0;
  file.writing_ = writing;
  return pf::kDosOk;
}

bool CloseText(TextFile& file) { return file.Close(); }

// ---------------------------------------------------------------- retry hooks

void SetRetrySleeper(std::function<void(int milliseconds)> sleeper) {
  RetrySleeper() = std::move(sleeper);
}
int LastOpenAttempts() { return g_last_attempts; }

std::string OpenErrorText(int code) {
  switch (code) {
    case kErrFileNotFound:
      return "not found";
    case kErrPathNotFound:
      return "path not found";
    case kErrTooManyOpen:
      return "too many open files";
    case kErrAccessDenied:
      return "access denied";
    case kErrSharingViolation:
      return "in use";
    default:
      return "error " + std::to_string(code);
  }
}

// ---------------------------------------------------------------- names

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  size_t pdot = pattern.rfind('.');
  if (pdot == std::string_view::npos) return MatchPart(pattern, name);
  // With a dot the pattern is DOS-like: name and extension are matched
  // apart, so "*.*" takes every name and "*." the names without extension.
  size_t ndot = name.rfind('.');
  std::string_view nbase = ndot == std::string_view::npos ? name : name.substr(0, ndot);
  std::string_view next =
      ndot == std::string_view::npos ? std::string_view() : name.substr(ndot + 1);
  return MatchPart(pattern.substr(0, pdot), nbase) && MatchPart(pattern.substr(pdot + 1), next);
}

std::string ResolveName(std::string_view name) {
  std::string n(name);
  size_t slash = n.rfind('/');
  std::string dir = slash == std::string::npos ? "" : n.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? n : n.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return n;
  pf::FileInfo info;
  if (pf::StatPath(n, &info) == pf::kDosOk) return n;
  // A name missing as given is nearly always missing in every case: the
  // index tells so without reading the whole directory, which would make
  // each new file of a growing directory cost more than the one before.
  if (!pf::MayHoldNameInAnyCase(dir, base)) return n;
  // Several case variants can exist on Linux; take the first by name so
  // that every program picks the same one.
  std::string best;
  if (pf::VisitDirectory(dir, [&](const pf::DirEntry& e) {
        if (SameNameIgnoringCase(e.name, base) && (best.empty() || e.name < best)) best = e.name;
      }) != pf::kDosOk)
    return n;
  return best.empty() ? n : dir + best;
}

void VisitFiles(std::string_view pattern, FindKind kind,
                const std::function<void(const std::string& path)>& visit) {
  std::string p(pattern);
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  if (mask.empty()) return;
  pf::VisitDirectory(dir, [&](const pf::DirEntry& e) {
    switch (kind) {
      case FindKind::kFiles:
        // "Normal files": regular files that are not hidden.
        if (!e.is_regular || e.name[0] == '.') return;
        break;
      case FindKind::kDirectories:
        if (!e.is_directory) return;
        break;
      case FindKind::kAny:
        break;
    }
    if (WildcardMatch(mask, e.name)) visit(dir + e.name);
  });
}

std::vector<std::string> FindFiles(std::string_view pattern, FindKind kind) {
  std::vector<std::string> found;
  VisitFiles(pattern, kind, [&found](const std::string& path) { found.push_back(path); });
  std::sort(found.begin(), found.end());
  return found;
}

// ---------------------------------------------------------------- file routines

namespace {

// Asks for the name without opening the file: a file that is busy,
// refused or cannot be read for a moment exists all the same.
int ProbeOpen(const std::string& path) {
  pf::FileInfo info;
  return pf::StatPath(path, &info);
}

// Only an answer that says the name is missing means it is: a file that
// cannot be opened for a moment (an I/O error, no descriptors left) is
// still there, and must not be made afresh over its contents.
bool ProbeFound(int rc) { return rc != pf::kDosFileNotFound && rc != pf::kDosPathNotFound; }

}  // namespace

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  std::string n(name);
  size_t slash = n.rfind('/');
  if (HasWildcard(slash == std::string::npos ? n : n.substr(slash + 1)))
    return !FindFiles(n, FindKind::kAny).empty();
  int rc = ProbeOpen(n);
  if (rc != pf::kDosFileNotFound) return ProbeFound(rc);
  std::string variant = ResolveName(n);
  return variant != n && ProbeFound(ProbeOpen(variant));
}

bool FileExists(std::string_view name, NameLookup lookup) {
  if (lookup == NameLookup::kAnyCase) return FileExists(name);
  if (name.empty()) return false;
  // A missing name and a missing directory are both no file here.
  return ProbeFound(pf::ProbePath(std::string(name)));
}

bool DirExists(std::string_view path) {
  if (path.empty()) return false;
  return IsDirectory(std::string(path));
}

bool CreateEmptyFile(std::string_view name) {
  File f;
  if (!OpenFile(f, name, "W", 1, kReadWriteExclusive)) return false;
  return f.Close();
}

bool AppendLine(std::string_view name, std::string_view text) {
  if (!FileExists(name) && !CreateEmptyFile(name)) return false;
  TextFile t;
  if (!OpenText(t, name, 'A', kWriteDenyWrite)) return false;
  bool ok = t.WriteLine(text);
  return t.Close() && ok;
}

bool DeleteFile(std::string_view name, int* error) {
  int ignored = 0;
  int& code = error != nullptr ? *error : ignored;
  code = 0;
  if (name.empty()) return false;
  std::string path = ResolveName(name);
  pf::FileInfo info;
  if (pf::StatPath(path, &info) != pf::kDosOk) {
    code = NoAttempt(pf::kDosFileNotFound);
    return false;
  }
  // The exclusive open waits, with retries, until nobody else has the
  // file open; the name is removed while we still hold it so that no
  // other program can slip in between.
  TextFile t;
  OpenResult opened = OpenText(t, path, 'R', kReadExclusive);
  if (!opened) {
    code = opened.code();
    return false;
  }
  pf::ClearReadOnly(path);
  bool ok = pf::RemoveFile(path) == pf::kDosOk;
  t.Close();
  return ok;
}

void DeleteWithRetry(std::string_view name) {
  std::string path = ResolveName(name);
  for (int retry = 0;; ++retry) {
    int rc = pf::RemoveFile(path);
    if (rc != pf::kDosAccessDenied || retry >= kDeleteRetries) return;
    Pause(kDeletePauseMs);
  }
}

bool RenameFile(std::string_view old_name, std::string_view new_name) {
  if (!FileExists(old_name) || new_name.empty()) return false;
  std::string from = ResolveName(old_name);
  std::string to(new_name);
  // DOS names ignore case: a case variant of the new name is the new name
  // existing, unless it is the file itself being renamed to another case.
  std::string existing = ResolveName(to);
  pf::FileInfo info;
  if (existing != from && pf::StatPath(existing, &info) == pf::kDosOk) return false;
  return pf::RenamePath(from, to) == pf::kDosOk;
}

bool RenameFile(std::string_view old_name, std::string_view new_name, NameLookup lookup) {
  if (lookup == NameLookup::kAnyCase) return RenameFile(old_name, new_name);
  if (old_name.empty() || new_name.empty()) return false;
  // The rename itself fails without its source and never replaces an
  // existing name.
  return pf::RenamePath(std::string(old_name), std::string(new_name)) == pf::kDosOk;
}

bool CopyFile(std::string_view source, std::string_view target) {
  if (!FileExists(source)) return false;
  File in;
  if (!OpenFile(in, source, "R", 1, kReadDenyNone)) return false;
  File out;
  if (!OpenFile(out, target, "W", 1, kReadWriteExclusive)) return false;
  char block[kCopyBlock];
  bool ok = true;
  for (;;) {
    size_t n = in.ReadBytes(block, sizeof block);
    if (in.last_error() != 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!out.WriteBytes(block, n)) {
      ok = false;
      break;
    }
  }
  pf::FileInfo info;
  if (ok && pf::StatFd(in.fd(), &info) == pf::kDosOk) pf::SetFileTime(out.fd(), info.mtime);
  pf::FileInfo target_info;
  bool regular = pf::StatFd(out.fd(), &target_info) == pf::kDosOk && target_info.is_regular;
  std::string written = out.path();
  ok = out.Close() && ok;
  in.Close();
  // A short copy (disk full, read error) must not pass for the file: a
  // move would delete the source next.  (A device is never removed.)
  if (!ok && regular) pf::RemoveFile(written);
  return ok;
}

bool MoveFile(std::string_view source, std::string_view target) {
  if (source == target) return true;
  // Without a source there is nothing to move, and the target stays.
  if (!FileExists(source)) return false;
  std::string from = ResolveName(source);
  std::string to = ResolveName(target);
  // The target may be the source itself under another spelling (the name
  // in another letter case, "./", "..", a linked directory): deleting the
  // "existing target" would then delete the file.
  pf::FileInfo from_info, to_info;
  if (pf::StatPath(to, &to_info) == pf::kDosOk) {
    if (pf::StatPath(from, &from_info) == pf::kDosOk && from_info.device == to_info.device &&
        from_info.inode == to_info.inode)
      return true;
    DeleteFile(to);
  }
  int rc = pf::RenamePath(from, std::string(target));
  if (rc == pf::kDosOk) return true;
  if (rc != pf::kDosNotSameDevice) return false;
  // Another file system: copy, then delete the source.
  if (!CopyFile(from, target)) return false;
  return DeleteFile(from);
}

int32_t SizeOfFile(std::string_view name) {
  File f;
  if (!OpenFile(f, name, "R", 1, kReadDenyNone)) return 0;
  int64_t size = f.SizeBytes();
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int32_t FileTimeSeconds(std::string_view name) {
  File f;
  if (!OpenFile(f, name, "R", 1, kReadDenyNone)) return 0;
  pf::FileInfo info;
  if (pf::StatFd(f.fd(), &info) != pf::kDosOk) return 0;
  pf::LocalTime t = pf::ToLocalTime(info.mtime);
  return DateToSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

bool MakePath(std::string_view path) {
  std::string p = StripTrailingSlash(path);
  if (p.empty()) return false;
  if (pf::MakeDirectory(p) == pf::kDosOk) return true;
  // Every ancestor in turn, errors ignored (most exist already).
  for (size_t i = 1; i < p.size(); ++i)
    if (p[i] == '/') pf::MakeDirectory(p.substr(0, i));
  return pf::MakeDirectory(p) == pf::kDosOk;
}

bool ChangeDir(std::string_view path) {
  std::string p = StripTrailingSlash(path);
  if (p.empty()) return false;
  return pf::ChangeDirectory(p) == pf::kDosOk;
}

void RemoveTree(std::string_view path) {
  std::string dir = StripTrailingSlash(path);
  if (dir.empty() || !IsDirectory(dir)) return;
  std::string prefix = dir == "/" ? dir : dir + "/";
  constexpr int kPasses = 11;
  std::vector<pf::DirEntry> entries;
  for (int pass = 0; pass < kPasses; ++pass) {
    bool found = false;
    if (pf::ListDirectory(dir, &entries) != pf::kDosOk) break;
    for (const pf::DirEntry& e : entries) {
      // A link to a directory is removed as a link: its target is not ours.
      // ("." and ".." never come back from the listing; other names that
      // begin with a dot are ordinary hidden directories here.)
      if (e.is_directory && !e.is_symlink) {
        found = true;
        RemoveTree(prefix + e.name);
      }
    }
    if (!found) break;
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    bool found = false;
    if (pf::ListDirectory(dir, &entries) != pf::kDosOk) break;
    for (const pf::DirEntry& e : entries) {
      if (e.is_symlink) {
        found = true;
        pf::RemoveFile(prefix + e.name);
      } else if (!e.is_directory) {
        found = true;
        DeleteFile(prefix + e.name);
      }
    }
    if (!found) break;
  }
  pf::RemoveDirectory(dir);
}

std::string CurrentDir() { return pf::CurrentDirectory(); }

// ---------------------------------------------------------------- path text

std::string DirPart(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
}

std::string NamePart(std::string_view command) {
  std::string head, tail;
  SplitFirstWord(command, &head, &tail);
  size_t slash = head.rfind('/');
  return slash == std::string::npos ? head : head.substr(slash + 1);
}

std::string AddBackslash(std::string_view path) {
  // Blanks go, but nothing is cut: a Linux path may be longer than a text.
  size_t b = path.find_first_not_of(" \t");
  size_t e = path.find_last_not_of(" \t");
  std::string p =
      b == std::string_view::npos ? std::string() : std::string(path.substr(b, e - b + 1));
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}

std::string ProgramDir() {
  std::string dir = DirPart(pf::ExecutablePath());
  if (dir.empty()) dir = CurrentDir();
  return AddBackslash(dir);
}

std::string GatewayDir() {
  std::string dir = pf::GetEnv(kGatewayDirVariable);
  if (dir.empty()) return ProgramDir();
  // Relative to where the program was started, like any path argument.
  if (dir.front() != '/') dir = AddBackslash(CurrentDir()) + dir;
  return AddBackslash(dir);
}

std::string SearchPath(std::string_view command_line) {
  std::string word, rest;
  SplitFirstWord(command_line, &word, &rest);
  if (word.empty()) return std::string(command_line);
  std::string path = pf::GetEnv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string entry = path.substr(start, colon - start);
    start = colon + 1;
    // An empty entry would mean the current directory; it is searched only
    // when PATH names it.
    if (Trim(entry).empty()) continue;
    std::string candidate = ResolveName(AddBackslash(entry) + word);
    if (IsRegularFile(candidate)) return candidate + " " + rest;
  }
  return std::string(command_line);
}

std::string ResolveCommand(std::string_view command_line) {
  std::string word, rest;
  SplitFirstWord(command_line, &word, &rest);
  if (word.empty()) return std::string(command_line);
  if (word.find('/') != std::string::npos) {
    std::string candidate = ResolveName(word);
    if (IsRegularFile(candidate)) return candidate + " " + rest;
    return std::string(command_line);
  }
  return SearchPath(command_line);
}

}  // namespace zk

#include "gateway/writers/uucp_jobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "common/fatal.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/charset_conversion.h"
#include "gateway/writers/mime.h"
#include "platform/file_system.h"

namespace zk {

namespace {

constexpr size_t kRegionBlock = 1024;
constexpr size_t kMaxExecuteBlock = 255;

void Put(File& file, std::string_view text, const char* where) {
  if (!file.WriteBytes(text.data(), text.size())) throw RuntimeError(kDiskWriteError, where);
}

void CrToLf(TextBuffer& buffer) {
  char* p = buffer.data();
  for (size_t i = 0; i < buffer.size(); ++i) {
    if (p[i] == '\r') p[i] = '\n';
  }
}

std::string WithoutControls(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 32 && c != 127) out.push_back(c);
  }
  return out;
}

// Reads the region block by block; `sink` gets each converted block.
// *last gets the last byte written (0 when none).
template <typename Sink>
int64_t TransferRegion(int fd, int64_t first, int64_t end, bool to_lf, Sink sink,
                       char* last = nullptr) {
  int64_t written = 0;
  if (last != nullptr) *last = 0;
  if (end <= first || lseek(fd, static_cast<off_t>(first), SEEK_SET) < 0) return 0;
  std::array<char, kRegionBlock> block;
  int64_t remaining = end - first;
  bool after_cr = false;
  while (remaining > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(kRegionBlock, remaining));
    ssize_t got = read(fd, block.data(), want);
    if (got <= 0) break;
    remaining -= got;
    size_t out = 0;
    for (ssize_t i = 0; i < got; ++i) {
      char c = block[i];
      bool drop = c == '\n' && after_cr;
      after_cr = c == '\r';
      if (drop) continue;
      if (to_lf && c == '\r') c = '\n';
      if (!to_lf && c == '\n') c = '\r';
      block[out++] = c;
    }
    if (out > 0 && last != nullptr) *last = block[out - 1];
    sink(std::string_view(block.data(), out));
    written += static_cast<int64_t>(out);
  }
  return written;
}

// Just past the first line of the region (its line end: LF, CR, CR LF or
// NUL, as the inbound reader ends lines); `end` when it has none.
int64_t SkipFirstLine(int fd, int64_t first, int64_t end) {
  std::array<char, kRegionBlock> block;
  int64_t at = first;
  while (at < end) {
    size_t want = static_cast<size_t>(std::min<int64_t>(kRegionBlock, end - at));
    ssize_t got = pread(fd, block.data(), want, static_cast<off_t>(at));
    if (got <= 0) return end;
    for (ssize_t i = 0; i < got; ++i) {
      char c = block[i];
      if (c == '\n' || c == '\0') return at + i + 1;
      if (c == '\r') {
        char next = 0;
        bool more = at + i + 1 < end && pread(fd, &next, 1, static_cast<off_t>(at + i + 1)) == 1;
        return at + i + 1 + (more && next == '\n' ? 1 : 0);
      }
    }
    at += got;
  }
  return end;
}

// The command file of a job waits under this name until the job is
// complete: the transport takes only ".CMD" files.  A news batch keeps
// ".CND" until the run closes it.
std::string PendingCommandName(const std::string& base, char grade) {
  return base + (grade == 'N' ? "CND" : "CM$");
}

// The execute or command file of a job whose name was just taken: made
// new, or rewritten where a killed run left a file of that name.  (A new
// file costs its open the fewest calls.)
OpenResult OpenNewJobFile(File& file, const std::string& path) {
  OpenResult opened = OpenFile(file, path, "N", 1, kReadWriteDenyNone, NameLookup::kExact);
  if (opened || !opened.exists()) return opened;
  return OpenFile(file, path, "W", 1, kReadWriteDenyNone, NameLookup::kExact);
}

// Every job number (the four hex digits) that a file of the spool
// directory uses, in any grade: a number in use anywhere would give a
// remote job id that is taken.
std::vector<bool> UsedJobNumbers(const std::string& dir) {
  std::vector<bool> used(kJobNumbers, false);
  for (const std::string& path : FindFiles(dir + "P*.*", FindKind::kAny)) {
    std::string name = path.substr(DirPart(path).size());
    if (name.size() < 7 || name[6] != '.') continue;
    std::string hex = UpperCase(name.substr(2, 4));
    if (hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;
    used[std::stoul(hex, nullptr, 16)] = true;
  }
  return used;
}

// The spool directories made or found in this run: each is made (and
// tested) once, not for every job.
std::set<std::string>& ReadySpoolDirs() {
  static std::set<std::string> dirs;
  return dirs;
}

bool SpoolDirReady(const std::string& dir) {
  if (ReadySpoolDirs().contains(dir)) return true;
  MakePath(dir);
  if (!DirExists(dir)) return false;
  ReadySpoolDirs().insert(dir);
  return true;
}

void ForgetSpoolDir(const std::string& dir) { ReadySpoolDirs().erase(dir); }

// The mail jobs of the open batch, written but not yet synced and named.
struct PendingJob {
  std::string data, execute, command, final_command;
};
struct JobBatch {
  bool open = false;
  std::vector<PendingJob> jobs;
};
JobBatch& OpenBatch() {
  static JobBatch batch;
  return batch;
}

// The command file first: without it the transport ignores the rest.
void RemoveJob(const PendingJob& job) {
  for (const std::string* p : {&job.command, &job.data, &job.execute}) DeleteFile(*p);
}

// The directory's own entries (fsync), or every file of its file system
// (syncfs), on the disk; false when it could not be opened or synced.
bool SyncDirectory(const std::string& dir, bool whole_file_system) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = (whole_file_system ? syncfs(fd) : fsync(fd)) == 0;
  return close(fd) == 0 && ok;
}

}  // namespace

bool SyncToDisk(File& file) {
  return file.IsOpen() && platform::SyncFd(file.fd()) == platform::kDosOk;
}

bool SyncToDisk(std::string_view path) {
  File file;
  if (!OpenFile(file, path, "R", 1, kReadDenyNone)) return false;
  bool ok = SyncToDisk(file);
  return CloseFile(file) && ok;
}

std::string SiteSpoolDir(const GatewayConfig& config, std::string_view site) {
  std::string name = SpoolName(Trim(site));
  if (name.empty()) return {};
  std::string root =
      Trim(config.spool_dir).empty() ? std::string() : AddBackslash(config.spool_dir);
  return root + name + "/";
}

std::string JobIdLetters(std::string_view own_site) {
  size_t dot = own_site.find('.');
  if (dot == std::string_view::npos) return std::string(own_site);
  return std::string(own_site.substr(0, std::min<size_t>(4, dot)));
}

bool CreateUucpJob(GatewayConfig& config, File& data, File& command, File& execute,
                   std::string_view site, std::string_view recipient, char grade,
                   std::string* job_name, int destination) {
  std::string dir = SiteSpoolDir(config, site);
  if (dir.empty()) return false;
  if (!SpoolDirReady(dir)) return false;

  // The sequence is saved only at the end of a run: after a run that was
  // killed, the names ahead may belong to the jobs it left.  The first
  // taken name makes one look at the directory, and every number in use
  // there is passed over.
  const char other_grade = grade == 'M' ? 'N' : 'M';
  std::vector<bool> used;
  std::string base, hex;
  uint32_t sequence = static_cast<uint32_t>(config.job_sequence);
  uint32_t k = 1;
  int tries = 0;
  for (; k <= kJobNumbers; ++k) {
    uint32_t number = (sequence + k) & (kJobNumbers - 1);
    if (!used.empty() && used[number]) continue;
    hex = HexText(number, 4);
    base = std::string("P") + grade + hex + ".";
    // The job files are the gateway's own names: looked for and made
    // exactly, never searched for in another letter case.
    bool taken = FileExists(dir + "P" + other_grade + hex + ".DAT", NameLookup::kExact) ||
                 FileExists(dir + base + "CMD", NameLookup::kExact);
    if (!taken) {
      OpenResult opened =
          OpenFile(data, dir + base + "DAT", "N", 1, kReadWriteDenyNone, NameLookup::kExact);
      if (opened) break;
      // The directory went since it was made (by hand, between runs of
      // the tests): made again once.
      if (opened.dir_missing()) {
        ForgetSpoolDir(dir);
        if (!SpoolDirReady(dir)) return false;
        opened = OpenFile(data, dir + base + "DAT", "N", 1, kReadWriteDenyNone, NameLookup::kExact);
        if (opened) break;
      }
      // Only a name in use calls for the next one; any other failure (a
      // directory we may not write) would cost every further name its
      // whole retry time.
      if (!opened.exists()) return false;
    }
    if (++tries >= kJobNameTries) return false;
    if (used.empty()) used = UsedJobNumbers(dir);
    used[number] = true;
  }
  if (k > kJobNumbers) return false;

  std::string data_path = data.path();
  if (!OpenNewJobFile(execute, dir + base + "XQT")) {
    CloseFile(data);
    DeleteFile(data_path);
    return false;
  }
  std::string execute_path = execute.path();
  if (!OpenNewJobFile(command, dir + PendingCommandName(base, grade))) {
    CloseFile(data);
    CloseFile(execute);
    DeleteFile(data_path);
    DeleteFile(execute_path);
    return false;
  }
  config.job_sequence = static_cast<int32_t>(sequence + k);

  const std::string& own = config.uucp_site_name;
  std::string remote = "." + JobIdLetters(own) + "C" + hex;
  bool mail = grade == 'M';
  std::string xqt = "# Zelkora\n";
  xqt += (mail ? "U uucp " : "U rnews ") + own + "\n";
  xqt += "F D" + remote + "\n";
  xqt += "I D" + remote + "\n";
  xqt += mail ? "Z\n" : "N\n";
  xqt += mail ? "C rmail " + WithoutControls(recipient) + "\n" : std::string("C rnews\n");
  if (xqt.size() > kMaxExecuteBlock) xqt.resize(kMaxExecuteBlock);
  std::string cmd = "S " + base + "Dat D" + remote + " uucp - " + base + "Dat 0666\n" + "S " +
                    base + "Xqt X" + remote + " uucp - " + base + "Xqt 0666\n";
  try {
    Put(execute, xqt, "CreateUucpJob");
    // A batch syncs its mail jobs together.
    bool batched = mail && OpenBatch().open;
    if (!batched && !SyncToDisk(execute)) throw RuntimeError(kDiskWriteError, "CreateUucpJob");
    Put(command, cmd, "CreateUucpJob");
  } catch (...) {
    // No half-written job for the transport.
    std::string command_path = command.path();
    CloseFile(data);
    CloseFile(execute);
    CloseFile(command);
    for (const std::string& p : {command_path, data_path, execute_path}) DeleteFile(p);
    throw;
  }
  *job_name = base + std::to_string(destination);
  return true;
}

bool WriteMessageText(File& file, GatewayMessage& message, std::string_view extra_header,
                      std::string_view first_part_header, bool with_body) {
  TextBuffer& header = message.header_buffer;
  CrToLf(header);
  if (extra_header.empty()) {
    if (header.Append("\n")) {
      Put(file, header.view(), "WriteMessageText");
    } else {
      Put(file, header.view(), "WriteMessageText");
      Put(file, "\n", "WriteMessageText");
    }
  } else {
    Put(file, header.view(), "WriteMessageText");
    Put(file, std::string(extra_header) + "\n", "WriteMessageText");
  }
  if (with_body) {
    if (!first_part_header.empty()) {
      Put(file, std::string(first_part_header) + "\n", "WriteMessageText");
    }
    TextBuffer& body = message.body_buffer;
    CrToLf(body);
    // The LF goes into the buffer when it fits; it is written in any case.
    if (body.Append("\n")) {
      Put(file, body.view(), "WriteMessageText");
    } else {
      Put(file, body.view(), "WriteMessageText");
      Put(file, "\n", "WriteMessageText");
    }
  }
  return true;
}

int64_t CopyTextRegion(int fd, File& target, int64_t first, int64_t end, int64_t resume,
                       bool to_lf) {
  int64_t written = TransferRegion(
      fd, first, end, to_lf, [&](std::string_view block) { Put(target, block, "CopyTextRegion"); });
  if (resume >= 0) lseek(fd, static_cast<off_t>(resume), SEEK_SET);
  return written;
}

int64_t CountTextRegion(int fd, int64_t first, int64_t end, bool* ends_with_lf) {
  char last = 0;
  int64_t count = TransferRegion(
      fd, first, end, true, [](std::string_view) {}, &last);
  if (ends_with_lf != nullptr) *ends_with_lf = last == '\n';
  return count;
}

namespace {

// Writes the header of a message that has its source region, and the
// empty line after it: the header buffer with the lines the source stored
// into it replaced by the source's own bytes.  Where they are not found
// (the header was rewritten) the buffer is written as it is; false then.
bool WriteSourceHeader(File& file, GatewayMessage& message) {
  TextBuffer& header = message.header_buffer;
  std::string_view text = header.view();
  const std::string& stored = message.header_as_read;
  const int fd = message.region_handle;
  auto at_line_start = [&](size_t at) {
    return at != std::string_view::npos &&
           (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n');
  };
  // The stored lines whole, or without the first one (the mail router's
  // own "From " line took its place).
  size_t at = std::string_view::npos, length = 0;
  int64_t from = message.region_header;
  if (!stored.empty() && message.region_header_end > message.region_header) {
    at = text.find(stored);
    length = stored.size();
    if (!at_line_start(at)) {
      size_t first_end = stored.find('\r');
      std::string_view rest = std::string_view(stored).substr(
          first_end == std::string::npos ? stored.size() : first_end + 1);
      at = rest.empty() ? std::string_view::npos : text.find(rest);
      length = rest.size();
      if (!at_line_start(at)) at = std::string_view::npos;
      from = SkipFirstLine(fd, message.region_header, message.region_header_end);
    }
  }
  if (at == std::string_view::npos) {
    WriteMessageText(file, message, {}, {}, false);
    return false;
  }
  std::string before(text.substr(0, at)), after(text.substr(at + length));
  for (std::string* part : {&before, &after}) {
    for (char& c : *part) {
      if (c == '\r') c = '\n';
    }
  }
  Put(file, before, "WriteSourceHeader");
  char last = 0;
  TransferRegion(
      fd, from, message.region_header_end, true,
      [&](std::string_view block) { Put(file, block, "WriteSourceHeader"); }, &last);
  // A last header line without its line end (at the end of the file).
  if (last != '\n' && last != 0) Put(file, "\n", "WriteSourceHeader");
  Put(file, after, "WriteSourceHeader");
  Put(file, "\n", "WriteSourceHeader");
  return true;
}

}  // namespace

namespace {

// The data file of a mail job: the MIME form for attachments, a cut
// message copied whole from its source, or the buffers.  False when an
// attached file could not be read: the job would go without it.
bool WriteMailJob(File& data, GatewayMessage& message) {
  bool from_source = (message.oversized || message.source_region) && !message.generated_reply;
  // Files decoded from the message's own MIME parts leave inside it, as
  // it came.
  bool own_files = message.attachments_decoded && from_source;
  if (!message.attachments.empty() && !message.generated_reply && !own_files) {
    std::string boundary = MimeText(kMimeNewBoundary, {});
    // Both texts end with their LF; the LF WriteMessageText adds to each
    // makes the empty line after it.
    WriteMessageText(
        data, message, MimeText(kMimeMultipartHeader, boundary),
        LabelTextPart(MimeText(kMimeTextPartHeader, boundary), message.text_part_charset), true);
    std::string rest = message.attachments.str();
    while (true) {
      std::string entry, tail;
      SplitFirstWord(rest, &entry, &tail);
      if (entry.empty()) break;
      rest = tail;
      for (const std::string& path : FindFiles(entry, FindKind::kFiles)) {
        if (!WriteBase64Part(data, path, boundary, "\n")) return false;
      }
    }
    Put(data, "\n" + MimeText(kMimeBoundaryLine, boundary) + "--\n", "SendMailByUucp");
  } else if (from_source) {
    // What came from a UUCP site or a bag leaves as it came: the header
    // lines whole (the buffer holds them cut to 250 characters and 30000
    // bytes, for the FTN side), the body from the source too.
    WriteSourceHeader(data, message);
    CopyTextRegion(message.region_handle, data, message.region_start, message.region_end,
                   message.region_resume, true);
  } else {
    WriteMessageText(data, message, {}, {}, true);
  }
  return true;
}

}  // namespace

bool IsPlainRmailAddress(std::string_view recipient) {
  if (recipient.empty() || recipient[0] == '-' || recipient[0] == '/') return false;
  for (char c : recipient) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F) return false;
    if (std::string_view(",;|&`$\\'\"<>()").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool SendMailByUucp(GatewayConfig& config, GatewayMessage& message) {
  bool cut = message.oversized && !message.generated_reply;
  if (cut && !message.last_part) return true;
  if (!IsPlainRmailAddress(message.to_address)) return false;

  File data, command, execute;
  std::string job;
  if (!CreateUucpJob(config, data, command, execute, message.site_text.str(),
                     message.to_address.str(), 'M', &job, 0)) {
    return false;
  }
  // A job the transport finds must hold the whole message: when a write
  // fails, the job goes (the message stays with its source for a later
  // run) before the error is passed on.
  std::string paths[] = {data.path(), execute.path(), command.path()};
  auto abandon = [&]() {
    CloseFile(data);
    CloseFile(execute);
    CloseFile(command);
    // The command file first: without it the transport ignores the rest.
    for (const std::string* p : {&paths[2], &paths[0], &paths[1]}) DeleteFile(*p);
  };
  bool whole;
  try {
    whole = WriteMailJob(data, message);
  } catch (...) {
    abandon();
    throw;
  }
  if (!whole) {
    abandon();
    return false;
  }
  std::string dir = DirPart(paths[2]);
  std::string final_name = dir + job.substr(0, job.find('.') + 1) + "CMD";
  if (OpenBatch().open) {
    bool ok = CloseFile(data);
    ok = CloseFile(execute) && ok;
    ok = CloseFile(command) && ok;
    if (!ok) {
      abandon();
      throw RuntimeError(kDiskWriteError, "SendMailByUucp");
    }
    OpenBatch().jobs.push_back({paths[0], paths[1], paths[2], final_name});
    return true;
  }
  // The command file takes its real name last, once the data and execute
  // files are complete on the disk: a run killed at any moment before
  // leaves no job the transport would take.
  bool ok = SyncToDisk(data);
  ok = CloseFile(data) && ok;
  ok = CloseFile(execute) && ok;
  ok = SyncToDisk(command) && ok;
  ok = CloseFile(command) && ok;
  ok = ok && RenameFile(paths[2], final_name, NameLookup::kExact);
  if (!ok) {
    abandon();
    throw RuntimeError(kDiskWriteError, "SendMailByUucp");
  }
  return true;
}

UucpJobBatch::UucpJobBatch() { OpenBatch().open = true; }

UucpJobBatch::~UucpJobBatch() {
  for (const PendingJob& job : OpenBatch().jobs) RemoveJob(job);
  OpenBatch() = JobBatch();
}

size_t UucpJobBatch::jobs() const { return OpenBatch().jobs.size(); }

size_t UucpJobBatch::Commit() {
  std::vector<PendingJob> jobs = std::move(OpenBatch().jobs);
  OpenBatch().jobs.clear();
  if (jobs.empty()) return 0;
  // One sync of the file system for the whole batch: a sync of each file
  // would cost the disk a cache flush each.  Jobs whose files went
  // (someone cleaning the spool) fail it too.
  std::set<std::string> spool_dirs;
  for (const PendingJob& job : jobs) spool_dirs.insert(DirPart(job.command));
  bool synced = true;
  for (const PendingJob& job : jobs) {
    for (const std::string* p : {&job.data, &job.execute, &job.command})
      synced = synced && access(p->c_str(), F_OK) == 0;
  }
  for (const std::string& dir : spool_dirs) synced = synced && SyncDirectory(dir, true);
  size_t done = 0;
  std::set<std::string> dirs;
  if (synced) {
    for (; done < jobs.size(); ++done) {
      if (!RenameFile(jobs[done].command, jobs[done].final_command, NameLookup::kExact)) break;
      dirs.insert(DirPart(jobs[done].command));
    }
  }
  for (size_t i = done; i < jobs.size(); ++i) RemoveJob(jobs[i]);
  // The new names on the disk too; until then no input may go (a job the
  // transport already took is sent again, which is better than lost).
  for (const std::string& dir : dirs) {
    if (!SyncDirectory(dir, false)) done = 0;
  }
  return done;
}

}  // namespace zk

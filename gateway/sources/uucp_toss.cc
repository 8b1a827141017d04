#include "gateway/sources/uucp_toss.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/file_replace.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"
#include "gateway/message/spool_file_name.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/writers/uucp_jobs.h"
#include "platform/file_system.h"

namespace zk {

namespace {

// Read and write, other writers denied: the transport must not change the
// job while it is tossed.
constexpr uint8_t kReadWriteDenyWrite = 0x22;

size_t SkipBlanks(std::string_view text, size_t pos, size_t end) {
  while (pos < end && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  return pos;
}

size_t WordEnd(std::string_view text, size_t pos, size_t end) {
  while (pos < end && text[pos] != ' ' && text[pos] != '\t') ++pos;
  return pos;
}

int CountWords(std::string_view text) { return static_cast<int>(BlankSeparatedWords(text).size()); }

// The text without blanks and tabs at its ends, not cut (Trim cuts at 255).
std::string_view TrimmedView(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

// The job again, its recipient list replaced by `recipients`; written to a
// new file that then takes the old one's name, so the job is whole at
// every moment.
bool RewriteRecipients(const std::string& path, const std::string& text, const ExecuteFile& job,
                       const std::vector<std::string>& recipients) {
  std::string updated = text.substr(0, job.recipients_begin) + RecipientText(recipients) +
                        text.substr(job.recipients_end);
  return ReplaceFileContents(path, path + ".new", updated);
}

// Removes a job that was dealt with, data file first: an execute file
// left without its data file only waits, while a data file left with its
// execute file would be delivered again.
void RemoveJob(UucpTossContext& context, File& execute, const std::string& data_path) {
  std::string path = execute.path();
  if (!DeleteFile(data_path)) {
    context.log('!', "[Scan] Cannot remove " + data_path + " of the finished job " + path);
  }
  execute.Close();
  DeleteWithRetry(path);
  if (FileExists(path)) context.log('!', "[Scan] Cannot remove the finished job " + path);
}

void TossMailJob(UucpTossContext& context, File& execute, const std::string& text,
                 const ExecuteFile& job, const std::string& dir, const std::string& data,
                 std::string_view site) {
  std::string path = execute.path();
  // An address the message record cannot hold whole would reach someone
  // else: it waits in the job, and says so.
  std::string served;
  std::vector<std::string> undelivered;
  for (const std::string& word : BlankSeparatedWords(job.recipients)) {
    if (word.size() > kFieldMax) {
      context.log('!', "[Scan] Address too long in " + path + ", kept for it: " + word);
      undelivered.push_back(word);
    } else {
      served += (served.empty() ? "" : " ") + word;
    }
  }
  if (served.empty()) {
    if (undelivered.empty()) context.log('!', "[Scan] No recipient in " + path + ", job kept");
    return;
  }
  if (!TossInboundFile(context.inbound, dir + data, site, InboundMode::kMail, served,
                       &undelivered)) {
    context.log('!', "[Scan] Cannot read " + dir + data + ", job kept: " + path);
    return;
  }
  if (undelivered.empty()) {
    RemoveJob(context, execute, dir + data);
    return;
  }
  // Nobody got it: the job stays as it came.
  if (static_cast<int>(undelivered.size()) >= CountWords(job.recipients)) return;
  std::string names = RecipientText(undelivered);
  // The others have their copies: only these wait for the next run.
  if (execute.SizeBytes() <= static_cast<int64_t>(text.size()) &&
      RewriteRecipients(path, text, job, undelivered)) {
    context.log('!', "[Scan] " + path + " kept for " + names);
  } else {
    context.log('!', "[Scan] " + path + " kept whole, could not rewrite it for " + names);
  }
}

void TossNewsJob(UucpTossContext& context, File& execute, const std::string& dir,
                 const std::string& data, std::string_view site) {
  std::string path = execute.path();
  if (!TossInboundFile(context.inbound, dir + data, site, InboundMode::kNews, "", nullptr)) {
    context.log('!', "[Scan] News job kept: " + path);
    return;
  }
  // Its record says it is finished until the job is gone.
  std::string record = InboundRecordPath(context.inbound, dir + data);
  RemoveJob(context, execute, dir + data);
  if (!FileExists(dir + data) && FileExists(record)) DeleteFile(record);
}

// True when `a` and `b` name one file.
bool SameFile(const std::string& a, const std::string& b) {
  platform::FileInfo sa, sb;
  return platform::StatPath(a, &sa) == platform::kDosOk &&
         platform::StatPath(b, &sb) == platform::kDosOk && sa.device == sb.device &&
         sa.inode == sb.inode;
}

}  // namespace

ExecuteFile ParseExecuteFile(std::string_view text) {
  ExecuteFile job;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    size_t use_end = std::min(end, pos + kMaxExecuteLine);
    size_t first_end = WordEnd(text, pos, use_end);
    std::string_view first = text.substr(pos, first_end - pos);
    size_t rest_begin = SkipBlanks(text, first_end, use_end);
    std::string rest = Trim(text.substr(rest_begin, use_end - rest_begin));
    if (first == "F") {
      job.data_name = rest;
    } else if (first == "I") {
      if (job.data_name.empty()) job.data_name = rest;
    } else if (first == "C") {
      size_t command_end = WordEnd(text, rest_begin, use_end);
      std::string command = UpperCase(text.substr(rest_begin, command_end - rest_begin));
      if (command == "RMAIL") {
        // The whole line: a long list is no reason to drop a recipient, or
        // to cut one in the middle.
        size_t list_begin = SkipBlanks(text, command_end, end);
        job.recipients = TrimmedView(text.substr(list_begin, end - list_begin));
        job.recipients_begin = list_begin;
        job.recipients_end = end;
      } else if (command == "RNEWS") {
        job.news = true;
      }
    }
    // CR LF is one line end.
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return job;
}

void TossUucpSpool(UucpTossContext& context, std::string_view site) {
  const GatewayConfig& config = *context.config;
  std::string dir = SiteSpoolDir(config, site);
  if (dir.empty()) return;
  MakePath(dir);
  context.log('&', "[Scan] UucpStart for " + std::string(site));
  // A job is removed once it is delivered; where that cannot be, every run
  // would deliver it again.
  if (access(dir.c_str(), W_OK) != 0) {
    context.log('!', "[Scan] Spool directory " + dir + " cannot be written, its jobs stay");
    return;
  }
  for (const std::string& path : FindFiles(dir + "*.X", FindKind::kFiles)) {
    if (context.check_abort()) break;
    File execute;
    // Only a file another program holds is worth waiting for.
    OpenResult opened = OpenFile(execute, path, "RS", 1, kReadWriteDenyWrite);
    if (!opened) {
      if (opened.code() == kErrSharingViolation) {
        context.log('-', "[Scan] " + path + " is in use, left for the next run");
      } else if (!opened.not_found()) {
        context.log(
            '!', "[Scan] Cannot open " + path + ": " + OpenErrorText(opened.code()) + ", job kept");
      }
      continue;
    }
    std::string text(kMaxExecuteFile, '\0');
    text.resize(execute.ReadBytes(text.data(), text.size()));
    // Lines cut at the end of the read could cut an address in two.
    if (execute.SizeBytes() > static_cast<int64_t>(text.size())) {
      context.log('!', "[Scan] " + path + " is longer than " + std::to_string(kMaxExecuteFile) +
                           " bytes, job kept");
      continue;
    }
    ExecuteFile job = ParseExecuteFile(text);
    std::string name = path.substr(DirPart(path).size());
    std::string data = SpoolFileName(dir, name, job.data_name, site, config.uucp_site_name);
    if (data.empty()) {
      context.log('!', "[Scan] No usable data file name in " + path + ", job kept");
      continue;
    }
    // The job's own file as its data: its open would wait for ourselves.
    if (SameFile(path, ResolveName(dir + data))) {
      context.log('!', "[Scan] " + path + " names itself as its data file, job kept");
      continue;
    }
    if (job.news) {
      // With /NONEWS news jobs wait untouched.
      if (context.news_switch) TossNewsJob(context, execute, dir, data, site);
      continue;
    }
    TossMailJob(context, execute, text, job, dir, data, site);
  }
  context.log('&', "[Scan] UucpComplete");
  for (const std::string& path : FindFiles(dir + "*.BAG", FindKind::kFiles)) {
    if (context.check_abort()) break;
    if (!TossInboundFile(context.inbound, path, site, InboundMode::kNews, "", nullptr)) {
      context.log('!', "[Scan] Bag file kept: " + path);
      continue;
    }
    std::string record = InboundRecordPath(context.inbound, path);
    if (!DeleteFile(path)) {
      context.log('!', "[Scan] Cannot remove the finished bag file " + path);
    } else if (FileExists(record)) {
      DeleteFile(record);
    }
  }
  // The BBS may want the bases the toss posted into.
  ReleaseJamPool(context.inbound);
}

}  // namespace zk
